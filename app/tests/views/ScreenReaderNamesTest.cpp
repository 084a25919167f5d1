// What a screen reader says of the controls a person meets in each window:
// each is read by what it is for, with the role and state it has. Two
// controls of one kind in one window (two "Choose…", a "Show" for each job,
// an arrow for each storage) are told apart by their names; a combo box is
// named by its row and read with its choice as its value; choices of one are
// radio buttons; a disabled button keeps its name; the list of Settings'
// panes is named by the pane shown; the update window reads as a dialog.
#include "views/browser/BrowserWindowSupport.h"

#include "views/transfers/TransfersViewsSupport.h"

#include "model/Prefs.h"
#include "model/jobs/TransferJobTexts.h"
#include "update/UpdateWindow.h"
#include "update/UpdaterHarness.h"
#include "views/settings/SettingsWindow.h"

#include "support/AccessibleWalk.h"
#include "support/Wait.h"

#include <QTabBar>
#include <QTabWidget>

#include <functional>

using namespace vantorell;

namespace vantorell::testing {
namespace {

class ScreenReaderNamesTest : public BrowserWindowTest {
protected:
  static inline const QByteArray kTwoStorages =
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","sd_card":true,"files":[)"
      R"({"path":"DCIM/Camera/IMG_0001.jpg","size":10},)"
      R"({"path":"Documents/notes.txt","size":10}]})";

  void TearDown() override {
    if (QWidget *update = UpdateWindow::window())
      delete update;
    BrowserWindowTest::TearDown();
  }
};

TEST_F(ScreenReaderNamesTest, EachControlIsReadByWhatItIsFor) {
  startReady(kTwoStorages);
  BrowserWindow *browser = openWindow();
  browser->resize(1100, 700);

  // Two finished copies, each with its Show.
  RecordingTransfersFeed feed;
  const auto one = makeTransfersJob(1, {.state = JobSnapshot::State::completed, .copied = 1});
  const auto three = makeTransfersJob(2, {.state = JobSnapshot::State::completed, .copied = 3});
  feed.setJobs({one, three});
  const QString oneTitle = TransferJobTexts::title(*one);
  const QString threeTitle = TransferJobTexts::title(*three);
  ASSERT_NE(oneTitle, threeTitle);
  std::unique_ptr<QWidget> transfers(WindowFactory::shared().open(QStringLiteral("transfers")));
  ASSERT_TRUE(transfers);
  transfers->show();

  SettingsWindow settings;
  settings.show();
  const auto pane = [&settings](const QString &title) {
    for (int tab = 0; tab < settings.tabs()->count(); ++tab)
      if (settings.tabs()->tabText(tab).remove(QLatin1Char('&')) == title)
        settings.tabs()->setCurrentIndex(tab);
    settle();
    return &settings;
  };

  UpdaterHarness harness;
  harness.make();
  UpdateWindow::show(false, false);
  ASSERT_TRUE(UpdateWindow::window());

  using Check = std::function<bool(QAccessibleInterface &)>;
  const Check disabled = [](QAccessibleInterface &read) { return bool(read.state().disabled); };
  const auto checked = [](bool on) {
    return [on](QAccessibleInterface &read) { return read.state().checkable && bool(read.state().checked) == on; };
  };
  const auto value = [](const QString &text) {
    return [text](QAccessibleInterface &read) { return read.text(QAccessible::Value) == text; };
  };
  const ViewMode seeded = Prefs::viewMode();
  struct Heard {
    const char *where;
    std::function<QWidget *()> window;
    QAccessible::Role role;
    QString name;
    Check holds = {};
  };
  const auto inBrowser = [browser] { return static_cast<QWidget *>(browser); };
  const auto inTransfers = [&transfers] { return transfers.get(); };
  const auto general = [&pane] { return static_cast<QWidget *>(pane(QStringLiteral("General"))); };
  const auto copying = [&pane] { return static_cast<QWidget *>(pane(QStringLiteral("Copying"))); };
  const auto update = [] { return UpdateWindow::window(); };
  const std::vector<Heard> table = {
      {"one arrow per storage", inBrowser, QAccessible::Button, "Show folders of Internal storage"},
      {"one arrow per storage", inBrowser, QAccessible::Button, "Show folders of SD card"},
      {"a disabled button keeps its name", inBrowser, QAccessible::Button, "Copy to Computer (Ctrl+Shift+S)", disabled},
      {"a Show per job", inTransfers, QAccessible::Button, "Show, " + oneTitle},
      {"a Show per job", inTransfers, QAccessible::Button, "Show, " + threeTitle},
      {"the panes' list", general, QAccessible::PageTabList, "General"},
      {"choices as radio buttons", general, QAccessible::Grouping, "Default view"},
      {"choices as radio buttons", general, QAccessible::RadioButton, "Icons", checked(seeded == ViewMode::icons)},
      {"choices as radio buttons", general, QAccessible::RadioButton, "List", checked(seeded == ViewMode::list)},
      {"a combo box by its row", general, QAccessible::ComboBox, "Remind me to back up", value("After 30 days")},
      {"the panes' list", copying, QAccessible::PageTabList, "Copying"},
      {"a combo box by its row", copying, QAccessible::ComboBox, "Same names", value("Ask what to do")},
      {"two Choose…", copying, QAccessible::Button, "Choose the folder to copy into"},
      {"two Choose…", copying, QAccessible::Button, "Choose the folder to import photos into"},
      {"a window that asks", update, QAccessible::Dialog, "Software Update"},
      {"a window", general, QAccessible::Window, "Settings"},
  };
  for (const Heard &expected : table) {
    SCOPED_TRACE(std::string(expected.where) + ": " + expected.name.toStdString());
    QWidget *window = expected.window();
    ASSERT_TRUE(window);
    // The shown element of that name and role (a row's title bears the
    // name of its control too).
    const AccessibleElementSeen *found = nullptr;
    QStringList others;
    const std::vector<AccessibleElementSeen> seen = accessibleWalk(window);
    for (const AccessibleElementSeen &element : seen)
      if (element.name == expected.name) {
        if (element.role == expected.role && element.shown && !found)
          found = &element;
        others << QString::number(element.role, 16) + (element.shown ? QString() : QStringLiteral(" (hidden)"));
      }
    ASSERT_TRUE(found) << "read as roles " << others.join(QLatin1String(", ")).toStdString();
    if (expected.holds) {
      EXPECT_TRUE(expected.holds(*found->element));
    }
  }

  // The list is named anew as the pane changes, which Qt tells a screen
  // reader (the name it reads follows the pane, but a reader keeps the
  // name it was last told).
  pane(QStringLiteral("General"));
  EXPECT_EQ(settings.tabs()->tabBar()->accessibleName(), QStringLiteral("General"));
  pane(QStringLiteral("Copying"));
  EXPECT_EQ(settings.tabs()->tabBar()->accessibleName(), QStringLiteral("Copying"));
}

} // namespace
} // namespace vantorell::testing
