/*
 * Routes an action's triggered signal to a stored closure.
 */
#include "views/files/ClosureMenuItem.h"

#include "views/design/PlainText.h"

namespace vantorell {

ClosureMenuItem::ClosureMenuItem(const QString &title, std::function<void()> action, QObject *parent)
    : QAction(plainActionText(title), parent), m_handler(std::move(action)) {
  connect(this, &QAction::triggered, this, &ClosureMenuItem::run);
}

void ClosureMenuItem::run() {
  // Calling an empty std::function would throw, so an item without a closure runs nothing here.
  if (m_handler)
    m_handler();
}

} // namespace vantorell
