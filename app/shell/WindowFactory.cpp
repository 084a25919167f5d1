/*
 * Makes the shell's windows, wires them to the menus and the registry, and follows them until they
 * are destroyed. A browser window is built afresh per request, while the other kinds go through
 * single(), which reuses the window held in their slot. Both paths end in track(), whose destroyed
 * connection leads to windowGone(), and that prunes the list and decides whether the last-closed
 * handler runs.
 */
#include "shell/WindowFactory.h"

#include "shell/CommandEnvironment.h"
#include "shell/ImportCommand.h"
#include "shell/MenuBuilder.h"
#include "shell/WindowRegistry.h"
#include "views/browser/BrowserContent.h"
#include "views/browser/BrowserWindow.h"
#include "views/help/HelpWindow.h"
#include "views/settings/SettingsWindow.h"
#include "views/transfers/BrowserToolbar.h"
#include "views/transfers/TransfersWindow.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorell {

WindowFactory &WindowFactory::shared() {
  static WindowFactory factory;
  return factory;
}

QWidget *WindowFactory::open(const QString &id) {
  if (id == QLatin1String("browser")) {
    auto *window = new BrowserWindow;
    // Must come before show(): the first showing is announced by a signal, and a connection made
    // afterwards would miss it.
    attachBrowser(window);
    track(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
  }
  if (id == QLatin1String("transfers"))
    return single(m_transfers, []() -> QWidget * {
      auto *window = new TransfersWindow;
      MenuBuilder::attach(window);
      return window;
    });
  if (id == QLatin1String("help"))
    return single(m_help, [] {
      auto *window = new HelpWindow;
      // Closing destroys the window instead of hiding it, which empties m_help and sets off
      // windowGone().
      window->setAttribute(Qt::WA_DeleteOnClose);
      MenuBuilder::attachKeys(window);
      return window;
    });
  return nullptr;
}

void WindowFactory::attachBrowser(BrowserWindow *window) {
  WindowRegistry::shared().add(window);
  QObject::connect(window, &BrowserWindow::firstShown, window,
                   [window] { WindowRegistry::shared().addBrowser(window, &window->model()); });
  QObject::connect(window, &BrowserWindow::activated, window, [window] { WindowRegistry::shared().activated(window); });
  QObject::connect(window->content(), &BrowserContent::firstAppeared, window,
                   [window] { WindowRegistry::shared().addModel(&window->model()); });
  // The application's menus, reading the phone from this window's center.
  CommandEnvironment environment;
  environment.center = &window->center();
  MenuBuilder::attach(window, environment);
  window->toolbarItems()->setImportCommand([](BrowserModel *model) { ImportCommand::run(model); });
}

QWidget *WindowFactory::openSettings() {
  return single(m_settings, [] {
    auto *window = new SettingsWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // No browser menus, which would do nothing here: the keys that act here.
    MenuBuilder::attachKeys(window);
    return window;
  });
}

QWidget *WindowFactory::single(QPointer<QWidget> &slot, const std::function<QWidget *()> &make) {
  // The slot is a QPointer and turns null when its window is destroyed, so the next request builds
  // a new one; a window that was merely hidden is shown again.
  if (!slot) {
    slot = make();
    track(slot);
  }
  slot->show();
  slot->raise();
  slot->activateWindow();
  return slot;
}

void WindowFactory::track(QWidget *window) {
  m_windows.append(window);
  QObject::connect(window, &QObject::destroyed, [this] {
    // Asked once the window is gone from the list of open windows.
    QTimer::singleShot(0, [this] { windowGone(); });
  });
}

// Skips entries whose window is destroyed but not yet pruned by windowGone(); hidden windows are
// still listed.
QList<QWidget *> WindowFactory::windows() const {
  QList<QWidget *> open;
  for (const auto &window : m_windows)
    if (window)
      open.append(window);
  return open;
}

void WindowFactory::windowGone() {
  m_windows.removeIf([](const QPointer<QWidget> &window) { return window.isNull(); });
  // No entry is null after the pruning, so the pointers can be followed. Hidden windows do not
  // count as open: with a hidden transfers window and no other left, the handler runs.
  for (const auto &window : m_windows)
    if (window->isVisible())
      return;
  if (m_lastClosed)
    m_lastClosed();
}

} // namespace vantorell
