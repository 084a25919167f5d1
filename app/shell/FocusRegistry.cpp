/*
 * Orders browser windows by a counter: add() and activated() stamp a window with the next m_clock
 * value, and windows() sorts by stamp, highest first. active() ignores the stamps and asks Qt
 * which window is active. Records hold QPointers, so a destroyed window reads as null and is
 * skipped until the next add() removes its record.
 */
#include "shell/FocusRegistry.h"

#include "model/browser/BrowserModel.h"

#include <QApplication>

#include <algorithm>

namespace vantorell {

FocusRegistry &FocusRegistry::shared() {
  static FocusRegistry registry;
  return registry;
}

void FocusRegistry::add(QWidget *window, BrowserModel *model) {
  // Also drops this window's earlier record, so adding a window twice leaves one record, with the
  // newer model.
  m_records.removeIf([&](const Record &record) { return !record.window.window || record.window.window == window; });
  m_records.append({{window, model}, ++m_clock});
}

void FocusRegistry::activated(QWidget *window) {
  // A window that was not added matches no record and changes nothing.
  for (Record &record : m_records)
    if (record.window.window == window)
      record.stamp = ++m_clock;
}

BrowserModel *FocusRegistry::active() const {
  const QWidget *active = QApplication::activeWindow();
  if (!active)
    return nullptr;
  for (const Record &record : m_records)
    if (record.window.window == active)
      return record.window.model.data();
  return nullptr;
}

QList<FocusRegistry::Window> FocusRegistry::windows() const {
  QList<Record> records;
  for (const Record &record : m_records)
    if (record.window.window && record.window.model)
      records.append(record);
  std::stable_sort(records.begin(), records.end(),
                   [](const Record &a, const Record &b) { return a.stamp > b.stamp; });
  QList<Window> windows;
  for (const Record &record : records)
    windows.append(record.window);
  return windows;
}

FocusRegistry::Window FocusRegistry::frontVisible() const {
  for (const Window &window : windows())
    if (window.window->isVisible() && !window.window->isMinimized())
      return window;
  return {};
}

} // namespace vantorell
