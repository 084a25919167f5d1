#include "model/browser/EntryOrder.h"
#include "platform/HugePages.h"
#include "task/SingleThreadPool.h"

#include "model/UnicodeText.h"
#include "model/browser/SpaceTrim.h"
#include "model/text/Formatting.h"
#include "model/text/LocaleDates.h"
#include "model/text/ShownText.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>

namespace vantorell {

namespace {

// Rows from this many on are copied by two threads: the copy of a big list
// is bound by memory (each entry's names are shared, counted where they lie)
// rather than by one processor.
constexpr size_t kCopyInTwoFrom = 50000;

QThreadPool *copyingPool() {
  static QThreadPool *const pool = makeSingleThreadPool(QStringLiteral("vantorell.order.copy"));
  return pool;
}

// Rows `from`...`to` of a list kept, landing from `at` on.
struct KeptRun {
  size_t from;
  size_t to;
  size_t at;
};

// Copies the rows kept of `arranged` into `into` (as long as the rows made),
// by runs: the first half of them on a helper thread when they are many.
void copyKept(const std::vector<Entry> &arranged, const std::vector<KeptRun> &runs, std::vector<Entry> &into) {
  size_t total = 0;
  for (const KeptRun &run : runs)
    total += run.to - run.from;
  // Copies the kept rows numbered `first`...`last` (counted over the runs).
  const auto copy = [&](size_t first, size_t last) {
    size_t counted = 0;
    for (const KeptRun &run : runs) {
      const size_t length = run.to - run.from;
      const size_t begin = std::max(first, counted);
      const size_t end = std::min(last, counted + length);
      if (begin < end)
        std::copy(arranged.begin() + static_cast<std::ptrdiff_t>(run.from + begin - counted),
                  arranged.begin() + static_cast<std::ptrdiff_t>(run.from + end - counted),
                  into.begin() + static_cast<std::ptrdiff_t>(run.at + begin - counted));
      counted += length;
      if (counted >= last)
        break;
    }
  };
  if (total < kCopyInTwoFrom)
    return copy(0, total);
  const size_t half = total / 2;
  QFuture<void> first = QtConcurrent::run(copyingPool(), [&] { copy(0, half); });
  copy(half, total);
  // Run here if the helper hasn't taken it yet.
  first.waitForFinished();
}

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

// The code point order of UTF-16 units as one monotone map: surrogates
// (above U+FFFF) after U+E000...U+FFFF; 0 stays below every unit of a name.
char16_t liftedForOrder(char16_t unit) {
  if (unit < 0xD800)
    return unit;
  return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

const QString kMiddleDot = QStringLiteral(" \u00B7 ");

} // namespace

std::vector<Entry> EntryOrder::sorted(std::vector<Entry> entries, SortKey by, bool ascending) {
  const size_t n = entries.size();
  if (n < 2)
    return entries;
  // What one comparison needs sits in one small record per entry, sorted in
  // place: comparing through indexes into the entries and their strings
  // missed the cache on nearly every step once a listing outgrew it, and
  // made big folders sort many times slower per entry than small ones. The
  // string keys are made once per entry and read only on a tie.
  struct OrderKey {
    std::int64_t primary = 0;         // time, size or the kind's rank
    std::array<char16_t, 8> prefix{}; // the plain key's first units, lifted; 0 past its end
    std::uint32_t index = 0;
    bool folder = false;
    bool unknown = false; // a file whose size the phone can't tell: last in both directions
  };
  std::vector<QCollatorSortKey> nameKeys;
  std::vector<QString> plainKeys;
  std::vector<OrderKey> keys(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i].index = static_cast<std::uint32_t>(i);
    keys[i].folder = entries[i].isFolder;
  }
  const auto fillPrefixes = [&] {
    for (OrderKey &key : keys) {
      const QString &plain = plainKeys[key.index];
      const qsizetype units = std::min<qsizetype>(plain.size(), qsizetype(key.prefix.size()));
      for (qsizetype k = 0; k < units; ++k)
        key.prefix[size_t(k)] = liftedForOrder(plain.at(k).unicode());
    }
  };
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
  case SortKey::size: {
    // Dates and sizes seldom tie: sort by them first, then by name only
    // within the runs that tie, whose name keys alone are made. Both sorts
    // are stable, so the order is the one a single sort by (folder, value,
    // name) gives.
    for (size_t i = 0; i < n; ++i) {
      keys[i].primary = by == SortKey::size ? entries[i].size : entries[i].modified.value_or(0);
      keys[i].unknown = by == SortKey::size && !entries[i].knownSize();
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const OrderKey &a, const OrderKey &b) {
      if (a.folder != b.folder)
        return a.folder;
      if (a.unknown != b.unknown)
        return b.unknown;
      return ascending ? a.primary < b.primary : b.primary < a.primary;
    });
    plainKeys.resize(n);
    const auto byName = [&](const OrderKey &a, const OrderKey &b) {
      if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
      return compareCodePointsForOrder(plainKeys[a.index], plainKeys[b.index]) < 0;
    };
    for (size_t from = 0; from < n;) {
      size_t to = from + 1;
      while (to < n && keys[to].folder == keys[from].folder && keys[to].unknown == keys[from].unknown &&
             keys[to].primary == keys[from].primary)
        ++to;
      if (to - from > 1) {
        for (size_t k = from; k < to; ++k) {
          OrderKey &key = keys[k];
          const QString &plain = plainKeys[key.index] = composed(entries[key.index].name);
          const qsizetype units = std::min<qsizetype>(plain.size(), qsizetype(key.prefix.size()));
          for (qsizetype u = 0; u < units; ++u)
            key.prefix[size_t(u)] = liftedForOrder(plain.at(u).unicode());
        }
        std::stable_sort(keys.begin() + std::ptrdiff_t(from), keys.begin() + std::ptrdiff_t(to),
                         [&](const OrderKey &a, const OrderKey &b) { return ascending ? byName(a, b) : byName(b, a); });
      }
      from = to;
    }
    std::vector<Entry> ordered;
    ordered.reserve(n);
    for (const OrderKey &key : keys)
      ordered.push_back(std::move(entries[key.index]));
    return ordered;
  }
  case SortKey::kind: {
    // A folder holds a handful of kinds: each gets its rank in the plain
    // order of the kinds' composed forms.
    std::vector<QString> kinds;
    QHash<QString, std::int64_t> rank;
    for (const Entry &entry : entries)
      if (!rank.contains(entry.kind)) {
        rank.insert(entry.kind, 0);
        kinds.push_back(entry.kind);
      }
    std::vector<QString> composedKinds;
    composedKinds.reserve(kinds.size());
    for (const QString &kind : kinds)
      composedKinds.push_back(composed(kind));
    std::vector<size_t> kindOrder(kinds.size());
    std::iota(kindOrder.begin(), kindOrder.end(), size_t{0});
    std::stable_sort(kindOrder.begin(), kindOrder.end(), [&](size_t a, size_t b) {
      return compareCodePointsForOrder(composedKinds[a], composedKinds[b]) < 0;
    });
    // Kinds that compose to the same text share a rank.
    std::int64_t next = 0;
    for (size_t k = 0; k < kindOrder.size(); ++k) {
      if (k > 0 && compareCodePointsForOrder(composedKinds[kindOrder[k - 1]], composedKinds[kindOrder[k]]) != 0)
        ++next;
      rank[kinds[kindOrder[k]]] = next;
    }
    plainKeys.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      plainKeys.push_back(composed(entries[i].name.toLower()));
      keys[i].primary = rank.value(entries[i].kind);
    }
    fillPrefixes();
    break;
  }
  }

  // Whether a comes before b in ascending order.
  const auto before = [&](const OrderKey &a, const OrderKey &b) -> bool {
    if (by == SortKey::name)
      return nameKeys[a.index].compare(nameKeys[b.index]) < 0;
    if (a.primary != b.primary)
      return a.primary < b.primary;
    if (a.prefix != b.prefix)
      return a.prefix < b.prefix;
    return compareCodePointsForOrder(plainKeys[a.index], plainKeys[b.index]) < 0;
  };
  std::stable_sort(keys.begin(), keys.end(), [&](const OrderKey &a, const OrderKey &b) {
    if (a.folder != b.folder)
      return a.folder;
    return ascending ? before(a, b) : before(b, a);
  });
  std::vector<Entry> result;
  result.reserve(n);
  for (const OrderKey &key : keys)
    result.push_back(std::move(entries[key.index]));
  return result;
}

std::vector<Entry> EntryOrder::mergedIn(const std::vector<Entry> &arranged, std::vector<Entry> more, SortKey by,
                                        bool ascending) {
  if (more.empty())
    return arranged;
  return placedIn(arranged, {}, std::move(more), by, ascending).entries;
}

EntryOrder::Placed EntryOrder::placedIn(const std::vector<Entry> &arranged, const std::vector<size_t> &dropped,
                                        std::vector<Entry> more, SortKey by, bool ascending, std::vector<Entry> into) {
  Placed placed;
  placed.entries = std::move(into);
  std::vector<Entry> tail = sorted(std::move(more), by, ascending);
  // The comparison sorted() makes, between two entries: negative when `a`
  // comes first in ascending order, 0 on a tie (which the listing's order
  // settles: `arranged` holds the earlier entries).
  QCollator collator{nameOrderLocale()};
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  QHash<QString, QString> composedKinds;
  const auto composedKind = [&](const QString &kind) -> const QString & {
    auto found = composedKinds.constFind(kind);
    if (found == composedKinds.constEnd())
      found = composedKinds.insert(kind, composed(kind));
    return *found;
  };
  const auto compare = [&](const Entry &a, const Entry &b) -> int {
    switch (by) {
    case SortKey::name: return collator.compare(a.name, b.name);
    case SortKey::modified:
    case SortKey::size: {
      const std::int64_t x = by == SortKey::size ? a.size : a.modified.value_or(0);
      const std::int64_t y = by == SortKey::size ? b.size : b.modified.value_or(0);
      if (x != y)
        return x < y ? -1 : 1;
      return compareCodePointsForOrder(composed(a.name), composed(b.name));
    }
    case SortKey::kind:
      if (const int kinds = compareCodePointsForOrder(composedKind(a.kind), composedKind(b.kind)))
        return kinds;
      return compareCodePointsForOrder(composed(a.name.toLower()), composed(b.name.toLower()));
    }
    return 0;
  };
  // The shown order of `a` against `b`: negative when `a` comes first.
  const auto order = [&](const Entry &a, const Entry &b) -> int {
    if (a.isFolder != b.isFolder)
      return a.isFolder ? -1 : 1;
    if (by == SortKey::size && a.knownSize().has_value() != b.knownSize().has_value())
      return a.knownSize().has_value() ? -1 : 1;
    const int sign = compare(a, b);
    return ascending ? sign : -sign;
  };
  for (size_t k = 1; k < tail.size(); ++k)
    placed.tied = placed.tied || order(tail[k - 1], tail[k]) == 0;
  const size_t n = arranged.size();
  const auto isDropped = [&](size_t row) { return std::binary_search(dropped.begin(), dropped.end(), row); };
  // Where each entry of the tail goes among `arranged`: before the row at
  // that position (after every row that orders the same).
  std::vector<size_t> before(tail.size(), n);
  size_t searchSteps = 1;
  while ((size_t{1} << searchSteps) < n + 1)
    ++searchSteps;
  if (tail.size() * searchSteps * 2 < n) {
    size_t low = 0;
    for (size_t k = 0; k < tail.size(); ++k) {
      // The tail is sorted: each place is at or after the one before.
      size_t from = low;
      size_t to = n;
      while (from < to) {
        const size_t mid = from + (to - from) / 2;
        if (order(tail[k], arranged[mid]) < 0)
          to = mid;
        else
          from = mid + 1;
      }
      before[k] = low = from;
      // The row kept just before it, if it orders the same: a tie.
      size_t kept = from;
      while (kept > 0 && isDropped(kept - 1))
        --kept;
      if (kept > 0 && order(tail[k], arranged[kept - 1]) == 0)
        placed.tied = true;
    }
  } else {
    size_t at = 0;
    for (size_t k = 0; k < tail.size(); ++k) {
      for (; at < n; ++at) {
        const int sign = order(tail[k], arranged[at]);
        if (sign == 0 && !isDropped(at))
          placed.tied = true;
        if (sign < 0)
          break;
      }
      before[k] = at;
    }
  }
  const size_t rows = n - dropped.size() + tail.size();
  if (placed.entries.capacity() < rows) {
    // Made afresh: with room for the rows the next changes add, so that
    // their rows may be written here too.
    placed.entries = std::vector<Entry>();
    placed.entries.reserve(rows + rows / 32);
    HugePages::prefer(placed.entries.data(), placed.entries.capacity() * sizeof(Entry));
  }
  // Where everything lands: the runs of rows kept, between the rows dropped
  // and the places of the tail, and each entry of the tail.
  std::vector<KeptRun> runs;
  placed.at.reserve(tail.size());
  auto drop = dropped.begin();
  size_t next = 0;
  size_t out = 0;
  for (size_t row = 0;;) {
    size_t event = n;
    if (next < tail.size())
      event = std::min(event, before[next]);
    if (drop != dropped.end())
      event = std::min(event, *drop);
    if (event > row) {
      runs.push_back(KeptRun{row, event, out});
      out += event - row;
      row = event;
    }
    while (next < tail.size() && before[next] == row)
      placed.at.push_back(out++), ++next;
    if (row == n)
      break;
    if (drop != dropped.end() && *drop == row)
      ++drop, ++row;
  }
  // Written over the entries the memory holds (a list no one holds any
  // more, or one made ready of empty entries), in place: its entries are let
  // go as the new ones are written, and only entries beyond them are made.
  placed.entries.resize(rows);
  copyKept(arranged, runs, placed.entries);
  for (size_t k = 0; k < tail.size(); ++k)
    placed.entries[placed.at[k]] = std::move(tail[k]);
  return placed;
}

bool EntryOrder::passes(const Entry &entry, const QString &query, PhotoFilter photoFilter, bool photos,
                        const QSet<QString> &newKeys) {
  bool passed = false;
  visitFiltered(
      {entry}, {}, query, false, photoFilter == PhotoFilter::new_,
      [&](const Entry &shown) { return isNewIn(shown, photos, newKeys); }, [&](const Entry &) { passed = true; });
  return passed;
}

std::vector<EntryGroup> EntryOrder::months(const std::vector<Entry> &entries, const QSet<QString> &collapsed) {
  const QString undated = QStringLiteral("undated");
  std::vector<EntryGroup> groups;
  std::vector<std::int64_t> firstDates;
  QHash<QString, size_t> byKey;
  // The local months met so far, each as the span of times it holds, by the
  // span's first second: a time is converted to a date (which reads the
  // zone each time) only when no month found before holds it, so a listing
  // in any order costs one conversion per month, not one per photo.
  struct MonthSpan {
    std::int64_t to;
    QString key;
  };
  std::map<std::int64_t, MonthSpan> monthSpans;
  QString oddKey;
  for (size_t position = 0; position < entries.size(); ++position) {
    const Entry &entry = entries[position];
    const QString *key = &undated;
    if (entry.modified) {
      const std::int64_t at = *entry.modified;
      auto span = monthSpans.upper_bound(at);
      if (span != monthSpans.begin() && at < std::prev(span)->second.to) {
        key = &std::prev(span)->second.key;
      } else {
        const QDate date = QDateTime::fromSecsSinceEpoch(at).date();
        const QDate first(date.year(), date.month(), 1);
        const std::int64_t monthFrom = first.startOfDay().toSecsSinceEpoch();
        const std::int64_t monthTo = first.addMonths(1).startOfDay().toSecsSinceEpoch();
        QString monthKey = QString::asprintf("%04d-%02d", date.year(), date.month());
        // Should a zone's odd day leave the time outside its own month's
        // span, the span is not kept: the next such time is converted afresh.
        if (at >= monthFrom && at < monthTo && monthFrom < monthTo) {
          key = &monthSpans.insert_or_assign(monthFrom, MonthSpan{monthTo, std::move(monthKey)}).first->second.key;
        } else {
          oddKey = std::move(monthKey);
          key = &oddKey;
        }
      }
    }
    auto found = byKey.constFind(*key);
    if (found == byKey.constEnd()) {
      found = byKey.insert(*key, groups.size());
      groups.push_back(EntryGroup{*key, QString(), {}, collapsed.contains(*key)});
      firstDates.push_back(entry.modified.value_or(0));
    }
    groups[*found].rows.push_back(static_cast<int>(position));
  }

  const LocaleDates monthFormat(QStringLiteral("MMMMyyyy"));
  for (size_t i = 0; i < groups.size(); ++i) {
    EntryGroup &group = groups[i];
    qint64 photos = 0;
    qint64 videos = 0;
    for (const int row : group.rows) {
      const Entry &entry = entries[static_cast<size_t>(row)];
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
    group.title = parts.join(kMiddleDot);
  }
  return groups;
}

void EntryOrder::visitFiltered(const std::vector<Entry> &entries, const std::vector<Entry> &wholeResults,
                               const QString &query, bool wholePhone, bool newOnly,
                               const std::function<bool(const Entry &)> &isNew,
                               const std::function<void(const Entry &)> &visit) {
  const QString trimmed = trimSpaces(query);
  if (wholePhone && !trimmed.isEmpty()) {
    for (const Entry &entry : wholeResults)
      visit(entry);
    return;
  }
  const QString needle = composed(trimmed);
  for (const Entry &entry : entries) {
    // A name matches by what is stored and by what is shown of it, where
    // that differs.
    if (!needle.isEmpty() && !composed(entry.name).contains(needle, Qt::CaseInsensitive)) {
      const QString shown = ShownText::visible(entry.name);
      if (shown == entry.name || !composed(shown).contains(needle, Qt::CaseInsensitive))
        continue;
    }
    if (newOnly && !isNew(entry))
      continue;
    visit(entry);
  }
}

QString EntryOrder::newKey(const Entry &entry) {
  return QString::number(entry.storageId) + QLatin1Char(':') + entry.path;
}

bool EntryOrder::isNewIn(const Entry &entry, bool photos, const QSet<QString> &newKeys) {
  if (!photos || newKeys.isEmpty())
    return false;
  return newKeys.contains(composed(newKey(entry)));
}

std::vector<Entry> EntryOrder::filtered(const std::vector<Entry> &entries, const std::vector<Entry> &wholeResults,
                                        const QString &query, bool wholePhone, PhotoFilter photoFilter, bool photos,
                                        const QSet<QString> &newKeys) {
  const QString trimmed = trimSpaces(query);
  if (wholePhone && !trimmed.isEmpty())
    return wholeResults;
  const bool newOnly = photoFilter == PhotoFilter::new_;
  if (trimmed.isEmpty() && !newOnly)
    return entries;
  std::vector<Entry> shown;
  visitFiltered(
      entries, wholeResults, query, wholePhone, newOnly,
      [&](const Entry &entry) { return isNewIn(entry, photos, newKeys); },
      [&](const Entry &entry) { shown.push_back(entry); });
  return shown;
}

EntryOrder::Arranged EntryOrder::arrange(const ArrangeInput &input) {
  static const std::vector<Entry> kNoResults;
  Arranged made;
  if (input.base) {
    // Entries added to the listing: only they are filtered and sorted, then
    // merged into the list arranged before.
    std::vector<Entry> added(input.entries->begin() + std::ptrdiff_t(input.baseCount), input.entries->end());
    if (!trimSpaces(input.query).isEmpty() || input.photoFilter == PhotoFilter::new_)
      added = filtered(added, {}, input.query, false, input.photoFilter, input.photos, input.newKeys);
    made.entries =
        std::make_shared<std::vector<Entry>>(mergedIn(*input.base, std::move(added), input.sortKey, input.ascending));
  } else {
    made.entries = std::make_shared<std::vector<Entry>>(
        sorted(filtered(*input.entries, input.wholeResults ? *input.wholeResults : kNoResults, input.query,
                        input.wholePhone, input.photoFilter, input.photos, input.newKeys),
               input.sortKey, input.ascending));
  }
  if (input.photos)
    made.months = std::make_shared<const std::vector<EntryGroup>>(months(*made.entries, {}));
  return made;
}

} // namespace vantorell
