#pragma once

#include <QAction>

#include <functional>

namespace vantorell {

// A menu item that runs its own closure when chosen. The menu that parents it
// keeps the closure (and what it captured) alive as long as the menu lives.
class ClosureMenuItem final : public QAction {
  Q_OBJECT
public:
  ClosureMenuItem(const QString &title, std::function<void()> action, QObject *parent);

  // Runs the closure, as choosing the item does.
  void run();

private:
  std::function<void()> m_handler;
};

} // namespace vantorell
