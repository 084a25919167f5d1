/*
 * Forwards window identifiers to one shared, replaceable callback.
 */
#include "views/design/WindowOpener.h"

namespace vantorell {

WindowOpener &WindowOpener::shared() {
  static WindowOpener opener;
  return opener;
}

bool WindowOpener::open(const QString &id) const {
  if (!m_openById)
    return false;
  m_openById(id);
  // Says that the callback ran, not that a window opened.
  return true;
}

} // namespace vantorell
