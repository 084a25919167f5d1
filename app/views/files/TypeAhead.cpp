#include "views/files/TypeAhead.h"

#include "model/Observable.h"
#include "model/browser/BrowserModel.h"

namespace vantorell {

TypeAhead &TypeAhead::shared() {
  static TypeAhead prefix;
  return prefix;
}

void TypeAhead::type(const QString &characters, BrowserModel &model) {
  type(characters, model, model.visibleEntries());
}

void TypeAhead::type(const QString &characters, BrowserModel &model, const std::vector<Entry> &shown) {
  assertMainThread();
  const Clock::Instant now = Clock::shared().now();
  // A clock that went back (another clock installed) counts as a pause too.
  if (m_last && (now - *m_last > kPause || now < *m_last))
    m_typed.clear();
  m_last = now;
  m_typed += characters.toLower();

  const qsizetype length = m_typed.size();
  for (const Entry &entry : shown) {
    // Lower-casing maps each character on its own and never shortens it, so
    // the name's first units decide; one more keeps a surrogate pair whole.
    if (QStringView(entry.name).left(length + 1).toString().toLower().startsWith(m_typed)) {
      model.setSelection({entry.id()});
      return;
    }
  }
}

} // namespace vantorell
