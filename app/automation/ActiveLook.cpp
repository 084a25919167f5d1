/*
 * Makes windows draw in their active colours by rewriting their palettes, and undoes that from a
 * saved list. Switching on treats the visible windows at once, and an event filter on the
 * application catches those shown later; both ways end in the same apply step, which saves a
 * window's state before first changing it. Switching off empties the list and restores from it.
 * The flag, the list and the filter are shared by the whole process.
 */
#include "automation/ActiveLook.h"

#include "automation/AutomationWindows.h"
#include "views/design/WindowLook.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace vantorell {

namespace {

bool activeLookOn = false;

// A window's own palette before the look changed it; none when it only
// inherited the application's.
struct ActiveLookSaved {
  QPointer<QWidget> window;
  std::optional<QPalette> own;
};

QList<ActiveLookSaved> &activeLookSaved() {
  static QList<ActiveLookSaved> saved;
  return saved;
}

bool activeLookTakes(const QWidget *window) {
  const Qt::WindowType type = window->windowType();
  return window->isWindow() && type != Qt::Popup && type != Qt::Tool && type != Qt::ToolTip;
}

// The window's palette with its Inactive group a copy of its Active one.
void activeLookApply(QWidget *window) {
  if (!window || !activeLookTakes(window))
    return;
  QList<ActiveLookSaved> &saved = activeLookSaved();
  // Entries whose window has been deleted are dropped here, so the list does not fill up with dead
  // ones.
  saved.removeIf([](const ActiveLookSaved &entry) { return entry.window.isNull(); });
  bool known = false;
  for (const ActiveLookSaved &entry : std::as_const(saved))
    known = known || entry.window == window;
  // Saved once per window: refresh applies the look repeatedly, and a second save would take the
  // changed palette for the window's own.
  if (!known)
    saved.append({window, window->testAttribute(Qt::WA_SetPalette) ? std::optional(window->palette()) : std::nullopt});
  QPalette palette = window->palette();
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto colorRole = QPalette::ColorRole(role);
    if (palette.brush(QPalette::Inactive, colorRole) != palette.brush(QPalette::Active, colorRole))
      palette.setBrush(QPalette::Inactive, colorRole, palette.brush(QPalette::Active, colorRole));
  }
  window->setPalette(palette);
}

void activeLookRestore() {
  QList<ActiveLookSaved> saved;
  // The swap leaves the shared list empty before any palette changes, so the next switching on
  // saves afresh.
  saved.swap(activeLookSaved());
  for (const ActiveLookSaved &entry : std::as_const(saved)) {
    if (!entry.window)
      continue;
    // An empty palette hands the window back to the application's.
    entry.window->setPalette(entry.own.value_or(QPalette()));
    // With the attribute cleared, a later apply again sees a window without a palette of its own.
    if (!entry.own)
      entry.window->setAttribute(Qt::WA_SetPalette, false);
  }
}

void activeLookRepaint(QWidget *window) {
  window->update();
  for (QWidget *child : window->findChildren<QWidget *>())
    child->update();
}

// Gives windows shown while the look is on the look as well.
class ActiveLookWatcher : public QObject {
public:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (activeLookOn && event->type() == QEvent::Show && watched->isWidgetType()) {
      auto *widget = static_cast<QWidget *>(watched);
      if (widget->isWindow())
        activeLookApply(widget);
    }
    // False lets the event go on to its receiver.
    return false;
  }
};

void activeLookWatch() {
  static ActiveLookWatcher *watcher = nullptr;
  // Without an application object nothing is installed, and the next call of set tries again.
  if (watcher || !QCoreApplication::instance())
    return;
  watcher = new ActiveLookWatcher;
  QCoreApplication::instance()->installEventFilter(watcher);
}

} // namespace

bool ActiveLook::isOn() { return activeLookOn; }

void ActiveLook::set(bool on) {
  activeLookWatch();
  // Set before the work below: refresh does nothing while the flag is down, and the filter must
  // not apply the look again during a restore.
  activeLookOn = on;
  WindowLook::setForcedActive(on);
  if (!on) {
    activeLookRestore();
    for (QWidget *window : automation::windows())
      if (window->isVisible())
        activeLookRepaint(window);
    return;
  }
  for (QWidget *window : automation::windows())
    if (window->isVisible()) {
      activeLookApply(window);
      refresh(window);
    }
}

void ActiveLook::refresh(QWidget *window) {
  if (!activeLookOn || !window)
    return;
  if (QApplication::activeWindow() != window && activeLookTakes(window) && window->isVisible()) {
    window->raise();
    window->activateWindow();
  }
  activeLookApply(window);
  activeLookRepaint(window);
}

} // namespace vantorell
