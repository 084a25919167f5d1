/*
 * Asks on a worker thread whether a path exists, with a shared set of pending paths that keeps a
 * dead drive from being asked twice.
 */
#include "platform/FolderPresence.h"

#include "platform/WorkerAnswer.h"

#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace vantorell {

namespace {

// The paths whose drive hasn't answered yet.
std::mutex unansweredMutex;
QSet<QString> &unanswered() {
  static QSet<QString> paths;
  return paths;
}

} // namespace

std::optional<bool> folderThereWithin(const QString &path, std::chrono::milliseconds wait) {
  {
    const std::lock_guard lock(unansweredMutex);
    if (unanswered().contains(path))
      return std::nullopt;
    unanswered().insert(path);
  }
  // The path is marked before the worker starts and unmarked by the worker itself, without the
  // lock held during the disk call. The worker has its own copy of the path.
  return answerWithin<bool>(
      [path] {
        const bool there = QFileInfo::exists(path);
        const std::lock_guard lock(unansweredMutex);
        unanswered().remove(path);
        return there;
      },
      wait, nullptr, {});
}

} // namespace vantorell
