// The window and update commands of the script run: clicks, window sizes,
// pictures by window title, closing windows and the update lines, on the
// fake clock.
#include "automation/AutomationCommands.h"
#include "automation/AutomationWindows.h"
#include "automation/PhaseText.h"
#include "update/InstalledApp.h"
#include "views/design/ElidedLabel.h"
#include "views/design/SheetScaffold.h"
#include "views/design/Theme.h"

#include "model/browser/BrowserModelSupport.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "support/FakeClock.h"
#include "update/UpdaterHarness.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace vantorell;
using namespace std::chrono_literals;

namespace {

// What one command did: whether the set knew its word, the lines it printed
// and how long it kept the script (fake time).
struct WindowCommandRun {
  // Stays false if the command never finishes, since it is written only after the command has
  // returned.
  bool known = false;
  QStringList lines;
  // Counted in whole steps of the clock, so it can exceed the real pause by up to one step.
  std::chrono::milliseconds took{0};
};

// The line is taken by value so that it lives in the coroutine's frame across the command's
// pauses. The two pointers have to stay valid for as long as the task does.
Task<void> windowCommandInto(automation::Line line, bool *known, bool *done) {
  *known = co_await automation::windowCommand(line);
  *done = true;
}

// Runs one command to its end by moving the fake clock forward step by step and letting events run
// in between, and adds the steps up as the time taken.
WindowCommandRun runWindowCommand(vantorell::testing::FakeClock &clock, const QString &word, const QString &argument,
                                  std::chrono::milliseconds step = 50ms) {
  WindowCommandRun run;
  automation::setPrintSink([&run](const QString &text) { run.lines << text; });
  bool done = false;
  // The task is declared after the variables it writes to, so it is destroyed before them even
  // when the command did not finish.
  Task<void> task = windowCommandInto(automation::Line{word, argument, {}}, &run.known, &done);
  // Events are run before the clock is touched, so a command that makes no pause is reported with
  // 0 ms.
  for (int round = 0; round < 5 && !done; ++round)
    QCoreApplication::processEvents();
  // The bound turns a command that hangs into a failed check. With the default step of 50 ms it
  // allows 5000 s of fake time.
  for (int steps = 0; !done && steps < 100000; ++steps) {
    clock.advance(step);
    run.took += step;
    // One advance can wake a chain of events, so several rounds are run before time moves on;
    // otherwise a finished command could be charged an extra step.
    for (int round = 0; round < 5 && !done; ++round)
      QCoreApplication::processEvents();
  }
  // The sink refers to the local result, so it is removed before the result is returned.
  automation::setPrintSink(nullptr);
  EXPECT_TRUE(done) << word.toStdString();
  return run;
}

// Hides what earlier tests of this process left on screen, so the windows
// of a test are the only visible ones.
void hideOtherWindows() {
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible())
      window->hide();
}

// Each test starts with no visible window, so the commands can only find the windows the test
// itself shows.
class WindowCommandsTest : public ::testing::Test {
protected:
  void SetUp() override { hideOtherWindows(); }
  void TearDown() override { automation::setPrintSink(nullptr); }

  // A shown window "Clicks" of 300 × 200 with a button at the top left and a
  // label below it.
  QWidget &clickWindow() {
    window = std::make_unique<QWidget>();
    // The tests give their browser windows object names that start with "browser-"; the title is
    // what the printed lines and the search by title use.
    window->setObjectName(QStringLiteral("browser-clicks"));
    window->setWindowTitle(QStringLiteral("Clicks"));
    window->resize(300, 200);
    button = new QPushButton(QStringLiteral("Go"), window.get());
    // The button covers x 0 to 99 and y 0 to 39 and the label y 100 to 129, so (250, 150) meets
    // neither child.
    button->setGeometry(0, 0, 100, 40);
    auto *label = new ElidedLabel(QStringLiteral("Label"), 1, window.get());
    label->setGeometry(0, 100, 100, 30);
    window->show();
    return *window;
  }

  vantorell::testing::FakeClock clock;
  std::unique_ptr<QWidget> window;
  // Owned by the window, so it is valid only while that window exists.
  QPushButton *button = nullptr;
};

TEST_F(WindowCommandsTest, ClickNamesTheWidgetUnderThePointFromTheTopLeft) {
  clickWindow();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });

  // Words that are not numbers are skipped, so "x 250 y 150" is a full point. One number, three
  // numbers, or a value that is not finite prints nothing, while a proper point outside the window
  // prints "clicked nothing".
  const struct {
    const char *argument;
    QStringList lines;
  } cases[] = {
      {"10 10", {"clicked QPushButton"}},
      {"20 110", {"clicked ElidedLabel"}}, // the namespace left out
      {"250 150", {"clicked QWidget"}},    // no child there: the window itself
      {"x 250 y 150", {"clicked QWidget"}},
      {"5000 10", {"clicked nothing"}},
      {"-1 10", {"clicked nothing"}},
      {"10", {}},
      {"10 10 10", {}},
      {"inf 10", {}},
      {"10 nan", {}},
      {"", {}},
  };
  for (const auto &c : cases) {
    const WindowCommandRun run = runWindowCommand(clock, "click", QString::fromUtf8(c.argument));
    EXPECT_TRUE(run.known);
    EXPECT_EQ(run.lines, c.lines) << c.argument;
    // The script is kept for the same half second even when the argument was refused and no click
    // took place.
    EXPECT_EQ(run.took, 500ms) << c.argument << ": the pause follows every click";
  }
  // Only the first case, "10 10", lies on the button, so exactly one click is expected over the
  // whole table.
  EXPECT_EQ(clicks, 1) << "press and release reached the button once";
}

// A click goes through the window's own dispatch: an open popup outside the
// point closes, as it does for a click of the mouse.
TEST_F(WindowCommandsTest, ClickOutsideAnOpenPopupClosesIt) {
  QWidget &shown = clickWindow();
  QWidget popup(nullptr, Qt::Popup);
  // The popup starts at (150, 120) in the window, so the click at (10, 10) falls outside it and on
  // the button.
  popup.setGeometry(QRect(shown.mapToGlobal(QPoint(150, 120)), QSize(60, 40)));
  popup.show();
  // If the popup were not the active one, the checks below would pass without showing anything.
  ASSERT_EQ(QApplication::activePopupWidget(), &popup);

  const WindowCommandRun run = runWindowCommand(clock, "click", QStringLiteral("10 10"));
  // The line names the widget under the point in the window, even though a popup was open at the
  // time of the click.
  EXPECT_EQ(run.lines, QStringList{"clicked QPushButton"});
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(WindowCommandsTest, ClickCountsFromBelowTheMenuBarAndToolbar) {
  QMainWindow frame;
  frame.setObjectName(QStringLiteral("browser-frame"));
  frame.resize(300, 200);
  // The menu bar and the toolbar push the central widget down, so a point counted from the top of
  // the frame would not be the same as one counted from the content.
  frame.menuBar()->addMenu(QStringLiteral("File"));
  frame.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Act"));
  auto *content = new QWidget;
  auto *target = new QPushButton(QStringLiteral("Go"), content);
  // The button sits in the content's own corner, so (10, 10) hits it only when the count starts at
  // the central widget.
  target->setGeometry(0, 0, 100, 40);
  frame.setCentralWidget(content);
  frame.show();
  int clicks = 0;
  QObject::connect(target, &QPushButton::clicked, [&clicks] { ++clicks; });

  const WindowCommandRun run = runWindowCommand(clock, "click", QStringLiteral("10 10"));
  EXPECT_EQ(run.lines, QStringList{"clicked QPushButton"});
  EXPECT_EQ(clicks, 1);
}

TEST_F(WindowCommandsTest, WindowSizeTakesExactlyTwoNumbersHeldToSaneSizes) {
  QWidget &shown = clickWindow();
  // The cases run in order on one window, so a refused argument shows as the 800 × 500 of the
  // first case staying. Values are held between 1 and 16384: 1e12 becomes 16384, while nan and -20
  // become 1. Hexadecimal form is read as well: 0x1p9 is 1 × 2^9 = 512.
  const struct {
    const char *argument;
    QSize size;
  } cases[] = {
      {"800 500", {800, 500}}, {"800 500 3", {800, 500}}, // three numbers: nothing
      {"640", {800, 500}},     {"1e12 5", {16384, 5}},    {"nan -20", {1, 1}}, {"0x1p9 256", {512, 256}},
  };
  for (const auto &c : cases) {
    const WindowCommandRun run = runWindowCommand(clock, "window-size", QString::fromUtf8(c.argument));
    EXPECT_TRUE(run.known);
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_EQ(run.took, 0ms);
    EXPECT_EQ(shown.size(), c.size) << c.argument;
  }
  // The command also places the window, at the same point after every accepted size.
  EXPECT_EQ(shown.pos(), QPoint(80, 80));
}

TEST_F(WindowCommandsTest, SnapshotWindowNeedsATitleAndAPath) {
  clickWindow();
  QTemporaryDir dir;
  // The path contains a "|" itself, to show that only the first separator after the title counts.
  const QString path = dir.filePath(QStringLiteral("w|x.png"));
  // An empty title or path finds no window, and the line repeats the whole argument as it was
  // given. A "|" in front of the title is passed over, so "|Clicks|" and the path work like the
  // form without it.
  const struct {
    QString argument;
    QStringList lines;
  } cases[] = {
      {"|x", {"no window |x"}},
      {"Clicks|", {"no window Clicks|"}},
      {"a|b|c", {"no window a|b|c"}},
      {"Nope|" + dir.filePath("b.png"), {"no window Nope|" + dir.filePath("b.png")}},
      {"", {"no window "}},
      // The first "|" parts title and path; the rest belongs to the path.
      {"Clicks|" + path, {"wrote " + path + " (Clicks)"}},
      {"|Clicks|" + path, {"wrote " + path + " (Clicks)"}},
  };
  for (const auto &c : cases) {
    const WindowCommandRun run = runWindowCommand(clock, "snapshot-window", c.argument);
    EXPECT_TRUE(run.known);
    EXPECT_EQ(run.lines, c.lines) << c.argument.toStdString();
    EXPECT_EQ(run.took, 0ms);
  }
  // The window of 300 × 200 is pictured at twice its size, as with the plain snapshot command.
  EXPECT_EQ(QImage(path).size(), QSize(600, 400));
  // A title that matches no window must not leave a file behind.
  EXPECT_FALSE(QFile::exists(dir.filePath("b.png")));
}

TEST_F(WindowCommandsTest, CloseWindowsClosesTheMainCapableOnesAndPauses) {
  QWidget &main = clickWindow();
  // A visible window that cannot become main, to show that the command does not simply close
  // everything on screen.
  QWidget tool(nullptr, Qt::Tool);
  tool.resize(100, 100);
  tool.show();
  const WindowCommandRun run = runWindowCommand(clock, "close-windows", {});
  EXPECT_TRUE(run.known);
  EXPECT_EQ(run.took, 500ms);
  EXPECT_FALSE(main.isVisible());
  EXPECT_TRUE(tool.isVisible()) << "a tool window cannot become main";
  // The tool window is still visible here, so it is being passed over as a main window and not
  // just missing.
  EXPECT_EQ(automation::mainWindow(), nullptr);
}

TEST_F(WindowCommandsTest, ActiveLookAndAppearancePauseAndOtherWordsAreLeftToTheNextSet) {
  EXPECT_EQ(runWindowCommand(clock, "active-look", "off").took, 300ms);
  EXPECT_EQ(runWindowCommand(clock, "appearance", "light").took, 400ms);
  // The appearance belongs to the whole application, so it is put back for the tests that run
  // after this one.
  Theme::setAppearance(Appearance::system);
  // "sheet" belongs to the transfer commands. Answering false without a pause lets the next
  // command set try the word with no time lost.
  const WindowCommandRun other = runWindowCommand(clock, "sheet", "copy");
  EXPECT_FALSE(other.known);
  EXPECT_EQ(other.took, 0ms);
}

// "appearance dark" gives the whole application a dark palette, so Qt's own
// roles and the design's colours agree; "appearance system" gives the
// desktop's back.
TEST_F(WindowCommandsTest, AppearanceSetsTheWholePaletteAndSystemGivesTheDesktopsBack) {
  // Read before any change, because it is what "appearance system" has to bring back at the end.
  const QColor desktopWindow = QApplication::palette().color(QPalette::Window);
  QWidget window;
  auto *label = new QLabel(QStringLiteral("Pixel 8 is ready"));
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->addWidget(label);
  auto *layout = new QVBoxLayout(&window);
  // Without margins the sheet fills the window, so pixels near the window's edge belong to the
  // sheet and not to a border around it.
  layout->setContentsMargins(0, 0, 0, 0);
  SheetScaffold::Setup setup;
  setup.title = QStringLiteral("Copy");
  setup.symbol = QStringLiteral("doc");
  setup.tint = Theme::sheetBackground();
  setup.width = 400;
  auto *sheet =
      new SheetScaffold(setup, content, new QLabel(QStringLiteral("status")), new QPushButton(QStringLiteral("OK")));
  layout->addWidget(sheet);
  window.resize(400, 300);
  window.show();

  runWindowCommand(clock, "appearance", "dark");
  // The picture is taken after the switch, so it shows what is really painted and not only what
  // the palettes say.
  const QImage shot = window.grab().toImage();
  // HSL lightness runs from 0 to 255. Below 100 counts as dark and above 180 as light, which
  // leaves room for the exact shades to change.
  const auto lightness = [](const QColor &color) { return color.toHsl().lightness(); };
  EXPECT_LT(lightness(window.palette().color(QPalette::Window)), 100);
  EXPECT_LT(lightness(shot.pixelColor(2, shot.height() - 2)), 100) << "the footer's bar";
  const QRect area = sheet->contentArea()->geometry();
  // Two pixels in from the corner of the content area, so the point is on the background and clear
  // of the edge.
  EXPECT_LT(lightness(shot.pixelColor(area.right() - 2, area.bottom() - 2)), 100) << "the sheet's background";
  // Asks for the role the label draws its text with, so the check holds whichever role that is.
  EXPECT_GT(lightness(label->palette().color(label->foregroundRole())), 180);
  EXPECT_GT(lightness(QApplication::palette().color(QPalette::Text)), 180);

  runWindowCommand(clock, "appearance", "light");
  EXPECT_GT(lightness(window.palette().color(QPalette::Window)), 180);
  EXPECT_LT(lightness(label->palette().color(label->foregroundRole())), 80);

  runWindowCommand(clock, "appearance", "system");
  EXPECT_EQ(Theme::appearance(), Appearance::system);
  // Compares the exact colour and not just the lightness: the desktop's own palette has to return,
  // not another light or dark one.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktopWindow);
}

class WindowHoverTest : public vantorell::testing::BrowserModelTest {
protected:
  // The view lives in the window and uses the two caches, so the window goes first, then the
  // caches, and the base fixture with the phone center last.
  void TearDown() override {
    window.reset();
    thumbs.reset();
    facts.reset();
    BrowserModelTest::TearDown();
  }
  // Finds the row by its name and asks the view how that tile looks. A name that is not listed
  // fails the test, so it cannot pass as "not hovered".
  bool hovered(const QString &name) const {
    const auto &shown = view->rows()->entries();
    for (size_t k = 0; k < shown.size(); ++k)
      if (shown[k].name == name)
        return view->look(view->rows()->index(int(k))).hovered;
    ADD_FAILURE() << "not shown: " << name.toStdString();
    return false;
  }

  std::unique_ptr<Thumbnails> thumbs;
  std::unique_ptr<MediaFacts> facts;
  std::unique_ptr<QWidget> window;
  // A child of the window, so it is gone once the window is reset.
  IconBrowser *view = nullptr;
};

TEST_F(WindowHoverTest, HoverMarksTheTilesOfThatNameInTheMainWindow) {
  hideOtherWindows();
  // The raw string passes the escape on to the JSON reader, which makes the single-character é of
  // the third name.
  openWindow(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"F/a.txt","size":1},{"path":"F/b.txt","size":1},{"path":"F/Caf\u00e9.txt","size":1}]})");
  model->go(folder(QStringLiteral("/F")), true);
  settle();
  thumbs = std::make_unique<Thumbnails>(*center);
  facts = std::make_unique<MediaFacts>(*center);
  window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("browser-hover"));
  view = new IconBrowser(model.get(), window.get());
  // The caches are handed over before the window is shown and the tiles are first painted.
  view->setCaches(*thumbs, *facts);
  view->resize(600, 400);
  window->resize(600, 400);
  window->show();
  // Lets the view lay out its tiles before the first hover looks for one.
  QApplication::processEvents();

  EXPECT_EQ(runWindowCommand(clock, "hover", "a.txt").took, 600ms);
  EXPECT_TRUE(hovered("a.txt"));
  EXPECT_FALSE(hovered("b.txt"));
  runWindowCommand(clock, "hover", "b.txt");
  EXPECT_TRUE(hovered("a.txt")) << "an earlier hover stays";
  EXPECT_TRUE(hovered("b.txt"));
  // Names match under canonical equivalence: a decomposed é finds the tile.
  runWindowCommand(clock, "hover", QString::fromUtf8("Cafe\u0301.txt"));
  EXPECT_TRUE(hovered(QString::fromUtf8("Caf\u00e9.txt")));
  // A name that matches no tile takes the same pause as one that does, so a script's timing does
  // not depend on the match.
  EXPECT_EQ(runWindowCommand(clock, "hover", "zzz").took, 600ms);
}

TEST(WindowPhaseText, CaseNamesAndOneStableManifestForm) {
  using Phase = Updater::Phase;
  UpdateManifest manifest = vantorell::testing::harnessManifest();
  // The quotes in the note show that text inside the manifest is escaped.
  manifest.notes = {QStringLiteral("Say \"hi\"")};
  const QString release = automation::manifestText(manifest);
  // The start and the end of the text are compared, with the fields between them left open. The
  // architecture is asked for because it depends on the machine that runs the test.
  EXPECT_TRUE(release.startsWith(
      QStringLiteral(
          R"(UpdateManifest(app: "Vantorell", version: "1.2.0", build: 202611011200, minimumSystemVersion: "2.17", )") +
      QStringLiteral(R"(architectures: [")") + UpdateRules::machineArchitecture() +
      QStringLiteral(R"("], url: "/mac-apps/vantorell/1.2.0/vantorell.zip", size: 100, )")))
      << release.toStdString();
  // Values that are not set are written as nil and not left out, so each field keeps its place in
  // the text.
  EXPECT_TRUE(release.endsWith(
      QStringLiteral(R"(publishedAt: nil, notes: ["Say \"hi\""], critical: false, displayName: nil, dmg: nil))")))
      << release.toStdString();

  EXPECT_EQ(automation::phaseText(Phase::idle()), "idle");
  EXPECT_EQ(automation::phaseText(Phase::checking()), "checking");
  EXPECT_EQ(automation::phaseText(Phase::upToDate()), "upToDate");
  EXPECT_EQ(automation::phaseText(Phase::available(manifest)), "available(" + release + ")");
  EXPECT_EQ(automation::phaseText(Phase::downloading(manifest)), "downloading(" + release + ")");
  EXPECT_EQ(automation::phaseText(Phase::ready(manifest)), "ready(" + release + ")");
  // The expected text is a raw string: the line break of the message has to appear as a backslash
  // and an "n", which keeps the phase on one line.
  EXPECT_EQ(automation::phaseText(Phase::failed("The \"site\" is down.\n")), R"(failed("The \"site\" is down.\n"))");
}

TEST(WindowUpdateCommand, WaitIsBoundedOnTheMonotonicClock) {
  vantorell::testing::UpdaterHarness harness;
  harness.make();
  // The phase stays idle here, so each wait runs to its limit. A missing or unreadable number
  // means 60 s and a negative one means no wait. Infinity, which 1e400 overflows to, is held to
  // one day, 86400 s.
  const struct {
    const char *argument;
    // The day-long waits need a large step: at 250 ms they would take 345600 steps, beyond the
    // runner's bound of 100000. With 1000 s the wait ends on step 87, hence the upper limit of
    // 87000 s.
    std::chrono::milliseconds step;
    std::chrono::milliseconds least;
    std::chrono::milliseconds most;
  } cases[] = {
      {"wait", 250ms, 60s, 60s},     {"wait 2.5", 250ms, 2500ms, 2500ms}, {"wait 0", 250ms, 0ms, 0ms},
      {"wait -5", 250ms, 0ms, 0ms},  {"wait 5 soon", 250ms, 60s, 60s}, // the last word counts
      {"wait nan", 250ms, 60s, 60s}, {"wait inf", 1000s, 86400s, 87000s}, {"wait 1e400", 1000s, 86400s, 87000s},
  };
  for (const auto &c : cases) {
    // The harness's own clock is moved, since that is the one the updater and the wait are
    // measured on.
    const WindowCommandRun run = runWindowCommand(harness.clock, "update", QString::fromUtf8(c.argument), c.step);
    EXPECT_TRUE(run.known);
    EXPECT_EQ(run.lines, QStringList{"update idle"}) << c.argument;
    EXPECT_GE(run.took, c.least) << c.argument;
    EXPECT_LE(run.took, c.most) << c.argument;
  }
}

TEST(WindowUpdateCommand, CheckRestartAndTheVersionLine) {
  vantorell::testing::UpdaterHarness harness;
  // Version 1.0.0 with build 1 is older than the running 1.1.0, so the check further down ends in
  // upToDate and not in an available update.
  harness.manifest = vantorell::testing::harnessManifest(QStringLiteral("1.0.0"), 1);
  harness.make();
  EXPECT_EQ(runWindowCommand(harness.clock, "update", "restart").lines, QStringList{"no update to restart into"});
  const QString running = "running 1.1.0 (202610010000) from " + InstalledApp::mainBundlePath();
  EXPECT_EQ(runWindowCommand(harness.clock, "update", {}).lines, QStringList{running + ", idle"});
  // With a capital the word is not recognised as the check and gives the version line, the same as
  // no argument.
  EXPECT_EQ(runWindowCommand(harness.clock, "update", "Check").lines, QStringList{running + ", idle"});

  const WindowCommandRun check = runWindowCommand(harness.clock, "update", "check");
  EXPECT_TRUE(check.lines.isEmpty());
  // The check prints nothing, so the count of fetches is what shows that it ran.
  EXPECT_EQ(harness.fetches, 1);
  const WindowCommandRun wait = runWindowCommand(harness.clock, "update", "wait 30");
  EXPECT_EQ(wait.lines, QStringList{"update upToDate"});
  // Unlike idle, upToDate ends the wait, so none of the 30 s are used.
  EXPECT_EQ(wait.took, 0ms) << "a settled phase is written at once";
}

} // namespace
