#pragma once
// Helpers for the observed values of the models: every model is a QObject on
// the main thread, each observed value a private member with a getter and a
// change signal.
//
//   setIfChanged(this, m_state, state, &PhoneCenter::stateChanged);
//
// The signal may take the new value or nothing.

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <type_traits>

namespace vantorell {

// True on the thread of the application object (or when there is none yet).
inline bool isMainThread() {
  const QCoreApplication *app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

// Model state is touched on the main thread only; a debug build stops here
// when a mutator runs anywhere else.
inline void assertMainThread() {
  Q_ASSERT_X(isMainThread(), "assertMainThread", "model state changed off the main thread");
}

namespace detail {

template <class Obj, class T, class Sig> void emitChange(Obj *object, const T &value, Sig signal) {
  if constexpr (std::is_invocable_v<Sig, Obj *, const T &>)
    std::invoke(signal, object, value);
  else
    std::invoke(signal, object);
}

} // namespace detail

// Assigns `value` and emits `signal` only when it differs from the old value
// by the value's equality. Answers whether it changed.
template <class Obj, class T, class Sig>
bool setIfChanged(Obj *object, T &member, const std::type_identity_t<T> &value, Sig signal) {
  assertMainThread();
  if (member == value)
    return false;
  member = value;
  detail::emitChange(object, member, signal);
  return true;
}

// Assigns `value` and emits `signal` on every set, for the values that tell
// their observers of each assignment.
template <class Obj, class T, class Sig>
void setAlways(Obj *object, T &member, const std::type_identity_t<T> &value, Sig signal) {
  assertMainThread();
  member = value;
  detail::emitChange(object, member, signal);
}

} // namespace vantorell
