#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vantorell {

// The application side of one core callback registration: the closure that a
// device-list, device-event, job or log callback runs.
//
// The core never sees a box's address. Registering a box gives an opaque
// token that is never reused; the core passes it back as the callback's
// context and the trampoline looks it up in the process-wide registry. A box
// stays registered for the release delay after its registration ended, so a
// call that the core had already started still finds it; a call later than
// that finds nothing and returns, however late it comes.
//
// Free of Qt, so that its tests also run under ThreadSanitizer.
class CallbackBox {
public:
  using Call = std::function<void(const std::string &text)>;

  explicit CallbackBox(Call call);
  CallbackBox(const CallbackBox &) = delete;
  CallbackBox &operator=(const CallbackBox &) = delete;

  // Set once when the box is made. It runs on the core's calling thread and
  // must not call back into the core object that called it.
  const Call call;

  // Makes a box for `call`, registers it and answers the context to give
  // the core.
  static void *registerCall(Call call);

  // The one JSON callback of every registration: looks the context up, reads
  // the text as UTF-8 (ill-formed sequences become U+FFFD) and runs the box's
  // closure on the calling thread. A NULL context or text, or a context that
  // is no longer registered, calls nothing. Nothing the closure throws leaves
  // this function.
  static void trampoline(void *context, const char *json) noexcept;

  // Ends the registration of `context` after the release delay, on a thread
  // of the registry's own. Returns at once; NULL is ignored.
  static void releaseLater(void *context);

  // Ends the registration of `context` at once: for a registration the core
  // refused (or one whose calls the core has provably finished).
  static void releaseNow(void *context);

  // The box registered under `context`, if any.
  static std::shared_ptr<CallbackBox> find(const void *context);

  // The delay of releaseLater: 10 seconds; tests shorten it.
  static std::chrono::milliseconds releaseDelay();
  static void setReleaseDelay(std::chrono::milliseconds delay);
};

} // namespace vantorell
