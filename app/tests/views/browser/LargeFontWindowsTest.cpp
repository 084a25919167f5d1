// Every window as a person with a 13-point desktop font sees it in a window
// of 800 by 600: no text cut that has room to grow, no date shortened in the
// list, and each sheet wholly on the screen's available area.
#include "model/browser/WindowSheets.h"
#include "views/browser/BrowserWindowSupport.h"

#include "views/files/ListBrowser.h"
#include "views/files/ListBrowserDelegate.h"
#include "views/files/ListBrowserModel.h"
#include "views/help/HelpWindow.h"
#include "views/settings/SettingsWindow.h"
#include "views/sheets/SheetDialog.h"
#include "views/transfers/TransfersWindow.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>

namespace vantorell::testing {
namespace {

class LargeFontWindowsTest : public BrowserWindowTest {
protected:
  // The plain labels of `window` that show less than their text while
  // their window could give them more: as "text (shown of needed)".
  static QStringList cutLabels(QWidget *window) {
    QStringList cut;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
      if (!label->isVisible() || label->text().isEmpty() || !label->pixmap().isNull() ||
          QLatin1String(label->metaObject()->className()) != QLatin1String("QLabel"))
        continue;
      const bool whole = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                           : label->sizeHint().width() <= label->width();
      if (!whole)
        cut << QStringLiteral("%1 (%2 of %3)")
                   .arg(label->text())
                   .arg(label->width())
                   .arg(label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().width());
    }
    return cut;
  }
};

TEST_F(LargeFontWindowsTest, AtThirteenPointsIn800By600NothingIsCutAndSheetsStayOnScreen) {
  const QFont before = QApplication::font();
  auto restore = qScopeGuard([&] { QApplication::setFont(before); });
  QFont big = before;
  big.setPointSizeF(13);
  QApplication::setFont(big);

  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  window->resize(800, 600);
  window->model().go(Location::folder(window->model().location()->storage(), QStringLiteral("/Documents")));
  settle();
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    window->model().setViewMode(mode);
    settle();
    EXPECT_EQ(cutLabels(window), QStringList());
  }

  // The list's dates show whole.
  window->model().setViewMode(ViewMode::list);
  settle();
  auto *list = window->findChild<ListBrowser *>();
  ASSERT_TRUE(list);
  ASSERT_GT(list->model()->rowCount(), 0);
  auto *delegate = static_cast<ListBrowserDelegate *>(list->itemDelegate());
  for (int row = 0; row < list->model()->rowCount(); ++row)
    for (const int column :
         {int(ListBrowserModel::Kind), int(ListBrowserModel::Modified), int(ListBrowserModel::Taken)}) {
      const QModelIndex index = list->model()->index(row, column);
      QStyleOptionViewItem option;
      option.initFrom(list);
      option.font = list->font();
      option.widget = list;
      option.rect = list->visualRect(index);
      EXPECT_EQ(delegate->cutText(option, index), QString()) << row << " " << column;
    }

  // The Back Up sheet opens wholly on the screen's available area.
  const QRect area = window->screen()->availableGeometry();
  window->move(area.topLeft());
  window->model().sheets().setSheet(BrowserSheet::backup());
  settle();
  SheetDialog *sheet = nullptr;
  for (SheetDialog *shown : window->findChildren<SheetDialog *>())
    if (shown->isVisible())
      sheet = shown;
  ASSERT_TRUE(sheet);
  settle();
  EXPECT_TRUE(area.contains(sheet->frameGeometry()))
      << "sheet " << sheet->frameGeometry().top() << "+" << sheet->frameGeometry().height() << " in " << area.height();
  EXPECT_EQ(cutLabels(sheet), QStringList());
  window->model().sheets().setSheet(std::nullopt);
  settle();

  // The Settings, Help and Transfers windows, each within the screen's
  // available area at the size it opens with.
  SettingsWindow settings;
  settings.show();
  HelpWindow help;
  help.show();
  auto *transfers = new TransfersWindow;
  transfers->show();
  settle();
  for (QWidget *shown : std::initializer_list<QWidget *>{&settings, &help, transfers})
    EXPECT_TRUE(area.contains(shown->frameGeometry()))
        << shown->objectName().toStdString() << " " << shown->frameGeometry().width() << "x"
        << shown->frameGeometry().height() << " in " << area.width() << "x" << area.height();
  EXPECT_EQ(cutLabels(&settings), QStringList());
  EXPECT_EQ(cutLabels(&help), QStringList());
  delete transfers;
}

} // namespace
} // namespace vantorell::testing
