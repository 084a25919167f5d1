// The sheets and panes met by the keys alone: each "Choose…" opens the folder
// panel in the folder shown, with a title saying what it chooses, and gets
// the keyboard back when the panel closes (the real panel can leave the
// window with nothing focused); Tab comes into a group of choices on the
// chosen one.
#include "model/browser/WindowSheets.h"
#include "views/sheets/SheetsSupport.h"

#include "model/Prefs.h"
#include "views/settings/CopyingSettings.h"
#include "views/settings/GeneralSettings.h"
#include "views/sheets/CopyToComputerSheet.h"
#include "views/sheets/ImportSheet.h"
#include "views/sheets/SheetDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace vantorell::testing {
namespace {

class SheetKeysTest : public SheetsTest {
protected:
  static inline const QByteArray kKeysFixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                                R"({"path":"DCIM/Camera/a.jpg","size":10}]})";

  static bool activate(QWidget *window) {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
  }
};

TEST_F(SheetKeysTest, ChooseOpensThePanelInTheFolderShownAndGetsTheKeysBack) {
  openSheets(kKeysFixture);
  const QString copies = computer.filePath(QStringLiteral("Copies"));
  const QString imports = computer.filePath(QStringLiteral("Imports"));
  Prefs::setCopyFolder(QUrl::fromLocalFile(copies));
  Prefs::setImportFolder(QUrl::fromLocalFile(imports));
  // The panel takes the keyboard, and leaves nothing focused behind it.
  dialogs.whilePanelOpen = [] {
    if (QWidget *focused = QApplication::focusWidget())
      focused->clearFocus();
  };
  std::unique_ptr<CopyingSettings> settings;
  struct Case {
    const char *where;
    std::function<QPushButton *()> open;
    QString folder;
  };
  const std::vector<Case> cases = {
      {"Copy to Computer",
       [&]() -> QPushButton * {
         model->sheets().setSheet(BrowserSheet::copyToComputer({phoneEntry("/DCIM/Camera/a.jpg", false, 10)}));
         auto *sheet = shown<CopyToComputerSheet>();
         return sheet ? sheet->chooseButton() : nullptr;
       },
       copies},
      {"Import",
       [&]() -> QPushButton * {
         model->sheets().setSheet(BrowserSheet::importNew({phoneEntry("/DCIM/Camera/a.jpg", false, 10)}));
         auto *sheet = shown<ImportSheet>();
         return sheet ? sheet->chooseButton() : nullptr;
       },
       imports},
      {"Settings, copies",
       [&]() -> QPushButton * {
         settings = std::make_unique<CopyingSettings>();
         settings->show();
         return settings->chooseCopyButton();
       },
       copies},
      {"Settings, imports",
       [&]() -> QPushButton * {
         settings = std::make_unique<CopyingSettings>();
         settings->show();
         return settings->chooseImportButton();
       },
       imports},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    model->sheets().setSheet(std::nullopt);
    settle();
    QPushButton *choose = c.open();
    ASSERT_TRUE(choose);
    ASSERT_TRUE(activate(choose->window()));
    choose->setFocus(Qt::TabFocusReason);
    dialogs.panels.clear();
    QTest::keyClick(choose, Qt::Key_Space);
    settle();
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels[0].directory, QUrl::fromLocalFile(c.folder));
    EXPECT_FALSE(dialogs.panels[0].title.isEmpty());
    EXPECT_NE(dialogs.panels[0].title, QStringLiteral("Vantorell"));
    EXPECT_TRUE(choose->window()->isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), choose);
  }
}

// Tab (or Shift+Tab from the control after it) comes into a group of
// choices on the chosen one, whichever it is.
TEST_F(SheetKeysTest, TabComesIntoAGroupOnTheChosenChoice) {
  openSheets(kKeysFixture);
  Prefs::setCopyFolder(QUrl::fromLocalFile(computer.path()));
  model->sheets().setSheet(BrowserSheet::copyToComputer({phoneEntry("/DCIM/Camera/a.jpg", false, 10)}));
  CopyToComputerSheet *copy = shown<CopyToComputerSheet>();
  ASSERT_TRUE(copy);
  GeneralSettings general;
  general.show();
  QCheckBox *hidden = nullptr;
  for (QCheckBox *box : general.findChildren<QCheckBox *>())
    if (box->text() == QStringLiteral("Show hidden files"))
      hidden = box;
  struct Case {
    const char *where;
    QWidget *from;
    bool back;
    QAbstractButton *chosen;
  };
  const std::vector<Case> cases = {
      {"Into, the second chosen", copy->chooseButton(), false, copy->intoNewFolder()},
      {"Into, the first chosen", copy->chooseButton(), false, copy->intoThisFolder()},
      {"the default view, the last chosen", hidden, true, general.viewButton(ViewMode::columns)},
      {"the default view, the second chosen", hidden, true, general.viewButton(ViewMode::list)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_TRUE(c.from && c.chosen);
    c.chosen->click();
    ASSERT_TRUE(c.chosen->isChecked());
    ASSERT_TRUE(activate(c.from->window()));
    c.from->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(c.from->hasFocus());
    QTest::keyClick(c.from, c.back ? Qt::Key_Backtab : Qt::Key_Tab, c.back ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), c.chosen)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  }
}

} // namespace
} // namespace vantorell::testing

namespace vantorell::testing {
namespace {

// A sheet stays over the window it belongs to. While a window manager frames
// a sheet it may report it for a moment somewhere else, off the screen's
// edge: the sheet, kept on the screen, goes back over its window, never to
// the screen's corner.
TEST(SheetPlaceTest, ASheetReportedOffTheScreenGoesBackOverItsWindow) {
  QWidget window;
  const QRect area = window.screen()->availableGeometry();
  window.resize(std::min(700, area.width() - 40), std::min(500, area.height() - 40));
  window.move(area.topLeft() + QPoint(20, 20));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  SheetDialog sheet(nullptr, BrowserSheet::backup(), &window);
  sheet.setWindowModality(Qt::WindowModal);
  auto *content = new QWidget;
  content->setFixedSize(360, 240);
  (new QVBoxLayout(&sheet))->addWidget(content);
  sheet.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  const QPoint over = window.frameGeometry().center();
  // Where a window manager framing it may report it: its frame above and
  // left of the screen.
  for (const QPoint reported : {QPoint(-1, -20), area.topLeft() - QPoint(0, 30)}) {
    sheet.move(reported);
    sheet.fitOnScreen();
    const QRect frame = sheet.frameGeometry();
    EXPECT_TRUE(area.contains(frame));
    EXPECT_LE(std::abs(frame.center().x() - over.x()), 2) << frame.x() << "," << frame.y();
    EXPECT_LE(std::abs(frame.center().y() - over.y()), 2) << frame.x() << "," << frame.y();
  }
}

// Qt places a dialog for the size it has before its content sizes it: a
// sheet whose content makes it bigger is centred over its window again once
// its size is known, not left where the smaller one would have been centred.
TEST(SheetPlaceTest, ASheetIsCentredOverItsWindowWithTheSizeItsContentGivesIt) {
  QWidget window;
  const QRect area = window.screen()->availableGeometry();
  window.resize(std::min(700, area.width() - 40), std::min(500, area.height() - 40));
  window.move(area.topLeft() + QPoint(20, 20));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  SheetDialog sheet(nullptr, BrowserSheet::backup(), &window);
  sheet.resize(100, 100); // the size it has when Qt places it
  auto *content = new QWidget;
  content->setMinimumSize(360, 240);
  (new QVBoxLayout(&sheet))->addWidget(content);
  sheet.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  ASSERT_GE(sheet.width(), 360);
  const QPoint over = window.frameGeometry().center();
  const QRect frame = sheet.frameGeometry();
  EXPECT_LE(std::abs(frame.center().x() - over.x()), 2) << frame.x() << "," << frame.y();
  EXPECT_LE(std::abs(frame.center().y() - over.y()), 2) << frame.x() << "," << frame.y();
}

} // namespace
} // namespace vantorell::testing
