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
#include "model/browser/WindowSheets.h"
#include "model/jobs/TransferJobTexts.h"
#include "update/UpdateWindow.h"
#include "update/UpdaterHarness.h"
#include "views/design/AccessibleElement.h"
#include "views/settings/CopyingSettings.h"
#include "views/settings/GeneralSettings.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/CopyToComputerSheet.h"
#include "views/sheets/CopyToPhoneSheet.h"
#include "views/sheets/SheetDialog.h"

#include "support/AccessibleWalk.h"
#include "support/Wait.h"

#include <QComboBox>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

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

// Every combo box of the application is named by the label of its row,
// which a screen reader also finds through the labelled-by relation, and
// reads its choice as its value and its text (the text is where a screen
// reader here takes a combo box's choice from). A choice changed with Up or
// Down while the list is closed is told as it is made: the new choice takes
// the focus. Offscreen no bridge listens: the focus is heard where the
// application tells it.
TEST_F(ScreenReaderNamesTest, EveryComboBoxIsNamedByItsLabelAndReadWithItsChoice) {
  startReady(kTwoStorages);
  BrowserWindow *browser = openWindow();
  QStringList focused;
  AccessibleElement::setTellProbe([&focused](QAccessibleEvent &event) {
    if (event.type() == QAccessible::Focus)
      if (QAccessibleInterface *told = event.accessibleInterface())
        focused << told->text(QAccessible::Name);
  });
  auto quiet = qScopeGuard([] { AccessibleElement::setTellProbe({}); });

  SettingsWindow settings;
  settings.show();
  const auto pane = [&settings](const QString &title) -> QWidget * {
    for (int tab = 0; tab < settings.tabs()->count(); ++tab)
      if (settings.tabs()->tabText(tab).remove(QLatin1Char('&')) == title)
        settings.tabs()->setCurrentIndex(tab);
    settle();
    return settings.tabs()->currentWidget();
  };
  const QUrl file = localFile(QStringLiteral("a.jpg"));
  const auto sheet = [browser](BrowserSheet wanted) -> QWidget * {
    browser->model().sheets().setSheet(std::nullopt);
    settle();
    browser->model().sheets().setSheet(std::move(wanted));
    settle();
    for (SheetDialog *shown : browser->findChildren<SheetDialog *>())
      if (shown->isVisible())
        return shown;
    return nullptr;
  };
  struct Box {
    const char *where;
    std::function<QComboBox *()> find;
    QString label;
  };
  const std::vector<Box> boxes = {
      {"Copy to Computer",
       [&] {
         Entry item;
         item.storageId = center->phone()->storages.front().id;
         item.path = QStringLiteral("/Documents/notes.txt");
         item.name = QStringLiteral("notes.txt");
         auto *copy = qobject_cast<CopyToComputerSheet *>(sheet(BrowserSheet::copyToComputer({item})));
         return copy ? copy->sameNamesBox() : nullptr;
       },
       "Same names"},
      {"Copy to the Phone",
       [&] {
         auto *copy = qobject_cast<CopyToPhoneSheet *>(sheet(BrowserSheet::copyToPhone({file})));
         if (copy)
           waitUntil([copy] { return copy->picker()->count() > 1; });
         return copy ? copy->picker() : nullptr;
       },
       "Folder"},
      {"Settings, Copying",
       [&] {
         auto *copying = pane(QStringLiteral("Copying"))->findChild<CopyingSettings *>();
         return copying ? copying->sameNamesPicker() : nullptr;
       },
       "Same names"},
      {"Settings, General",
       [&] {
         auto *general = pane(QStringLiteral("General"))->findChild<GeneralSettings *>();
         return general ? general->reminderPicker() : nullptr;
       },
       "Remind me to back up"},
  };
  for (const Box &expected : boxes) {
    SCOPED_TRACE(expected.where);
    QComboBox *box = expected.find();
    ASSERT_TRUE(box);
    QWidget *window = box->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    if (box->currentIndex() < 0)
      box->setCurrentIndex(0);

    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->role(), QAccessible::ComboBox);
    EXPECT_EQ(read->text(QAccessible::Name), expected.label);
    EXPECT_EQ(read->text(QAccessible::Value), box->currentText());
    QStringList labels;
    for (const auto &relation : read->relations(QAccessible::Label))
      labels << relation.first->text(QAccessible::Name);
    EXPECT_EQ(labels, QStringList{expected.label});
    QAccessibleTextInterface *text = read->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(0, text->characterCount()), box->currentText());

    // Down (Up at the last choice) changes the choice, which is heard.
    focused.clear();
    const int before = box->currentIndex();
    QTest::keyClick(box, before + 1 < box->count() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_NE(box->currentIndex(), before);
    EXPECT_EQ(focused, QStringList{box->currentText()});
    EXPECT_EQ(text->text(0, text->characterCount()), box->currentText());
  }
}

} // namespace
} // namespace vantorell::testing
