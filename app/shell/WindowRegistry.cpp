/*
 * Keeps weak records of windows, browser models and the clean-up on screen, fed by explicit calls
 * and by an event filter on the application. Recency comes from a counter: addBrowser() and
 * activated() stamp a record with its next value, and browserWindows() sorts by that stamp. As the
 * records are QPointers, readers skip or answer null for whatever has been destroyed.
 */
#include "shell/WindowRegistry.h"

#include "model/backup/BackupCleanup.h"
#include "model/browser/BrowserModel.h"
#include "task/Observable.h"
#include "views/backup/BackupCleanupSheet.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>

namespace vantorell {

WindowRegistry &WindowRegistry::shared() {
  // Never deleted, so the registry is not torn down during static destruction, after the
  // application object may be gone.
  static WindowRegistry *registry = new WindowRegistry;
  return *registry;
}

WindowRegistry::WindowRegistry() {
  if (QCoreApplication *app = QCoreApplication::instance())
    app->installEventFilter(this);
  // Windows made before the registry was asked for, in no particular order.
  for (QWidget *window : QApplication::topLevelWidgets())
    if (window->isVisible()) {
      add(window);
      // Set without cleanupEntered, since nobody can be connected while the constructor runs.
      if (auto *sheet = qobject_cast<BackupCleanupSheet *>(window))
        m_cleanup = sheet->cleanup();
    }
}

void WindowRegistry::add(QWidget *window) {
  if (!window || !window->isWindow())
    return;
  // A known window keeps its first place: with A and B entered, showing A again leaves A, B.
  for (const QPointer<QWidget> &known : std::as_const(m_windows))
    if (known == window)
      return;
  m_windows.removeIf([](const QPointer<QWidget> &known) { return known.isNull(); });
  m_windows.append(window);
}

QList<QWidget *> WindowRegistry::windows() {
  QList<QWidget *> all;
  for (const QPointer<QWidget> &window : std::as_const(m_windows))
    if (window && window->isWindow())
      all.append(window);
  for (QWidget *window : QApplication::topLevelWidgets())
    if (!all.contains(window))
      all.append(window);
  return all;
}

bool WindowRegistry::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()) {
    // The isWidgetType() test above makes this static cast valid.
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->isWindow()) {
      auto *sheet = qobject_cast<BackupCleanupSheet *>(widget);
      if (type == QEvent::Show)
        add(widget);
      if (sheet && type == QEvent::Show)
        enterCleanup(sheet->cleanup());
      else if (sheet)
        leaveCleanup(sheet->cleanup());
    }
  }
  // Answering false lets the event go on to its receiver; the filter merely watches.
  return false;
}

BackupCleanup *WindowRegistry::cleanup() const { return m_cleanup.data(); }

void WindowRegistry::enterCleanup(BackupCleanup *cleanup) {
  if (!cleanup || m_cleanup == cleanup)
    return;
  // Stored before the signal, so a receiver that calls cleanup() already reads the new model.
  m_cleanup = cleanup;
  Q_EMIT cleanupEntered(cleanup);
}

void WindowRegistry::leaveCleanup(BackupCleanup *cleanup) {
  // If sheet B is shown before sheet A hides, A's late hide must not clear B's model.
  if (cleanup && m_cleanup == cleanup)
    m_cleanup = nullptr;
}

void WindowRegistry::addBrowser(QWidget *window, BrowserModel *model) {
  // Drops dead records and an earlier one of the same window, so a window has at most one record.
  m_browsers.removeIf([&](const Record &record) { return !record.window.window || record.window.window == window; });
  m_browsers.append({{window, model}, ++m_clock});
}

void WindowRegistry::activated(QWidget *window) {
  for (Record &record : m_browsers)
    if (record.window.window == window)
      record.stamp = ++m_clock;
}

BrowserModel *WindowRegistry::active() const {
  const QWidget *active = QApplication::activeWindow();
  if (!active)
    return nullptr;
  // Asks Qt for the active window rather than trusting the stamps, so an active dialog or help
  // window gives null.
  for (const Record &record : m_browsers)
    if (record.window.window == active)
      return record.window.model.data();
  return nullptr;
}

QList<WindowRegistry::Window> WindowRegistry::browserWindows() const {
  QList<Record> records;
  for (const Record &record : m_browsers)
    if (record.window.window && record.window.model)
      records.append(record);
  // Highest stamp first: records stamped 1, 4, 2 come out as 4, 2, 1.
  std::stable_sort(records.begin(), records.end(), [](const Record &a, const Record &b) { return a.stamp > b.stamp; });
  QList<Window> windows;
  for (const Record &record : records)
    windows.append(record.window);
  return windows;
}

WindowRegistry::Window WindowRegistry::frontVisible() const {
  for (const Window &window : browserWindows())
    if (window.window->isVisible() && !window.window->isMinimized())
      return window;
  return {};
}

void WindowRegistry::addModelObject(QObject *model) {
  assertMainThread();
  // Dead entries stay in the list, so its size passes through 1 a single time; a handler set after
  // that is not called.
  m_models.append(QPointer<QObject>(model));
  // The first window of the process starts the script, if there is one.
  if (m_models.size() == 1 && m_firstModel)
    m_firstModel();
}

QObject *WindowRegistry::frontModelObject() const {
  for (const QPointer<QObject> &model : m_models)
    if (model)
      return model.data();
  return nullptr;
}

} // namespace vantorell
