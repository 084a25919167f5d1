// The active look: each visible window's Inactive colours become a copy of
// its Active ones while the look is on, windows shown meanwhile too, and
// every window gets its own palette back when it goes off.
#include "automation/ActiveLook.h"
#include "views/design/WindowLook.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// Each test starts with no visible window and with an application palette whose Active and
// Inactive highlights differ.
class ActiveLookTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The look reaches every visible window, so one left open by an earlier test would be changed
    // along with this test's own.
    for (QWidget *window : QApplication::topLevelWidgets())
      if (window->isVisible())
        window->hide();
    saved = QApplication::palette();
    QPalette palette = saved;
    // Active is blue and Inactive is grey, so a copied colour can be told from an untouched one.
    // With equal colours the checks would pass without any copy being made.
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 90, 220));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 200, 200));
    QApplication::setPalette(palette);
  }
  void TearDown() override {
    // The look goes off before the palette is put back, also when a failed ASSERT ended the test
    // early with the look still on.
    ActiveLook::set(false);
    QApplication::setPalette(saved);
  }

  static QColor inactive(const QWidget &widget) {
    return widget.palette().color(QPalette::Inactive, QPalette::Highlight);
  }

  QPalette saved;
};

TEST_F(ActiveLookTest, OnCopiesTheActiveColoursAndOffRestoresThem) {
  QWidget inherits;
  auto *child = new QLabel(QStringLiteral("child"), &inherits);
  inherits.show();
  QWidget own;
  QPalette ownPalette = own.palette();
  // This window's colours differ from the application's, so restoring it to the application's grey
  // instead of its own dark red would show.
  ownPalette.setColor(QPalette::Active, QPalette::Highlight, QColor(Qt::red));
  ownPalette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(Qt::darkRed));
  own.setPalette(ownPalette);
  own.show();
  QWidget tool(nullptr, Qt::Tool);
  tool.show();
  // Never shown, so the look passes it by. At the end it serves as the measure of what a window
  // that simply follows the application sees.
  QWidget hidden;

  ASSERT_EQ(inactive(inherits), QColor(200, 200, 200));
  ActiveLook::set(true);
  EXPECT_TRUE(ActiveLook::isOn());
  EXPECT_EQ(inactive(inherits), QColor(10, 90, 220));
  EXPECT_EQ(inactive(*child), QColor(10, 90, 220)) << "children inherit the window's copy";
  EXPECT_EQ(inactive(own), QColor(Qt::red));
  EXPECT_EQ(inactive(tool), QColor(200, 200, 200)) << "tool windows keep their own look";
  EXPECT_TRUE(WindowLook::isActive(child));
  // Whether the platform activates a window here is not fixed, so the answer is compared with Qt's
  // own instead of a constant.
  EXPECT_EQ(WindowLook::isActive(&tool), tool.isActiveWindow());
  EXPECT_FALSE(WindowLook::isActive(&hidden));

  QWidget later;
  later.show();
  EXPECT_EQ(inactive(later), QColor(10, 90, 220)) << "a window shown while on gets the look";
  // If the second call saved the palettes again, it would save red as this window's Inactive
  // colour, and dark red could not come back below.
  ActiveLook::set(true); // twice: nothing changes
  EXPECT_EQ(inactive(own), QColor(Qt::red));

  ActiveLook::set(false);
  EXPECT_FALSE(ActiveLook::isOn());
  EXPECT_EQ(inactive(inherits), QColor(200, 200, 200));
  // Equal colours alone would not prove the restore: a window given an explicit palette with the
  // same grey would stop following the application.
  EXPECT_FALSE(inherits.testAttribute(Qt::WA_SetPalette)) << "back to the application's palette";
  EXPECT_EQ(inactive(later), QColor(200, 200, 200));
  EXPECT_EQ(inactive(own), QColor(Qt::darkRed));
  EXPECT_EQ(own.palette().color(QPalette::Active, QPalette::Highlight), QColor(Qt::red));
  EXPECT_EQ(WindowLook::isActive(child), child->isActiveWindow());

  QApplication::setPalette(saved);
  QPalette changed = saved;
  changed.setColor(QPalette::Inactive, QPalette::Highlight, QColor(1, 2, 3));
  QApplication::setPalette(changed);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  ASSERT_EQ(inactive(hidden), QColor(1, 2, 3));
  EXPECT_EQ(inactive(inherits), QColor(1, 2, 3)) << "the restored window follows the application again";
}

TEST_F(ActiveLookTest, RefreshDoesNothingWhileOff) {
  QWidget window;
  window.show();
  ActiveLook::refresh(&window);
  EXPECT_EQ(inactive(window), QColor(200, 200, 200));
  EXPECT_FALSE(window.testAttribute(Qt::WA_SetPalette));
}

} // namespace
