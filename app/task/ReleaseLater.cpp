#include "task/ReleaseLater.h"

#include <QThreadPool>

#include <utility>

namespace vantorell {

namespace {

QThreadPool *releasingPool() {
  static QThreadPool *const pool = [] {
    auto *made = new QThreadPool;
    made->setObjectName(QStringLiteral("vantorell.release"));
    made->setMaxThreadCount(1);
    return made;
  }();
  return pool;
}

} // namespace

void releaseOffMainThread(std::shared_ptr<const void> value) {
  if (!value)
    return;
  releasingPool()->start([held = std::move(value)]() mutable { held.reset(); });
}

} // namespace vantorell
