#pragma once
// The update item of the application menu, placed after About: "Restart to
// Update…" while a release is ready, else "Check for Updates…". Always
// enabled, no shortcut; it follows the shared updater.

class QAction;
class QObject;

namespace vantorell {

class Updater;

class UpdateCommands {
public:
  UpdateCommands() = delete;

  // The item, owned by `parent`.
  static QAction *makeAction(QObject *parent);
  // The item for `updater` rather than the shared one.
  static QAction *makeAction(Updater *updater, QObject *parent);
};

} // namespace vantorell
