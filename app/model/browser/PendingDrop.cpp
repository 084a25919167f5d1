/*
 * Keeps the waiting batch in a function-local static, made on first use.
 */
#include "model/browser/PendingDrop.h"

#include "task/Observable.h"

namespace vantorell {

namespace {
QList<QUrl> &pendingDropStore() {
  static QList<QUrl> urls;
  return urls;
}
} // namespace

const QList<QUrl> &PendingDrop::urls() { return pendingDropStore(); }

void PendingDrop::setUrls(const QList<QUrl> &urls) {
  assertMainThread();
  pendingDropStore() = urls;
}

QList<QUrl> PendingDrop::take() {
  assertMainThread();
  QList<QUrl> taken;
  // Swapping with an empty list leaves the store empty, so a second take answers no files.
  taken.swap(pendingDropStore());
  return taken;
}

} // namespace vantorell
