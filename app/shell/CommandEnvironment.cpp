/*
 * Builds the environment of the menu commands by filling gaps: standard() is an empty environment
 * passed through complete(), so both share one list of defaults.
 */
#include "shell/CommandEnvironment.h"

#include "model/media/Thumbnails.h"
#include "model/phone/PhoneCenter.h"
#include "shell/AppController.h"
#include "shell/WindowFactory.h"
#include "shell/WindowRegistry.h"

namespace vantorell {

CommandEnvironment CommandEnvironment::standard() { return CommandEnvironment().complete(); }

// Works on a copy and keeps what is already set. The phone center is fetched here at once, while
// the function defaults look up their shared object at each call.
CommandEnvironment CommandEnvironment::complete() const {
  CommandEnvironment full = *this;
  // Only what is missing is asked for, so a test's environment never makes
  // the application's phone center.
  if (!full.focused)
    full.focused = [] { return WindowRegistry::shared().active(); };
  if (!full.center)
    full.center = &PhoneCenter::shared();
  if (!full.thumbnails)
    full.thumbnails = []() -> Thumbnails & { return Thumbnails::shared(); };
  if (!full.openWindow)
    full.openWindow = [](const QString &id) { WindowFactory::shared().open(id); };
  if (!full.openSettings)
    full.openSettings = [] { WindowFactory::shared().openSettings(); };
  if (!full.quit)
    full.quit = [] { AppController::shared().requestQuit(); };
  return full;
}

} // namespace vantorell
