// Window pictures: twice the window's size, the topmost sheet alone, and a
// popover drawn over the window only for the main window's picture.
#include "automation/Snapshot.h"
#include "automation/AutomationCommands.h"
#include "automation/AutomationWindows.h"
#include "model/browser/WindowSheets.h"

#include "views/sheets/SheetsSupport.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vantorell::testing {
namespace {

// Runs a window command that makes no pause; answers its lines.
QStringList snapshotCommand(const QString &word, const QString &argument) {
  // Stays empty when the command prints nothing, which callers use to tell a silent command from
  // one that reports.
  QStringList lines;
  automation::setPrintSink([&lines](const QString &text) { lines << text; });
  auto task = automation::windowCommand(automation::Line{word, argument, {}});
  // The task has to be finished when windowCommand returns, because this helper neither runs the
  // event loop nor moves a clock to let it go on.
  EXPECT_TRUE(task.isReady()) << "no pause with the active look off";
  // The sink refers to the local list, so it has to be gone before the function returns.
  automation::setPrintSink(nullptr);
  return lines;
}

// The snapshot command picks its window from what is on screen, so a window left visible by an
// earlier test of this process could be pictured instead. topLevelWidgets() returns its own list,
// which hiding a window does not change.
void snapshotHideOthers() {
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible())
      window->hide();
}

// One flat colour per widget lets a single pixel of the picture tell which widget was drawn there.
QWidget *snapshotFilled(QWidget *widget, const QColor &color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
  return widget;
}

// Each test starts with no visible window, and its pictures go to a temporary directory that is
// removed together with the fixture.
class SnapshotPlainTest : public ::testing::Test {
protected:
  void SetUp() override { snapshotHideOthers(); }
  void TearDown() override { automation::setPrintSink(nullptr); }
  QTemporaryDir dir;
};

TEST_F(SnapshotPlainTest, AWindowIsPicturedAtTwiceItsSize) {
  QWidget window;
  window.setObjectName(QStringLiteral("browser-pictured"));
  window.setWindowTitle(QStringLiteral("Pictured"));
  snapshotFilled(&window, Qt::blue);
  window.resize(300, 200);
  window.show();
  // The window starts at 300 × 200 and is resized by command, so the picture checked below has to
  // follow the current size: 800 × 500 gives 1600 × 1000.
  EXPECT_TRUE(snapshotCommand("window-size", "800 500").isEmpty());

  const QString path = dir.filePath(QStringLiteral("a.png"));
  EXPECT_EQ(snapshotCommand("snapshot", path), QStringList{"wrote " + path + " (Pictured)"});
  const QImage picture(path);
  EXPECT_EQ(picture.size(), QSize(1600, 1000));
  // The last pixel of the last row is blue only if the window is scaled up to fill the picture,
  // not drawn at its own size in a corner.
  EXPECT_EQ(picture.pixelColor(1599, 999), QColor(Qt::blue));

  // An unwritable path is still reported as written.
  const QString nowhere = dir.filePath(QStringLiteral("missing/a.png"));
  EXPECT_EQ(snapshotCommand("snapshot", nowhere), QStringList{"wrote " + nowhere + " (Pictured)"});
  EXPECT_FALSE(QFile::exists(nowhere));

  // SetUp hid the other windows, so hiding this one leaves the command without a candidate.
  window.hide();
  EXPECT_EQ(snapshotCommand("snapshot", path), QStringList{"nothing to snapshot"});
}

TEST_F(SnapshotPlainTest, APopoverIsDrawnOverTheMainWindowOnly) {
  QWidget window;
  window.setObjectName(QStringLiteral("browser-popover"));
  window.setWindowTitle(QStringLiteral("Under"));
  snapshotFilled(&window, Qt::blue);
  window.resize(400, 300);
  window.show();
  QFrame popover(nullptr, Qt::Popup);
  snapshotFilled(&popover, Qt::green);
  // Relative to the window the popover covers x 50 to 109 and y 40 to 69. The point (70, 50)
  // therefore lies in it and (40, 50) lies just left of it; the checks double both for the
  // picture.
  popover.setGeometry(QRect(window.geometry().topLeft() + QPoint(50, 40), QSize(60, 30)));
  popover.show();
  ASSERT_EQ(automation::popovers(), QList<QWidget *>{&popover});

  const QString main = dir.filePath(QStringLiteral("main.png"));
  EXPECT_EQ(snapshotCommand("snapshot", main), QStringList{"wrote " + main + " (Under)"});
  const QImage withPopover(main);
  ASSERT_EQ(withPopover.size(), QSize(800, 600));
  EXPECT_EQ(withPopover.pixelColor(2 * 70, 2 * 50), QColor(Qt::green));
  EXPECT_EQ(withPopover.pixelColor(2 * 40, 2 * 50), QColor(Qt::blue));

  const QString named = dir.filePath(QStringLiteral("named.png"));
  // Asking for the window by title gives the window alone, so the pixel that was green above is
  // blue here although the popover is still open.
  EXPECT_EQ(snapshotCommand("snapshot-window", "Under|" + named), QStringList{"wrote " + named + " (Under)"});
  EXPECT_EQ(QImage(named).pixelColor(2 * 70, 2 * 50), QColor(Qt::blue));
  popover.hide();
}

TEST_F(SnapshotPlainTest, AWindowOfNoSizeWritesNothing) {
  QWidget window;
  window.setObjectName(QStringLiteral("browser-empty"));
  window.show();
  // Showing a window that was never sized gives it a default size, so the empty size has to be set
  // after show().
  window.resize(0, 0);
  if (!window.size().isEmpty())
    GTEST_SKIP() << "the platform keeps a size for the window";
  // No line at all is expected here, neither "wrote" nor "nothing to snapshot".
  EXPECT_TRUE(snapshotCommand("snapshot", dir.filePath("z.png")).isEmpty());
}

class SnapshotSheetTest : public SheetsTest {
protected:
  // The base fixture is set up first and the windows are hidden after it, so whatever it leaves
  // visible is hidden too.
  void SetUp() override {
    SheetsTest::SetUp();
    snapshotHideOthers();
  }
  void TearDown() override {
    automation::setPrintSink(nullptr);
    SheetsTest::TearDown();
  }
  QTemporaryDir dir;
};

TEST_F(SnapshotSheetTest, TheTopmostSheetIsPicturedAloneUnderItsWindowsTitle) {
  openSheets();
  window->setObjectName(QStringLiteral("browser-sheets"));
  window->setWindowTitle(QStringLiteral("Phone"));
  QFrame popover(nullptr, Qt::Popup);
  // The popover is open over the main window during both pictures. It must neither replace the
  // sheet nor change the size of the picture.
  popover.setGeometry(QRect(window->geometry().topLeft(), QSize(60, 30)));
  popover.show();

  // The sheet is set on the model, and the host turns it into the widget that the following checks
  // look at.
  model->sheets().setSheet(BrowserSheet::copyToComputer({phoneEntry("/DCIM/a.jpg", false, 3)}));
  QWidget *sheet = host->shown();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(automation::topSheet(window.get()), sheet);
  EXPECT_FALSE(automation::canBecomeMain(sheet));
  // A sheet cannot become main, so the browser window stays the main one and its title is what the
  // printed line names.
  EXPECT_EQ(automation::mainWindow(), window.get());

  const QString path = dir.filePath(QStringLiteral("sheet.png"));
  EXPECT_EQ(snapshotCommand("snapshot", path), QStringList{"wrote " + path + " (Phone)"});
  EXPECT_EQ(QImage(path).size(), sheet->size() * 2);

  // A sheet over the sheet is the one pictured.
  QDialog over(sheet);
  // Being a window-modal child of the sheet makes this dialog a sheet of the sheet, and topSheet()
  // follows the chain to its end.
  over.setWindowModality(Qt::WindowModal);
  over.setFixedSize(200, 100);
  over.show();
  EXPECT_EQ(automation::topSheet(window.get()), &over);
  EXPECT_FALSE(automation::canBecomeMain(&over));
  EXPECT_EQ(snapshotCommand("snapshot-window", "Phone|" + path), QStringList{"wrote " + path + " (Phone)"});
  EXPECT_EQ(QImage(path).size(), QSize(400, 200));
  over.hide();
  popover.hide();

  model->sheets().setSheet(std::nullopt);
  EXPECT_EQ(automation::topSheet(window.get()), nullptr);
}

} // namespace
} // namespace vantorell::testing
