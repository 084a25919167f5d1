#include "task/ReleaseLater.h"

#include "task/SingleThreadPool.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <utility>

namespace vantorell {

namespace {

QThreadPool *releasingPool() {
  static QThreadPool *const pool = makeSingleThreadPool(QStringLiteral("vantorell.release"));
  return pool;
}

} // namespace

void trimHeapOffMainThread() {
#if defined(__GLIBC__)
  releasingPool()->start([] { malloc_trim(0); });
#endif
}

void releaseOffMainThread(std::shared_ptr<const void> value) {
  if (!value)
    return;
  releasingPool()->start([held = std::move(value)]() mutable { held.reset(); });
}

} // namespace vantorell
