// The application tests run headless inside one QApplication, with the
// shared notices and backup records the shell installs, and the keys of
// every menu and Return on the focused button.
#include "model/backup/BackupStore.h"
#include "model/notices/Toasts.h"
#include "model/notices/ToastsInterface.h"
#include "model/phone/BackupStoreInterface.h"
#include "platform/MountWatcher.h"
#include "views/design/FocusedButtonReturn.h"
#include "views/design/MenuKeys.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  vantorell::ToastsInterface::setShared(&vantorell::Toasts::shared());
  vantorell::BackupStoreInterface::setShared(&vantorell::BackupStore::records());
  vantorell::MenuKeys::install();
  vantorell::FocusedButtonReturn::install();
  // Tests say when the mounts change: a drive mounted by another test program
  // running beside this one (a FUSE drive) must not start their counts over.
  vantorell::MountWatcher::shared().setSystemHeard(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
