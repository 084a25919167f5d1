#include "views/files/TypeAhead.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "task/Observable.h"

namespace vantorell {

namespace {

// Whether `name`, lower-cased, starts with `typed` (already lower-case).
// Plain ASCII is compared in place; a name with anything else in its first
// characters is lower-cased as a whole text. Lower-casing maps each character
// on its own and never shortens a text, so the name's first units decide; one
// more keeps a surrogate pair whole.
bool startsWithTyped(const QString &name, const QString &typed) {
  const qsizetype length = typed.size();
  for (qsizetype k = 0; k < length; ++k) {
    if (k >= name.size())
      return false;
    const char16_t unit = name.at(k).unicode();
    if (unit >= 0x80)
      return QStringView(name).left(length + 1).toString().toLower().startsWith(typed);
    const char16_t lower = unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    if (lower != typed.at(k).unicode())
      return false;
  }
  return true;
}

// Whether the name's shown form, where it differs from the name, starts
// with `typed`.
bool startsWithShown(const QString &name, const QString &typed) {
  const QString shown = ShownText::visible(name);
  return shown != name && startsWithTyped(shown, typed);
}

} // namespace

TypeAhead &TypeAhead::shared() {
  static TypeAhead prefix;
  return prefix;
}

void TypeAhead::type(const QString &characters, BrowserModel &model) {
  const std::shared_ptr<const std::vector<Entry>> shown = model.rows().snapshot();
  type(characters, model, *shown);
}

void TypeAhead::type(const QString &characters, BrowserModel &model, const std::vector<Entry> &shown) {
  if (const std::optional<Entry> found = match(characters, shown))
    model.selection().setIds({found->id()});
}

std::optional<Entry> TypeAhead::match(const QString &characters, const std::vector<Entry> &shown) {
  assertMainThread();
  if (!typing())
    m_typed.clear();
  m_last = Clock::shared().now();
  m_typed += characters.toLower();

  for (const Entry &entry : shown)
    if (startsWithTyped(entry.name, m_typed) || startsWithShown(entry.name, m_typed))
      return entry;
  return std::nullopt;
}

bool TypeAhead::typing() const {
  if (m_typed.isEmpty() || !m_last)
    return false;
  const Clock::Instant now = Clock::shared().now();
  // A clock that went back (another clock installed) counts as a pause too.
  return now - *m_last <= kPause && now >= *m_last;
}

} // namespace vantorell
