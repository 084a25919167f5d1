#pragma once
// A pool of one thread, made once and kept for the whole run: the work given
// to it runs in turn, in the order it was given.

#include <QString>
#include <QThreadPool>

namespace vantorell {

inline QThreadPool *makeSingleThreadPool(const QString &name) {
  auto *made = new QThreadPool;
  made->setObjectName(name);
  made->setMaxThreadCount(1);
  return made;
}

} // namespace vantorell
