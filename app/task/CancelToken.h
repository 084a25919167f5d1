#pragma once
// Cancellation of our own: a shared flag with a signal. Superseded work (a
// folder load, a search, a poll) is cancelled by its token and checks it after
// every resume; sleeps end early when it fires. A core call in progress is
// never interrupted.

#include <QObject>

#include <atomic>
#include <memory>

namespace vantorell {

// Emits cancelled() once, on the thread that cancels the token. Receivers
// connect with a context object, so that a cancel from another thread reaches
// them on their own thread.
class CancelNotifier : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
Q_SIGNALS:
  void cancelled();
};

// Copies share one flag: cancelling any copy cancels them all.
class CancelToken {
public:
  // A fresh token that nothing has cancelled.
  CancelToken();

  // Sets the flag and emits the signal the first time; later calls do
  // nothing. Any thread.
  void cancel() const;
  // Any thread.
  bool isCancelled() const;

  // The object that emits cancelled().
  CancelNotifier *notifier() const;

  friend bool operator==(const CancelToken &a, const CancelToken &b) { return a.m_state == b.m_state; }

private:
  struct State {
    std::atomic<bool> cancelled{false};
    CancelNotifier notifier;
  };
  std::shared_ptr<State> m_state;
};

} // namespace vantorell
