// The USB watcher agent over a scripted arrival source, its availability in
// an install folder, and its autostart entry.
#include "platform/UsbAgent.h"
#include "platform/AppBundle.h"
#include "platform/Autostart.h"
#include "platform/RunningMarker.h"
#include "platform/UsbArrivalSource.h"

#include "support/ScopedEnv.h"

#include <qx.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <system_error>
#include <unistd.h>

using namespace vantorell;

namespace {

// Drives the USB agent with made-up surroundings: scripted device batches, a marker file in a
// temporary folder, a fabricated bundle and a fabricated /proc tree. The watch tests feed a
// ScriptedSource to UsbAgent::watch() and compare its exit status and the number of times it asked
// to open the application. The autostart tests write real entries below the configuration folder
// and parse them back with readExec(), so the quoting is checked by a reader that shares no code
// with the writer.
constexpr std::uint16_t kGoogle = 0x18D1;
constexpr std::uint16_t kSamsung = 0x04E8;
constexpr std::uint16_t kNotAPhoneMaker = 0x1D6B; // the Linux Foundation's root hubs

// Plays back batches: the first is what start() drains, the rest arrive one
// by one; then the watch ends.
class ScriptedSource final : public UsbArrivalSource {
public:
  // No value for `attached` makes start() report failure, which differs from an empty batch: that
  // one means a working watch with nothing plugged in.
  explicit ScriptedSource(std::optional<UsbBatch> attached, std::deque<UsbBatch> arrivals = {})
      : m_attached(std::move(attached)), m_arrivals(std::move(arrivals)) {}

  std::optional<UsbBatch> start() override { return m_attached; }
  // Batches are moved out, so a source plays its script once. The empty result after the last one
  // is what lets watch() return instead of waiting for more devices.
  std::optional<UsbBatch> next() override {
    if (m_arrivals.empty())
      return std::nullopt;
    UsbBatch batch = std::move(m_arrivals.front());
    m_arrivals.pop_front();
    return batch;
  }

private:
  std::optional<UsbBatch> m_attached;
  std::deque<UsbBatch> m_arrivals;
};

class UsbAgentWatch : public ::testing::Test {
protected:
  // The marker is only built here, not taken, so its holder is whatever the test wrote with
  // writeMarker() beforehand, or no one. The vendor check is the real one from qx; opening is
  // replaced by a counter.
  int watch(ScriptedSource &source) {
    const RunningMarker marker(m_dir.filePath("running.lock"));
    return UsbAgent::watch(
        source, marker, [](std::uint16_t vendor) { return qx_is_phone_vendor(vendor); }, [this] { ++opened; });
  }
  void writeMarker(qint64 pid) {
    QFile file(m_dir.filePath("running.lock"));
    // WriteOnly alone truncates, so a loop can replace the marker of its previous round.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // For a process that is gone the exe link can't be read, and the program line stays empty.
    file.write(QByteArray::number(pid) + "\n" + QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget().toUtf8() +
               "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  }

  QTemporaryDir m_dir;
  // Adds up over all watches in one test, so loops set it back to 0 before each round.
  int opened = 0;
};

TEST_F(UsbAgentWatch, OpensTheApplicationOncePerBatchThatHoldsANewPhone) {
  struct Case {
    const char *what;
    UsbBatch attached;
    std::deque<UsbBatch> arrivals;
    int opened;
  };
  // The count is per batch, not per phone or per model. In the last case the attached phone adds
  // nothing, the first arrival makes 1, the hub leaves it at 1, and the same vendor arriving again
  // makes 2.
  const Case cases[] = {
      {"a phone already attached at start", {kGoogle}, {}, 0},
      {"a new phone", {}, {{kGoogle}}, 1},
      {"two phones in one batch", {}, {{kGoogle, kSamsung}}, 1},
      {"a phone beside another device", {kGoogle}, {{kNotAPhoneMaker, kSamsung}}, 1},
      {"a device of no phone maker", {}, {{kNotAPhoneMaker}}, 0},
      {"an empty batch", {}, {{}}, 0},
      {"a phone plugged in again later", {kGoogle}, {{kGoogle}, {kNotAPhoneMaker}, {kGoogle}}, 2},
  };
  for (const Case &c : cases) {
    opened = 0;
    ScriptedSource source(c.attached, c.arrivals);
    EXPECT_EQ(watch(source), 0) << c.what;
    EXPECT_EQ(opened, c.opened) << c.what;
  }
}

TEST_F(UsbAgentWatch, ALiveMarkerOfAnotherProcessOpensNothing) {
  // The arrival below would open the application by itself, so a count of 0 can only come from the
  // parent's marker. The watch still ends with status 0: a running application is no error.
  writeMarker(::getppid());
  ScriptedSource source(UsbBatch{}, {{kGoogle}});
  EXPECT_EQ(watch(source), 0);
  EXPECT_EQ(opened, 0);
}

TEST_F(UsbAgentWatch, AMarkerOfItsOwnOrOfAProcessThatIsGoneDoesNotStopIt) {
  // Our own id is alive and its program matches, so that round passes only if the watcher doesn't
  // count itself as another holder.
  for (qint64 pid : {qint64(::getpid()), qint64(999999999)}) {
    opened = 0;
    writeMarker(pid);
    ScriptedSource source(UsbBatch{}, {{kGoogle}});
    EXPECT_EQ(watch(source), 0);
    EXPECT_EQ(opened, 1) << pid;
  }
}

TEST_F(UsbAgentWatch, AWatchThatCannotStartExitsWithStatus1) {
  // A phone is queued behind the failed start, so the count also shows that no arrival is acted on
  // after it.
  ScriptedSource source(std::nullopt, {{kGoogle}});
  EXPECT_EQ(watch(source), 1);
  EXPECT_EQ(opened, 0);
}

void writeAgentFile(const QString &path, const QByteArray &bytes) {
  // QFile::open() makes no folders; if this fails, the open below reports it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

const QByteArray kAgentInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.kelvra.vantorell</string></dict></plist>
)";

TEST(UsbAgent, IsAvailableOnlyInAnInstallFolderThatHoldsTheLaunchDescription) {
  EXPECT_FALSE(UsbAgent::available()) << "the build tree's executable";

  QTemporaryDir dir;
  const QString app = dir.filePath("Vantorell.app");
  const QString executable = app + "/Contents/MacOS/Vantorell";
  // The pieces are added one at a time and then one is taken away, so the checks show that neither
  // the identifier nor the launch description is enough alone.
  writeAgentFile(app + "/Contents/Info.plist", kAgentInfoPlist);
  EXPECT_FALSE(UsbAgent::availableFor(executable)) << "no launch description";
  writeAgentFile(app + "/" + UsbAgent::kLaunchAgentPath, "<plist/>");
  EXPECT_TRUE(UsbAgent::availableFor(executable));
  EXPECT_FALSE(UsbAgent::availableFor(dir.filePath("Vantorell/Contents/MacOS/Vantorell")));

  QFile::remove(app + "/Contents/Info.plist");
  EXPECT_FALSE(UsbAgent::availableFor(executable)) << "no bundle identifier";
}

// Reads an Exec value back the way a desktop environment does: first the
// string escapes, then the quoting, then "%%".
QStringList readExec(const QString &value) {
  QString unescaped;
  for (qsizetype k = 0; k < value.size(); ++k) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[k] == '\\' && k + 1 < value.size()) {
      const QChar next = value[++k];
      unescaped += next == 's'   ? QChar(' ')
                   : next == 'n' ? QChar('\n')
                   : next == 't' ? QChar('\t')
                   : next == 'r' ? QChar('\r')
                                 : next;
    } else {
      unescaped += value[k];
    }
  }
  QStringList arguments;
  QString current;
  // Tracked apart from `current` so that an empty quoted argument still counts, while a run of
  // spaces adds none.
  bool inArgument = false, quoted = false;
  for (qsizetype k = 0; k < unescaped.size(); ++k) {
    const QChar c = unescaped[k];
    if (quoted) {
      // Inside quotes a backslash escapes only these four characters; before others it stays. A
      // quote stored as \\" is \" after the first pass and a bare quote after this one.
      if (c == '\\' && k + 1 < unescaped.size() && QStringLiteral("\"`$\\").contains(unescaped[k + 1]))
        current += unescaped[++k];
      else if (c == '"')
        quoted = false;
      else
        current += c;
    } else if (c == ' ') {
      if (inArgument)
        arguments << current;
      current.clear();
      inArgument = false;
    } else if (c == '"') {
      quoted = inArgument = true;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument)
    arguments << current;
  for (QString &argument : arguments)
    argument.replace("%%", "%");
  return arguments;
}

QString execLine(const QString &entryPath) {
  QFile file(entryPath);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  for (const QString &line : QString::fromUtf8(file.readAll()).split('\n'))
    if (line.startsWith("Exec="))
      return line.mid(5);
  return {};
}

TEST(Autostart, ExecValuesFollowTheDesktopEntryQuoting) {
  struct Case {
    QString program;
    QString value;
  };
  // Quoting comes first, string escapes second, so backslashes multiply: one in the path is two
  // after quoting and four in the file, and a dollar sign gets two in front. A percent sign is
  // doubled but needs no quotes.
  const Case cases[] = {
      {"/opt/Vantorell.app/Contents/MacOS/Vantorell", "/opt/Vantorell.app/Contents/MacOS/Vantorell"},
      {"/home/a b/Vantorell", R"("/home/a b/Vantorell")"},
      {R"(/home/say "hi"/V)", R"("/home/say \\"hi\\"/V")"},
      {R"(/home/back\slash/V)", R"("/home/back\\\\slash/V")"},
      {"/home/100%/V", "/home/100%%/V"},
      {"/home/$HOME `x`/V", R"("/home/\\$HOME \\`x\\`/V")"},
      {"/home/new\nline/V", R"("/home/new\nline/V")"},
  };
  for (const Case &c : cases) {
    const QStringList command{c.program, "--usb-agent"};
    EXPECT_EQ(Autostart::execValue(command), c.value + " --usb-agent") << c.program.toStdString();
    EXPECT_EQ(readExec(Autostart::execValue(command)), command) << c.program.toStdString();
  }
}

TEST(UsbAgent, SetWritesAndRemovesTheAutostartEntry) {
  const QString entry = Autostart::path(UsbAgent::kAutostartFile);
  EXPECT_TRUE(
      entry.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/"));
  UsbAgent::set(false); // nothing there yet: no error
  UsbAgent::set(true);
  ASSERT_TRUE(QFile::exists(entry));
  EXPECT_EQ(readExec(execLine(entry)), (QStringList{UsbAgent::executable(), "--usb-agent"}));
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  // The line breaks on both sides make this match a whole line, not part of a longer one.
  EXPECT_TRUE(text.contains("\nNoDisplay=true\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  file.close();
  // Lists the whole folder, so it holds only while no other entry is there; the test with
  // spaced.desktop removes its own.
  EXPECT_EQ(QDir(QFileInfo(entry).path()).entryList(QDir::Files), QStringList{UsbAgent::kAutostartFile})
      << "no temporary file left behind";
  UsbAgent::set(false);
  EXPECT_FALSE(QFile::exists(entry));
}

TEST(Autostart, AnEntryWithASpaceInTheProgramReadsBackWhole) {
  const QStringList command{"/opt/my apps/Vantorell.app/Contents/MacOS/Vantorell", "--usb-agent"};
  Autostart::write("spaced.desktop", "Spaced", command);
  EXPECT_EQ(readExec(execLine(Autostart::path("spaced.desktop"))), command);
  Autostart::remove("spaced.desktop");
}

TEST(Autostart, FailuresThrowTheSystemsError) {
  QTemporaryDir dir;
  // The autostart folder's place is taken by a file.
  const vantorell::testing::ScopedEnv config("XDG_CONFIG_HOME", dir.path().toUtf8());
  writeAgentFile(dir.filePath("autostart"), "not a folder");
  try {
    UsbAgent::set(true);
    ADD_FAILURE() << "wrote into a file";
  } catch (const std::system_error &e) {
    EXPECT_STRNE(e.what(), "");
  }
  try {
    UsbAgent::set(false);
    ADD_FAILURE() << "removed from a file";
  } catch (const std::system_error &e) {
    // Removing a missing entry is silent, so this shows that a parent which is no folder isn't
    // mistaken for that. Comparing with std::errc matches by meaning, whichever category the code
    // carries.
    EXPECT_EQ(e.code(), std::errc::not_a_directory) << e.what();
  }
}

} // namespace

namespace {

// One process of a /proc tree a test makes: its program, its words and its
// real user.
void fakeProcess(const QDir &proc, int pid, const QString &program, const QByteArray &cmdline, uint uid) {
  const QString folder = proc.filePath(QString::number(pid));
  QDir().mkpath(folder);
  // The link may dangle: the target need not exist for its path to be read.
  QFile::link(program, folder + "/exe");
  writeAgentFile(folder + "/cmdline", cmdline);
  // The four columns are the real, effective, saved and filesystem user ids; the last two are 0
  // here, so only the first two carry `uid`.
  writeAgentFile(folder + "/status",
                 "Name:\tx\nUid:\t" + QByteArray::number(uid) + "\t" + QByteArray::number(uid) + "\t0\t0\n");
}

} // namespace

TEST(UsbAgent, RunningAgentsAreThisUsersProcessesOfTheExecutableWithTheSwitch) {
  QTemporaryDir dir;
  const QDir proc(dir.path());
  const QString exe = "/opt/Vantorell.app/Contents/MacOS/Vantorell";
  // The length is given because the text holds zero bytes, at the first of which the constructor
  // would otherwise stop: 1 + 11 + 1 = 13.
  const QByteArray agent = exe.toUtf8() + QByteArray("\0--usb-agent\0", 13);
  fakeProcess(proc, 40, exe, agent, 1000);
  fakeProcess(proc, 7, exe, agent, 1000);
  fakeProcess(proc, 41, exe, exe.toUtf8() + QByteArray("\0", 1), 1000);                  // the application
  fakeProcess(proc, 42, exe, agent, 1001);                                               // another user's
  fakeProcess(proc, 43, "/usr/bin/other", QByteArray("other\0--usb-agent\0", 18), 1000); // another program
  fakeProcess(proc, 44, exe, exe.toUtf8() + QByteArray("\0x\0--usb-agent\0", 15), 1000); // not first
  // /proc also has folders whose names are not process ids; they must be passed over.
  QDir().mkpath(proc.filePath("self"));
  // Ids come back in numeric order, although 40 was made first and would also sort before 7 as
  // text.
  EXPECT_EQ(UsbAgent::runningAgents(dir.path(), exe, 1000), (std::vector<std::int64_t>{7, 40}));
  // An unknown executable matches no process, and a missing /proc folder gives an empty list, not
  // an error.
  EXPECT_TRUE(UsbAgent::runningAgents(dir.path(), QString(), 1000).empty());
  EXPECT_TRUE(UsbAgent::runningAgents(dir.filePath("none"), exe, 1000).empty());
}
