/*
 * Turns the opaque context of a core callback back into a closure and runs it. registerCall stores
 * a box in the shared registry and answers its token, trampoline looks that token up on each call,
 * and the release functions end the registration.
 */
#include "bridge/CallbackBox.h"

#include "bridge/CallbackRegistry.h"
#include "bridge/Utf8.h"

namespace vantorell {

CallbackBox::CallbackBox(Call call) : call(std::move(call)) {}

void *CallbackBox::registerCall(Call call) {
  return CallbackRegistry::shared().add(std::make_shared<CallbackBox>(std::move(call)));
}

void CallbackBox::trampoline(void *context, const char *json) noexcept {
  if (!context || !json)
    return;
  try {
    // Holding a shared pointer keeps the closure alive until it returns, even when another thread
    // removes the registration meanwhile.
    const std::shared_ptr<CallbackBox> box = CallbackRegistry::shared().find(context);
    if (!box || !box->call)
      return;
    box->call(validUtf8(json));
  } catch (...) {
    // Nothing may unwind into the core; the decoding closures report their
    // own failures.
  }
}

void CallbackBox::releaseLater(void *context) { CallbackRegistry::shared().removeLater(context); }

void CallbackBox::releaseNow(void *context) { CallbackRegistry::shared().remove(context); }

std::shared_ptr<CallbackBox> CallbackBox::find(const void *context) { return CallbackRegistry::shared().find(context); }

std::chrono::milliseconds CallbackBox::releaseDelay() { return CallbackRegistry::shared().delay(); }

void CallbackBox::setReleaseDelay(std::chrono::milliseconds delay) { CallbackRegistry::shared().setDelay(delay); }

} // namespace vantorell
