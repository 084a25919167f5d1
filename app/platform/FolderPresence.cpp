#include "platform/FolderPresence.h"

#include <QFileInfo>
#include <QSet>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vantorell {

namespace {

struct Question {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<bool> answer;
};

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
  const auto question = std::make_shared<Question>();
  std::thread([question, path] {
    const bool there = QFileInfo::exists(path);
    {
      const std::lock_guard lock(unansweredMutex);
      unanswered().remove(path);
    }
    const std::lock_guard lock(question->mutex);
    question->answer = there;
    question->answered.notify_all();
  }).detach();
  std::unique_lock lock(question->mutex);
  question->answered.wait_for(lock, wait, [&] { return question->answer.has_value(); });
  return question->answer;
}

} // namespace vantorell
