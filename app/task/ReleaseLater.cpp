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
  // Others hold it: letting go here frees nothing, and leaves the last
  // holder holding it alone now (a list kept for reuse asks so at once).
  if (value.use_count() > 1) {
    value.reset();
    return;
  }
  releasingPool()->start([held = std::move(value)]() mutable { held.reset(); });
}

} // namespace vantorell
