// The "already running" marker.
#include "platform/RunningMarker.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vantorell;

namespace {

// Runs RunningMarker against lock files in a temporary folder, some created by take(), others
// forged by writeMarker() in QLockFile's layout. The process id picks the case: this process, its
// parent as a live stranger, or an id no process has. executableOf() follows the exe link under
// /proc, so the forged program line can either match or contradict what really runs under that id.
QString executableOf(qint64 pid) { return QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget(); }

// A marker as QLockFile writes it: the process id, the program, the host.
void writeMarker(const QString &path, qint64 pid, const QString &program) {
  QFile file(path);
  // A failed ASSERT leaves only this helper; the calling test still runs on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QByteArray::number(pid) + "\n" + program.toUtf8() + "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
}

} // namespace

TEST(RunningMarker, LivesInTheRuntimeFolder) {
  EXPECT_TRUE(RunningMarker::defaultPath().endsWith("/com.kelvra.vantorell.lock"));
}

TEST(RunningMarker, NamesTheLiveProcessThatTookIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("running.lock");
  const qint64 self = ::getpid();
  {
    RunningMarker reader(path);
    EXPECT_EQ(reader.holder(), std::nullopt) << "no marker yet";

    RunningMarker running(path);
    ASSERT_TRUE(running.take());
    EXPECT_TRUE(running.isTaken());
    EXPECT_EQ(reader.holder(), self);
    EXPECT_FALSE(reader.heldByOtherThan(self));
    // The id is only compared with the holder, so self + 1 need not belong to a process.
    EXPECT_TRUE(reader.heldByOtherThan(self + 1));

    RunningMarker second(path);
    EXPECT_FALSE(second.take()) << "a live holder keeps it";
  }
  EXPECT_FALSE(QFile::exists(path)) << "released with its holder";
}

TEST(RunningMarker, AMarkerOfAProcessThatIsGoneNamesNoOneAndIsTakenOver) {
  QTemporaryDir dir;
  const QString path = dir.filePath("running.lock");
  // Linux process ids stay at or below 4194304, so 999999999 can't be alive.
  writeMarker(path, 999999999, "vantorell");
  RunningMarker marker(path);
  EXPECT_EQ(marker.holder(), std::nullopt);
  EXPECT_FALSE(marker.heldByOtherThan(::getpid()));
  EXPECT_TRUE(marker.take());
  EXPECT_EQ(marker.holder(), qint64(::getpid()));

  // A live process under the recorded program holds it.
  writeMarker(dir.filePath("other.lock"), ::getppid(), executableOf(::getppid()));
  EXPECT_TRUE(RunningMarker(dir.filePath("other.lock")).heldByOtherThan(::getpid()));
  EXPECT_FALSE(RunningMarker(dir.filePath("other.lock")).take());
}

TEST(RunningMarker, AProcessIdReusedByAnotherProgramDoesNotHoldIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("running.lock");
  // The parent's id is alive, but the program on record is not what it runs; the id alone must not
  // count as a holder.
  writeMarker(path, ::getppid(), "/opt/Vantorell.app/Contents/MacOS/not-the-parent");
  RunningMarker marker(path);
  EXPECT_EQ(marker.holder(), std::nullopt);
  EXPECT_TRUE(marker.take()) << "taken over as QLockFile does";
}
