// The window look views paint by: while the forced active look is on, every
// visible ordinary window counts as active; popups, tool windows and hidden
// windows keep their real activeness, and so does every window when it is
// off.
#include "views/design/WindowLook.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace vantorell;

namespace {

TEST(WindowLook, TheForcedLookCountsOnlyForVisibleOrdinaryWindows) {
  ASSERT_FALSE(WindowLook::forcedActive());
  struct Case {
    const char *what;
    Qt::WindowFlags flags;
    bool shown;
    bool forced; // isActive while the forced look is on
  } const cases[] = {
      {"an ordinary window", Qt::Window, true, true}, {"a dialog", Qt::Dialog, true, true},
      {"a tool window", Qt::Tool, true, false},       {"a popup", Qt::Popup, true, false},
      {"a hidden window", Qt::Window, false, false},
  };
  for (const Case &c : cases) {
    auto window = std::make_unique<QWidget>(nullptr, c.flags);
    auto *child = new QLabel(QStringLiteral("child"), window.get());
    if (c.shown)
      window->show();
    const bool real = child->isActiveWindow();
    WindowLook::setForcedActive(true);
    EXPECT_TRUE(WindowLook::forcedActive());
    EXPECT_EQ(WindowLook::isActive(child), c.forced || real) << c.what;
    EXPECT_EQ(WindowLook::isActive(window.get()), c.forced || real) << c.what;
    WindowLook::setForcedActive(false);
    EXPECT_EQ(WindowLook::isActive(child), real) << c.what;
  }
  EXPECT_FALSE(WindowLook::isActive(nullptr));
}

} // namespace
