#pragma once
// The blocking-call executor. Every core call that can block on the phone or
// the disk runs through PhoneIO::run on the pool "vantorell.io" and is
// awaited by a task on the main thread:
//
//   auto page = co_await PhoneIO::run([device, path] { return device->listPage(path, 0, 200); });
//
// The closure runs exactly once on a pool thread and touches no model state;
// whatever it throws reaches the await unchanged (a PhoneError stays a
// PhoneError). The awaiting task always continues on the main thread, also
// when its cancel token was cancelled meanwhile: cancellation never stops a
// core call, callers check afterwards whether the result still applies.

#include "task/MainThread.h"

#include <qcoro/qcorotask.h>

#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vantorell {

namespace detail {

// Names the calling pool thread after its pool, once per thread.
void namePoolThread(const QThreadPool *pool);

// One blocking call: the closure, and its value or exception once it ran.
// It lives in the awaiting coroutine's frame, which stays put until the call
// resumes it on the main thread.
template <class R, class F> struct PoolCall {
  struct Nothing {};
  QThreadPool *pool;
  F fn;
  std::optional<std::conditional_t<std::is_void_v<R>, Nothing, R>> value;
  std::exception_ptr error;
};

// Awaiter over a PoolCall. It only points at the call: g++ 12 copies an
// awaiter before suspending on it, so the call must not live in it.
template <class R, class F> struct PoolCallAwaiter {
  PoolCall<R, F> *call;

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> awaiting) {
    PoolCall<R, F> *running = call;
    running->pool->start([running, awaiting] {
      namePoolThread(running->pool);
      try {
        if constexpr (std::is_void_v<R>)
          running->fn();
        else
          running->value.emplace(running->fn());
      } catch (...) {
        running->error = std::current_exception();
      }
      resumeOnMainThread(awaiting);
    });
  }

  R await_resume() const {
    if (call->error)
      std::rethrow_exception(call->error);
    if constexpr (!std::is_void_v<R>)
      return std::move(*call->value);
  }
};

} // namespace detail

class PhoneIO {
public:
  // The shared pool "vantorell.io". Its calls may block 20-30 s each (a phone
  // that does not answer), so it is sized for many waiting calls, not for the
  // processor count.
  static QThreadPool *pool();
  // One-thread pools that keep their own kind of work in order and out of the
  // way of the phone calls: thumbnails, media facts, file promises.
  static QThreadPool *thumbnailsPool();
  static QThreadPool *factsPool();
  static QThreadPool *promisesPool();

  // Runs `fn` on the shared pool; the result (or the exception) reaches the
  // awaiting task on the main thread. `fn` is copied (or, when it captures
  // nothing that needs destroying, moved) into the call.
  //
  // g++ 12 destroys a capturing lambda that is written inside a co_await
  // expression twice (a double free of whatever it captured). So a closure
  // that captures a shared pointer, a string or the like is named first:
  //
  //   auto list = [device, path] { return device->listPage(path, 0, 200); };
  //   auto page = co_await PhoneIO::run(list);
  //
  // Passing such a closure as a temporary does not compile.
  template <class F> static auto run(F &&fn) -> QCoro::Task<std::invoke_result_t<std::decay_t<F> &>> {
    return runOn(pool(), std::forward<F>(fn));
  }

  // The same on a pool of the caller's choice.
  template <class F>
  static auto runOn(QThreadPool *pool, F &&fn) -> QCoro::Task<std::invoke_result_t<std::decay_t<F> &>> {
    static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::decay_t<F>>,
                  "name a capturing closure before awaiting it: auto call = [...] { ... }; "
                  "co_await PhoneIO::run(call); (g++ 12 destroys a lambda written inside co_await twice)");
    return start<std::decay_t<F>>(pool, std::decay_t<F>(std::forward<F>(fn)));
  }

private:
  template <class F> static auto start(QThreadPool *pool, F fn) -> QCoro::Task<std::invoke_result_t<F &>> {
    using R = std::invoke_result_t<F &>;
    static_assert(!std::is_reference_v<R>, "a blocking call returns a value, not a reference");
    detail::PoolCall<R, F> call{pool, std::move(fn), std::nullopt, nullptr};
    if constexpr (std::is_void_v<R>)
      co_await detail::PoolCallAwaiter<R, F>{&call};
    else
      co_return co_await detail::PoolCallAwaiter<R, F>{&call};
  }
};

} // namespace vantorell
