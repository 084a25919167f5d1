#include "task/PhoneIO.h"

#include <QByteArray>

#include <pthread.h>

namespace vantorell {

namespace {

// Pools live for the whole process and are never destroyed: waiting for a
// call blocked on an unplugged phone must not hold up the exit.
QThreadPool *makePool(const char *name, int threads) {
  auto *pool = new QThreadPool;
  pool->setObjectName(QString::fromLatin1(name));
  pool->setMaxThreadCount(threads);
  return pool;
}

// Enough threads that a few phone calls stuck in 30 s timeouts never starve
// the listing, stat and search calls queued behind them.
constexpr int kIOThreads = 64;

} // namespace

namespace detail {

void namePoolThread(const QThreadPool *pool) {
  thread_local const QThreadPool *named = nullptr;
  if (named == pool)
    return;
  named = pool;
  // Linux keeps 15 bytes of a thread's name.
  const QByteArray name = pool->objectName().toUtf8().left(15);
  pthread_setname_np(pthread_self(), name.constData());
}

} // namespace detail

QThreadPool *PhoneIO::pool() {
  static QThreadPool *const pool = makePool("vantorell.io", kIOThreads);
  return pool;
}

QThreadPool *PhoneIO::thumbnailsPool() {
  static QThreadPool *const pool = makePool("vantorell.thumbnails", 1);
  return pool;
}

QThreadPool *PhoneIO::factsPool() {
  static QThreadPool *const pool = makePool("vantorell.facts", 1);
  return pool;
}

QThreadPool *PhoneIO::promisesPool() {
  static QThreadPool *const pool = makePool("vantorell.promises", 1);
  return pool;
}

} // namespace vantorell
