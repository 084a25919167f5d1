// The one registry of windows: the models in the order their windows
// appeared (the front model is the first still alive), the browser windows
// by activation, the start hook of the first model, and the clean-up sheet
// on screen.
#include "shell/WindowRegistry.h"

#include "model/backup/BackupCleanup.h"
#include "model/browser/BrowserModelSupport.h"
#include "views/backup/BackupCleanupSheet.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace vantorell;

namespace {

TEST(WindowRegistry, TheFrontModelIsTheFirstEnteredStillAlive) {
  WindowRegistry &registry = WindowRegistry::shared();
  auto first = std::make_unique<QObject>();
  auto second = std::make_unique<QObject>();
  auto third = std::make_unique<QObject>();
  registry.addModel(first.get());
  registry.addModel(second.get());
  registry.addModel(third.get());
  registry.addModel(second.get());
  EXPECT_EQ(registry.frontModel<QObject>(), first.get());

  second.reset();
  EXPECT_EQ(registry.frontModel<QObject>(), first.get());
  first.reset();
  EXPECT_EQ(registry.frontModel<QObject>(), third.get());
  third.reset();
  EXPECT_EQ(registry.frontModel<QObject>(), nullptr);
  EXPECT_GE(registry.models().size(), 4) << "entries stay when their models are gone";
}

class WindowRegistryTest : public vantorell::testing::BrowserModelTest {};

TEST_F(WindowRegistryTest, BrowserWindowsGoMostRecentlyActiveFirstAndTheFrontOneIsOnScreen) {
  WindowRegistry &registry = WindowRegistry::shared();
  openWindow();
  auto older = std::make_unique<QWidget>();
  auto newer = std::make_unique<QWidget>();
  auto olderModel = std::make_unique<BrowserModel>(*center);
  auto newerModel = std::make_unique<BrowserModel>(*center);
  BrowserModel *asOlder = olderModel.get();
  BrowserModel *asNewer = newerModel.get();
  older->show();
  newer->show();
  registry.addBrowser(older.get(), asOlder);
  registry.addBrowser(newer.get(), asNewer);

  auto order = [&] {
    QList<QWidget *> windows;
    for (const WindowRegistry::Window &window : registry.browserWindows())
      windows << window.window.data();
    return windows;
  };
  // The one that appeared last counts as the most recently active.
  EXPECT_EQ(order(), (QList<QWidget *>{newer.get(), older.get()}));
  EXPECT_EQ(registry.frontVisible().window, newer.get());
  EXPECT_EQ(registry.frontVisible().model, asNewer);

  registry.activated(older.get());
  EXPECT_EQ(order(), (QList<QWidget *>{older.get(), newer.get()}));
  EXPECT_EQ(registry.frontVisible().window, older.get());

  // Hidden or minimised windows are passed over; none is left without one.
  older->hide();
  EXPECT_EQ(registry.frontVisible().window, newer.get());
  newer->showMinimized();
  EXPECT_EQ(registry.frontVisible().window, nullptr);

  // A window that appears again is entered once, as the most recent; gone
  // windows and windows whose model is gone drop out.
  older->show();
  registry.addBrowser(older.get(), asOlder);
  EXPECT_EQ(order(), (QList<QWidget *>{older.get(), newer.get()}));
  newerModel.reset();
  EXPECT_EQ(order(), (QList<QWidget *>{older.get()}));
  older.reset();
  EXPECT_TRUE(order().isEmpty());
}

TEST(WindowRegistry, WindowsAreListedInTheOrderEnteredThenTheOthers) {
  WindowRegistry &registry = WindowRegistry::shared();
  for (QWidget *window : QApplication::topLevelWidgets())
    window->hide();
  auto made = std::make_unique<QWidget>();
  auto shown = std::make_unique<QWidget>();
  auto never = std::make_unique<QWidget>();
  registry.add(made.get());
  shown->show(); // entered when first shown
  made->show();
  registry.add(made.get());
  const QList<QWidget *> windows = registry.windows();
  const qsizetype madeAt = windows.indexOf(made.get());
  const qsizetype shownAt = windows.indexOf(shown.get());
  const qsizetype neverAt = windows.indexOf(never.get());
  ASSERT_GE(madeAt, 0);
  EXPECT_LT(madeAt, shownAt);
  EXPECT_LT(shownAt, neverAt) << "a window never entered still follows";
  EXPECT_EQ(windows.count(made.get()), 1);
}

// The clean-up sheet's model is known while the sheet is on screen, and
// entered anew each time it comes back.
TEST(WindowRegistry, KnowsTheCleanupSheetOnScreen) {
  WindowRegistry &registry = WindowRegistry::shared();
  QList<BackupCleanup *> entered;
  const QMetaObject::Connection watch =
      QObject::connect(&registry, &WindowRegistry::cleanupEntered, [&](BackupCleanup *model) { entered << model; });
  auto sheet = std::make_unique<BackupCleanupSheet>(nullptr, nullptr);
  EXPECT_EQ(registry.cleanup(), nullptr) << "not before it is shown";
  sheet->show();
  EXPECT_EQ(registry.cleanup(), sheet->cleanup());
  sheet->hide();
  EXPECT_EQ(registry.cleanup(), nullptr);
  sheet->show();
  EXPECT_EQ(registry.cleanup(), sheet->cleanup());
  EXPECT_EQ(entered, (QList<BackupCleanup *>{sheet->cleanup(), sheet->cleanup()}));

  // Another model leaving changes nothing; a sheet that goes takes its model.
  BackupCleanup other(nullptr);
  registry.leaveCleanup(&other);
  EXPECT_EQ(registry.cleanup(), sheet->cleanup());
  sheet.reset();
  EXPECT_EQ(registry.cleanup(), nullptr);
  QObject::disconnect(watch);
}

} // namespace
