// Naming the process that holds a phone, and asking exactly that process to
// quit.
#include "bridge/RunningApps.h"
#include "platform/DesktopEntries.h"
#include "platform/PidfdQuitHandle.h"

#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace vantorell;

namespace {

void writeDesktopEntry(const QString &path, const QByteArray &text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// A child that waits for a signal; answers its pid.
pid_t startWaitingChild() {
  // The child calls just pause() and _exit(), which are allowed after a fork even if other threads
  // held locks. _exit() also skips the parent's exit handlers and unflushed output. A failed fork
  // gives -1, which the caller has to check.
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  return child;
}

} // namespace

TEST(DesktopEntriesTest, NamesTheProgramAnEntryStarts) {
  QTemporaryDir dir;
  const QString apps = dir.filePath(QStringLiteral("applications"));
  // The program is neither the first word nor unquoted: env and its assignment come before it, and
  // its path is in quotes. The plain Name must win over the French one.
  writeDesktopEntry(apps + QStringLiteral("/org.example.Viewer.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Picture Viewer\nName[fr]=Visionneuse\n"
                    "Exec=env GDK_BACKEND=x11 \"/opt/viewer/bin/picture-viewer-application\" %U\n");
  // This entry and the next two must name nothing: one is hidden, one is a link, and the last has
  // its Exec line in another group.
  writeDesktopEntry(apps + QStringLiteral("/kde/hidden.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\nExec=hiddenapp\n");
  writeDesktopEntry(apps + QStringLiteral("/link.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nExec=sitelink\n");
  writeDesktopEntry(apps + QStringLiteral("/other.desktop"),
                    "[Other Group]\nName=Wrong\nExec=grouped\n[Desktop Entry]\nType=Application\nName=Grouped\n");
  const DesktopEntries entries({apps});

  EXPECT_EQ(entries.nameFor({QStringLiteral("/opt/viewer/bin/picture-viewer-application")}),
            QStringLiteral("Picture Viewer"));
  // The kernel's command name is cut to 15 bytes.
  EXPECT_EQ(entries.nameFor({QStringLiteral("picture-viewer-")}), QStringLiteral("Picture Viewer"));
  // "picture-viewer-" has exactly 15 characters and may be a cut name, so it matches by its
  // beginning. This one has 14, cannot have been cut, and would have to match in full.
  EXPECT_EQ(entries.nameFor({QStringLiteral("picture-viewer")}), std::nullopt);
  EXPECT_EQ(entries.nameFor({QStringLiteral("hiddenapp")}), std::nullopt);
  EXPECT_EQ(entries.nameFor({QStringLiteral("sitelink")}), std::nullopt);
  EXPECT_EQ(entries.nameFor({QStringLiteral("grouped")}), std::nullopt);
  EXPECT_EQ(entries.nameFor({}), std::nullopt);
}

TEST(DesktopEntriesTest, ReadsTheProgramOfAnExecLine) {
  const struct {
    const char *exec;
    const char *program;
  } cases[] = {{"gimp %U", "gimp"},
               {"env A=1 B=2 /usr/bin/eog --new", "/usr/bin/eog"},
               {"\"/opt/My App/run\" --flag", "/opt/My App/run"},
               {"", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(DesktopEntries::execProgram(QString::fromUtf8(c.exec)), QString::fromUtf8(c.program)) << c.exec;
}

TEST(RunningAppsTest, LooksUpAProcessOfThisUserByPid) {
  // This test program is no desktop application until an entry starts it.
  const std::optional<RunningApplication> plain = RunningApps::system().application(::getpid());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->regular);
  EXPECT_FALSE(plain->name.isEmpty());
  EXPECT_TRUE(plain->quit);

  QTemporaryDir data;
  // The link leads to the absolute path of the running test program, which the entry's Exec line
  // must name for the lookup to match.
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  writeDesktopEntry(data.filePath(QStringLiteral("applications/tests.desktop")),
                    "[Desktop Entry]\nType=Application\nName=Test Runner\nExec=" + program.toUtf8() + "\n");
  const vantorell::testing::ScopedEnv home("XDG_DATA_HOME", data.path().toUtf8());
  // The first lookup ran before the entry existed, so this one succeeds only if the entries are
  // not fixed at first use.
  const std::optional<RunningApplication> known = RunningApps::system().application(::getpid());
  ASSERT_TRUE(known);
  EXPECT_TRUE(known->regular);
  EXPECT_EQ(known->name, QStringLiteral("Test Runner"));

  // No process, or not one of this user's (pid 1 belongs to root unless the
  // tests run as root).
  EXPECT_FALSE(RunningApps::system().application(0));
  EXPECT_FALSE(RunningApps::system().application(-5));
  if (::getuid() != 0) {
    EXPECT_FALSE(RunningApps::system().application(1));
  }
}

TEST(PidfdQuitHandleTest, AsksTheHeldProcessToQuitAndNeverALaterOne) {
  const pid_t child = startWaitingChild();
  ASSERT_GT(child, 0);
  const std::shared_ptr<PidfdQuitHandle> handle = PidfdQuitHandle::open(child);
  ASSERT_TRUE(handle);
  EXPECT_TRUE(handle->alive());
  EXPECT_TRUE(handle->requestQuit());
  int status = 0;
  // Reaps the child. Until then it would remain a zombie and its number could not be given to
  // another process.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // No handler is installed, so the signal's default action ends the child inside pause(). A
  // normal exit here would mean that something else had ended it.
  EXPECT_EQ(WTERMSIG(status), SIGTERM);

  // Reaped: the number is free for another process, which the handle never
  // reaches.
  EXPECT_FALSE(handle->alive());
  EXPECT_FALSE(handle->requestQuit());
  EXPECT_FALSE(PidfdQuitHandle::open(child));
}
