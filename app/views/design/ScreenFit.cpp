/*
 * Keeps a window's size and place within its screen. screenRoom() takes the frame, measured or
 * estimated, off the available area, and fitToScreen() bounds the least sizes and then the size by
 * it. Only a visible window is moved as well.
 */
#include "views/design/ScreenFit.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace vantorell {

namespace {

// The frame the window manager puts around `window`: the real one once the
// window shows with it, else a title bar and thin borders.
QSize screenFitFrame(const QWidget &window) {
  const QRect frame = window.frameGeometry();
  const QRect inside = window.geometry();
  if (window.isVisible() && frame != inside)
    return frame.size() - inside.size();
  const int border = 4;
  return {2 * border, window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border};
}

QRect screenFitArea(const QWidget &window) {
  const QScreen *screen = window.screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QSize screenRoom(const QWidget &window) {
  const QRect area = screenFitArea(window);
  // Without a screen the room is unlimited, so bounding by it changes nothing.
  if (area.isEmpty())
    return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  const QSize frame = screenFitFrame(window);
  // With a title bar of 24 the estimated frame is 8 by 32, so an area of 1280 by 800 leaves 1272
  // by 768.
  return {std::max(1, area.width() - frame.width()), std::max(1, area.height() - frame.height())};
}

void fitToScreen(QWidget &window) { fitToScreen(window, QRect()); }

void fitToScreen(QWidget &window, const QRect &home) {
  const QSize room = screenRoom(window);
  // The least size a main window's content asks for gives way as well.
  if (auto *main = qobject_cast<QMainWindow *>(&window))
    if (QWidget *central = main->centralWidget())
      central->setMinimumSize(central->minimumSize().boundedTo(room));
  // The minimum comes down before the resize, which could not go below it.
  window.setMinimumSize(window.minimumSize().boundedTo(room));
  if (window.width() > room.width() || window.height() > room.height())
    window.resize(window.size().boundedTo(room));
  if (!window.isVisible())
    return;
  const QRect area = screenFitArea(window);
  QRect frame = window.frameGeometry();
  if (area.isEmpty() || area.contains(frame))
    return;
  if (home.isValid())
    frame.moveCenter(home.center());
  // The + 1 is there because QRect::right() is left + width - 1: in an area from 0 to 1919, a
  // frame 1000 wide may start at 920 at most. The max keeps the clamp's range valid for a frame
  // larger than the area, which then sits at the left or top edge.
  frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
  frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
  window.move(frame.topLeft());
}

} // namespace vantorell
