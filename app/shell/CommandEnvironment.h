#pragma once
// What the menu commands reach when they run: the active browser window's
// model (read afresh each time), the phone center, the thumbnail cache, the
// window opener, Settings and quitting. standard() gives the application's
// own; a test replaces what it needs and leaves the rest empty, which
// complete() fills from standard(). Main thread only.

#include <QString>

#include <functional>

namespace vantorell {

class BrowserModel;
class PhoneCenter;
class Thumbnails;

struct CommandEnvironment {
  // The model of the active browser window; null while another window (or
  // none) is active. The standard one asks WindowRegistry.
  std::function<BrowserModel *()> focused;
  // The phone center the rules and the whole-phone commands read.
  PhoneCenter *center = nullptr;
  std::function<Thumbnails &()> thumbnails;
  // Opens (or brings forward) the window "browser", "transfers" or "help".
  std::function<void(const QString &id)> openWindow;
  std::function<void()> openSettings;
  std::function<void()> quit;

  // WindowRegistry, PhoneCenter::shared(), Thumbnails::shared(),
  // WindowFactory and AppController::requestQuit.
  static CommandEnvironment standard();
  // This environment with every empty member taken from standard().
  CommandEnvironment complete() const;
};

} // namespace vantorell
