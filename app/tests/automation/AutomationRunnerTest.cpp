// The script run: the start delay, the echo, the lines without a window or a
// known word, lines that do not pause running back to back, and the pause
// points of the phone and browsing commands.
#include "automation/AutomationRunner.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntrySelection.h"

#include "PhoneCommandsSupport.h"

#include <QTemporaryDir>

using namespace vantorell;
using namespace std::chrono_literals;

namespace vantorell::testing {
namespace {

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class AutomationRunnerTest : public AutomationRunTest {};

TEST_F(AutomationRunnerTest, WithoutAWindowEveryCommandSaysSoAndNothingRuns) {
  ASSERT_EQ(WindowRegistry::shared().frontModel<BrowserModel>(), nullptr);
  // Five lines go in and three count as commands. The note and the blank line are skipped without
  // an echo, so six lines come out: an echo and "no window" for each of the three.
  QCoro::Task<void> run =
      automation::AutomationRunner::carryOut({QStringLiteral("wait 5"), QStringLiteral("# note"), QStringLiteral("   "),
                                              QStringLiteral("  quit"), QStringLiteral("bogus")});
  EXPECT_TRUE(run.isReady()) << "no command ran, so nothing paused";
  // The echo is the line as written, leading blanks included, although the word is found behind
  // them.
  EXPECT_EQ(printed, (QStringList{"wait 5", "no window", "  quit", "no window", "bogus", "no window"}));
}

TEST_F(AutomationRunnerTest, AWordNoCommandKnowsIsReported) {
  openFront();
  // Words end at a space only and are matched with their case, so "Wait" is unknown and a tab
  // stays part of the word in "wait\t1". A # starts a note only at the beginning of a line; inside
  // one it belongs to the argument, as the query shows.
  QCoro::Task<void> run = automation::AutomationRunner::carryOut(
      {QStringLiteral("bogus one two"), QStringLiteral("Wait 1"), QStringLiteral("wait\t1"),
       QStringLiteral("query a # b"), QStringLiteral("#wait 1")});
  EXPECT_TRUE(run.isReady());
  EXPECT_EQ(printed, (QStringList{"bogus one two", "unknown command bogus", "Wait 1", "unknown command Wait", "wait\t1",
                                  "unknown command wait\t1", "query a # b"}));
  EXPECT_EQ(model->arrangement().query(), QStringLiteral("a # b"));
}

TEST_F(AutomationRunnerTest, TheRunStartsAfterItsDelay) {
  openFront();
  QCoro::Task<void> run = automation::AutomationRunner::run({QStringLiteral("bogus")});
  // The start delay is 1200 ms. At 1199 not even the echo may be out, and one more millisecond
  // starts the run.
  clock.advance(1199ms);
  settle();
  EXPECT_TRUE(printed.isEmpty());
  EXPECT_FALSE(run.isReady());
  clock.advance(1ms);
  settle();
  EXPECT_EQ(printed, (QStringList{"bogus", "unknown command bogus"}));
  EXPECT_TRUE(run.isReady());
}

TEST_F(AutomationRunnerTest, LinesWithoutAPauseRunBackToBack) {
  openFront();
  // The folder is opened and settled before the run, because the script below never gives the
  // event loop a turn in which a listing could arrive.
  model->go(folder(QStringLiteral("/DCIM/Camera")));
  settle();
  QCoro::Task<void> run = automation::AutomationRunner::carryOut(
      {QStringLiteral("query IMG"), QStringLiteral("select 1"), QStringLiteral("sort size desc"),
       QStringLiteral("filter all"), QStringLiteral("wait 0"), QStringLiteral("print-state"),
       QStringLiteral("print-actions"), QStringLiteral("disconnect"), QStringLiteral("nothing")});
  EXPECT_TRUE(run.isReady()) << "the run never returned to the event loop";
  // Nine echoes and one "unknown command" for the last line make ten, which leaves two lines for
  // the two print commands.
  EXPECT_EQ(printed.size(), 12);
  EXPECT_EQ(model->selection().ids().size(), 1);
  EXPECT_EQ(model->arrangement().sortKey(), SortKey::size);
  EXPECT_FALSE(model->arrangement().ascending());
}

TEST_F(AutomationRunnerTest, ThePausePointsOfThePhoneCommands) {
  openFront();
  struct Case {
    const char *line;
    std::chrono::milliseconds pause;
  };
  // A missing or unreadable number waits the default second, and so does NaN; a negative one is
  // raised to 0. 0x1p-2 is a quarter of a second, so 250 ms. "wait-state Ready" never matches
  // because of its capital: it looks for 10000 ms until its limit, then adds the 400 ms that a
  // match at the first look costs as well.
  const std::vector<Case> cases{
      {"wait", 1000ms},
      {"wait 2.5", 2500ms},
      {"wait 0", 0ms},
      {"wait -4", 0ms},
      {"wait soon", 1000ms},
      {"wait  1", 1000ms},
      {"wait nan", 1000ms},
      {"wait 0x1p-2", 250ms},
      {"rename no-such-name", 500ms},
      {"type-rename x", 300ms},
      {"search-whole off", 600ms},
      {"search-whole", 600ms},
      {"wait-state ready", 400ms},
      {"wait-state Ready", 10400ms},
      {"query", 0ms},
      {"select 2", 0ms},
      {"filter", 0ms},
      {"sort", 0ms},
      {"print-state", 0ms},
      {"print-actions", 0ms},
      {"print-sidebar", 0ms},
  };
  // One window serves all the cases in turn, so what a line changes, such as the selection, is
  // still there for the next. Each line is a run of its own, so its time holds no pause but its
  // own.
  for (const Case &c : cases) {
    QCoro::Task<void> run = automation::AutomationRunner::carryOut({QString::fromUtf8(c.line)});
    EXPECT_EQ(finishTimed(run), c.pause) << c.line;
  }
  // The phone's own pauses: the refresh after "mock" adds its turns.
  QCoro::Task<void> mock = automation::AutomationRunner::carryOut({QStringLiteral(R"(mock {"cmd":"none"})")});
  // Only a lower bound is checked, as the number of extra turns is not part of what the command
  // promises.
  EXPECT_GE(finishTimed(mock), 300ms);
  QCoro::Task<void> connect = automation::AutomationRunner::carryOut({QStringLiteral("connect")});
  EXPECT_EQ(finishTimed(connect), 1000ms);
  // Settling after "go" and "view": at least the last 0.6 s.
  QCoro::Task<void> go = automation::AutomationRunner::carryOut({QStringLiteral("go /DCIM")});
  EXPECT_GE(finishTimed(go), 600ms);
  QCoro::Task<void> view = automation::AutomationRunner::carryOut({QStringLiteral("view list")});
  EXPECT_EQ(finishTimed(view), 600ms);
}

TEST_F(AutomationRunnerTest, TheScriptComesFromTheFileTheVariableNames) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("script.txt"));
  // WriteOnly empties the file first, so each call replaces the script. The file is closed when
  // the lambda returns, before anything reads it.
  const auto write = [&](const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  {
    ScopedEnv unset("VANTORELL_AUTOMATION", std::nullopt);
    EXPECT_EQ(automation::AutomationRunner::scriptFromEnvironment(), std::nullopt);
  }
  // The variable already names the path but nothing has been written there yet, so this is the
  // case of a missing file.
  ScopedEnv variable("VANTORELL_AUTOMATION", path.toUtf8());
  EXPECT_EQ(automation::AutomationRunner::scriptFromEnvironment(), std::nullopt) << "missing";
  EXPECT_FALSE(automation::AutomationRunner::startIfScripted());
  write("wait 1\n\n# note\nquit\n");
  // Empty lines are dropped on reading, while notes are kept and left for carryOut to skip.
  EXPECT_EQ(automation::AutomationRunner::scriptFromEnvironment(), (QStringList{"wait 1", "# note", "quit"}));
  // The byte 0xfe never occurs in UTF-8, and one such byte rejects the whole script, not just its
  // line. The escape ends before the q, which is no hexadecimal digit.
  write("wait 1\n\xfequit\n");
  EXPECT_EQ(automation::AutomationRunner::scriptFromEnvironment(), std::nullopt) << "not UTF-8";
  EXPECT_FALSE(automation::AutomationRunner::startIfScripted());
  {
    // An empty value names no script, although Automation::isActive counts the variable as set.
    ScopedEnv empty("VANTORELL_AUTOMATION", QByteArray());
    EXPECT_EQ(automation::AutomationRunner::scriptFromEnvironment(), std::nullopt);
  }
  ScopedEnv folder("VANTORELL_AUTOMATION", dir.path().toUtf8());
  EXPECT_EQ(automation::AutomationRunner::scriptFromEnvironment(), std::nullopt) << "a folder";
}

} // namespace
} // namespace vantorell::testing
