#pragma once
// A question for a drive that may stop answering (a share whose server is
// gone), asked without holding the window: it runs on a worker thread of its
// own, and the window waits for it only a moment. An answer that comes later
// is handed to the main thread.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vantorell {

// Runs `question` on a worker thread and waits at most `wait` for its
// answer. Answers it when it came in time; otherwise none, and the answer,
// once it comes, goes to `late` on the main thread, while `context` is
// still there.
template <typename T>
std::optional<T> answerWithin(std::function<T()> question, std::chrono::milliseconds wait, QObject *context,
                              std::function<void(T)> late) {
  // The answer, handed over by whichever side comes second: the window takes
  // it when it came in time, else the worker sends it along.
  struct Exchange {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> answer;
    bool late = false;
  };
  const auto exchange = std::make_shared<Exchange>();
  QPointer<QObject> receiver(context);
  std::thread([exchange, question = std::move(question), receiver, late = std::move(late)] {
    T answer = question();
    std::unique_lock lock(exchange->mutex);
    if (!exchange->late) {
      exchange->answer = std::move(answer);
      exchange->ready.notify_one();
      return;
    }
    lock.unlock();
    if (QCoreApplication *application = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          application,
          [receiver, late, answer = std::move(answer)] {
            if (receiver && late)
              late(answer);
          },
          Qt::QueuedConnection);
  }).detach();

  std::unique_lock lock(exchange->mutex);
  if (exchange->ready.wait_for(lock, wait, [&] { return exchange->answer.has_value(); }))
    return std::move(exchange->answer);
  exchange->late = true;
  return std::nullopt;
}

// Runs `work` on a worker thread and waits at most `wait` for it; true when
// it finished in time (otherwise it finishes on its own, unwatched).
inline bool doneWithin(std::function<void()> work, std::chrono::milliseconds wait) {
  return answerWithin<bool>(
             [work = std::move(work)] {
               work();
               return true;
             },
             wait, nullptr, {})
      .has_value();
}

} // namespace vantorell
