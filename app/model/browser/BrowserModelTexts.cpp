// Sorting, month groups and the texts that describe the window.

#include "model/browser/BrowserModel.h"

#include "model/ConnectedPhone.h"
#include "model/ImportRecord.h"
#include "model/Observable.h"
#include "model/PhoneCenter.h"
#include "model/browser/LocaleDates.h"
#include "views/design/Formatting.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDate>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <numeric>

namespace vantorell {

namespace {

// Plain string order: code points of the composed forms. UTF-16 code units
// order the same except that surrogates (above U+FFFF) must come after
// U+E000...U+FFFF.
int compareCodePointsForOrder(const QString &a, const QString &b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t x = a.at(i).unicode();
    char16_t y = b.at(i).unicode();
    if (x == y)
      continue;
    if (x >= 0xD800 && y >= 0xD800) {
      // Lift surrogates above the rest of the upper range.
      x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
      y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
    }
    return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The C and POSIX locales collate by code point, which would ignore both the
// letter case and the numeric mode; names then follow the root order.
QLocale nameOrderLocale() {
  const QLocale locale;
  return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

QString composedForOrder(const QString &text) { return text.normalized(QString::NormalizationForm_C); }

const QString kBrowserMiddleDot = QStringLiteral(" \u00B7 ");
const QString kBrowserPathSeparator = QStringLiteral(" \u203A ");

} // namespace

std::vector<Entry> BrowserModel::sorted(std::vector<Entry> entries, SortKey by, bool ascending) {
  const size_t n = entries.size();
  if (n < 2)
    return entries;
  // Sort keys are made once per entry, not once per comparison.
  std::vector<QCollatorSortKey> nameKeys;
  std::vector<QString> plainKeys;
  std::vector<QString> kindKeys;
  switch (by) {
  case SortKey::name: {
    QCollator collator{nameOrderLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    nameKeys.reserve(n);
    for (const Entry &entry : entries)
      nameKeys.push_back(collator.sortKey(entry.name));
    break;
  }
  case SortKey::modified:
  case SortKey::size:
    plainKeys.reserve(n);
    for (const Entry &entry : entries)
      plainKeys.push_back(composedForOrder(entry.name));
    break;
  case SortKey::kind:
    plainKeys.reserve(n);
    kindKeys.reserve(n);
    for (const Entry &entry : entries) {
      plainKeys.push_back(composedForOrder(entry.name.toLower()));
      kindKeys.push_back(composedForOrder(entry.kind));
    }
    break;
  }

  // Whether a comes before b in ascending order.
  const auto before = [&](size_t a, size_t b) -> bool {
    switch (by) {
    case SortKey::name: return nameKeys[a].compare(nameKeys[b]) < 0;
    case SortKey::modified: {
      const std::int64_t ta = entries[a].modified.value_or(0);
      const std::int64_t tb = entries[b].modified.value_or(0);
      if (ta != tb)
        return ta < tb;
      return compareCodePointsForOrder(plainKeys[a], plainKeys[b]) < 0;
    }
    case SortKey::size:
      if (entries[a].size != entries[b].size)
        return entries[a].size < entries[b].size;
      return compareCodePointsForOrder(plainKeys[a], plainKeys[b]) < 0;
    case SortKey::kind: {
      const int kinds = compareCodePointsForOrder(kindKeys[a], kindKeys[b]);
      if (kinds != 0)
        return kinds < 0;
      return compareCodePointsForOrder(plainKeys[a], plainKeys[b]) < 0;
    }
    }
    return false;
  };

  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (entries[a].isFolder != entries[b].isFolder)
      return entries[a].isFolder;
    return ascending ? before(a, b) : before(b, a);
  });
  std::vector<Entry> result;
  result.reserve(n);
  for (size_t index : order)
    result.push_back(std::move(entries[index]));
  return result;
}

std::vector<EntryGroup> BrowserModel::months(const std::vector<Entry> &entries, const QSet<QString> &collapsed) {
  const QString undated = QStringLiteral("undated");
  std::vector<EntryGroup> groups;
  std::vector<std::int64_t> firstDates;
  QHash<QString, size_t> byKey;
  // The local month last found, as the span of times it holds: sorted photos
  // come month by month, so most need no conversion of their own.
  std::int64_t monthFrom = 1;
  std::int64_t monthTo = 0;
  QString monthKey;
  for (const Entry &entry : entries) {
    const QString *key = &undated;
    if (entry.modified) {
      const std::int64_t at = *entry.modified;
      if (at < monthFrom || at >= monthTo) {
        const QDate date = QDateTime::fromSecsSinceEpoch(at).date();
        const QDate first(date.year(), date.month(), 1);
        monthFrom = first.startOfDay().toSecsSinceEpoch();
        monthTo = first.addMonths(1).startOfDay().toSecsSinceEpoch();
        monthKey = QString::asprintf("%04d-%02d", date.year(), date.month());
        // Should a zone's odd day leave the time outside its own month's span,
        // the next time is converted afresh.
        if (at < monthFrom || at >= monthTo)
          monthFrom = 1, monthTo = 0;
      }
      key = &monthKey;
    }
    auto found = byKey.constFind(*key);
    if (found == byKey.constEnd()) {
      found = byKey.insert(*key, groups.size());
      groups.push_back(EntryGroup{*key, QString(), {}, collapsed.contains(*key)});
      firstDates.push_back(entry.modified.value_or(0));
    }
    groups[*found].entries.push_back(entry);
  }

  const LocaleDates monthFormat(QStringLiteral("MMMMyyyy"));
  for (size_t i = 0; i < groups.size(); ++i) {
    EntryGroup &group = groups[i];
    qint64 photos = 0;
    qint64 videos = 0;
    for (const Entry &entry : group.entries) {
      if (entry.kind == QStringLiteral("image"))
        ++photos;
      else if (entry.kind == QStringLiteral("video"))
        ++videos;
    }
    QStringList parts{group.id == undated ? QStringLiteral("No date") : monthFormat.format(firstDates[i])};
    if (photos > 0)
      parts << countPhrase(photos, QStringLiteral("photo"));
    if (videos > 0)
      parts << countPhrase(videos, QStringLiteral("video"));
    group.title = parts.join(kBrowserMiddleDot);
  }
  return groups;
}

std::optional<std::vector<EntryGroup>> BrowserModel::groups() const {
  if (!m_location || !m_location->is(Shortcut::photos))
    return std::nullopt;
  return months(visible(), m_collapsedGroups);
}

void BrowserModel::toggleGroup(const QString &id, bool all) {
  assertMainThread();
  if (!all) {
    QSet<QString> ids = m_collapsedGroups;
    if (!ids.remove(id))
      ids.insert(id);
    setCollapsedGroups(ids);
    return;
  }
  if (m_collapsedGroups.contains(id))
    setCollapsedGroups({});
  else
    setAllGroups(true);
}

void BrowserModel::setAllGroups(bool collapsed) {
  assertMainThread();
  QSet<QString> ids;
  if (collapsed)
    if (const std::optional<std::vector<EntryGroup>> current = groups())
      for (const EntryGroup &group : *current)
        ids.insert(group.id);
  setCollapsedGroups(ids);
}

QString BrowserModel::locationTitle() const {
  if (!m_location)
    return QString();
  if (const std::optional<Shortcut> shortcut = m_location->shortcutCase())
    return title(*shortcut);
  if (m_location->isRoot())
    return storageName(m_location->storage());
  const QStringList parts = m_location->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts.isEmpty() ? storageName(m_location->storage()) : parts.last();
}

QString BrowserModel::subtitle() const {
  if (!m_location)
    return QString();
  if (const std::optional<Shortcut> shortcut = m_location->shortcutCase())
    return title(*shortcut);
  QStringList parts{storageName(m_location->storage())};
  parts << m_location->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts.join(kBrowserPathSeparator);
}

QString BrowserModel::countLine() const {
  if (!m_location || !m_location->is(Shortcut::photos))
    return countPhrase(static_cast<qint64>(shownEntries().size()), QStringLiteral("item"));
  QString line = countPhrase(static_cast<qint64>(m_entries.size()), QStringLiteral("photo and video"))
                     .replace(QStringLiteral("photo and videos"), QStringLiteral("photos and videos"));
  if (!m_newKeys.isEmpty()) {
    line += kBrowserMiddleDot + QLocale().toString(static_cast<qint64>(m_newKeys.size())) + QStringLiteral(" new");
    if (const std::optional<QDateTime> last = ImportRecord::lastImport())
      line += QStringLiteral(" since ") + LocaleDates::text(QStringLiteral("dMMM"), *last);
  }
  return line;
}

QString BrowserModel::statusLeft() const {
  if (m_renameProblem)
    return *m_renameProblem;
  if (m_searchingWhole)
    return QStringLiteral("Searching ") + phoneName() + QStringLiteral("\u2026");
  if (isWholePhoneSearch()) {
    const auto count = static_cast<qint64>(m_wholeResults.size());
    QString text = countPhrase(count, QStringLiteral("result")) + QStringLiteral(" on ") + phoneName();
    if (count >= kSearchLimit)
      text += QStringLiteral(" (the first 500)");
    return text;
  }
  if (m_showReading)
    return QStringLiteral("Reading\u2026");
  if (m_status)
    return *m_status;
  const std::vector<Entry> shown = shownEntries();
  const QString items = countPhrase(static_cast<qint64>(shown.size()), QStringLiteral("item"));
  if (m_selection.isEmpty())
    return items;
  qint64 selected = 0;
  qint64 bytes = 0;
  for (const Entry &entry : shown)
    if (m_selection.contains(entry.id())) {
      ++selected;
      bytes += entry.size;
    }
  if (selected == 0)
    return items;
  return QLocale().toString(selected) + QStringLiteral(" of ") + items + QStringLiteral(" selected") +
         kBrowserMiddleDot + byteString(bytes);
}

} // namespace vantorell
