#pragma once
// Opens the application's windows by identifier: "browser" always makes a new
// browser window; "transfers" and "help" are single windows, brought forward
// when already open; Settings is one non-modal window. It also tells when the
// last of its windows has closed. Main thread only.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace vantorell {

class BrowserWindow;

class WindowFactory {
public:
  static WindowFactory &shared();

  // Opens (or brings forward) the window `id`; answers it, or null for an
  // unknown identifier.
  QWidget *open(const QString &id);
  QWidget *openSettings();

  // What the shell gives a browser window it made (open() does it; a test
  // that makes its own window may too): the window enters WindowRegistry
  // (when made, when first shown, when activated, when its content
  // appeared), gets the menus reading the phone from the window's center,
  // and the toolbar's Import runs ImportCommand.
  static void attachBrowser(BrowserWindow *window);

  // The open windows it made, browser windows included.
  QList<QWidget *> windows() const;
  // Called once after the last window it made has closed.
  void setLastWindowClosed(std::function<void()> handler) { m_lastClosed = std::move(handler); }

private:
  QWidget *single(QPointer<QWidget> &slot, const std::function<QWidget *()> &make);
  void track(QWidget *window);
  void windowGone();

  QList<QPointer<QWidget>> m_windows;
  QPointer<QWidget> m_transfers;
  QPointer<QWidget> m_help;
  QPointer<QWidget> m_settings;
  std::function<void()> m_lastClosed;
};

} // namespace vantorell
