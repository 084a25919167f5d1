/*
 * Runs the checks under an offscreen QApplication of its own, or under the application that
 * already exists.
 */
#include "shell/SelfTestEntry.h"

#include "selftest/SelfTest.h"

#include <QApplication>
#include <QByteArray>

#include <memory>

namespace vantorell {

bool SelfTestEntry::run() {
  std::unique_ptr<QApplication> application;
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "vantorell";
    static char *argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
  }
  SelfTest test;
  return test.run();
}

} // namespace vantorell
