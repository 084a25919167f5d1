/*
 * Checks that a callback attached to a widget waits for the event loop, then runs once with the
 * top-level window, and is dropped if the widget has been deleted or was never shown.
 */
#include "views/design/WindowAccessor.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(WindowAccessor, CallsOnceOnTheNextTurnWithTheHostingWindow) {
  QWidget window;
  auto *inner = new QWidget(&window);
  window.show();
  int calls = 0;
  QWidget *seen = nullptr;
  WindowAccessor::attach(inner, [&](QWidget *host) {
    ++calls;
    seen = host;
  });
  EXPECT_EQ(calls, 0); // not before the turn
  QCoreApplication::processEvents();
  // The second pass would expose a repeated call.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, &window);
}

TEST(WindowAccessor, CallsNothingWhenTheWidgetIsGoneOrNotInAWindowYet) {
  int calls = 0;
  auto *gone = new QWidget;
  gone->show();
  WindowAccessor::attach(gone, [&](QWidget *) { ++calls; });
  // Deleted before events run, while the callback is still due.
  delete gone;
  QWidget hidden; // never shown: no window made yet
  WindowAccessor::attach(&hidden, [&](QWidget *) { ++calls; });
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace vantorell
