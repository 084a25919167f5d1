// The window's order of entries as pure functions on values: sorting by each
// key, merging added entries into a sorted list, month groups and the
// locale's dates, in US English.

#include "model/browser/EntryOrder.h"
#include "EntryTables.h"

#include "model/text/LocaleDates.h"
#include "support/ScopedEnv.h"
#include "support/ScopedLocale.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vantorell;
using vantorell::testing::arrangedNames;
using vantorell::testing::arrangingTable;
using vantorell::testing::textsEntry;
using vantorell::testing::textsFolder;
using vantorell::testing::textsNames;

namespace {

// The entries of `list` at a group's rows.
std::vector<Entry> textsRows(const std::vector<Entry> &list, const std::vector<int> &rows) {
  std::vector<Entry> picked;
  for (const int row : rows)
    picked.push_back(list.at(static_cast<size_t>(row)));
  return picked;
}

} // namespace

TEST(EntryOrderTest, OrdersByEachKeyWithFoldersFirst) {
  const struct {
    const char *what;
    std::vector<Entry> input;
    SortKey by;
    QStringList ascending;
    QStringList descending;
  } cases[] = {
      {"folders first in both directions",
       {textsFolder("b"), textsEntry("A"), textsFolder("a")},
       SortKey::name,
       {"a", "b", "A"},
       {"b", "a", "A"}},
      {"digit runs as numbers",
       {textsEntry("IMG_10.jpg"), textsEntry("IMG_2.jpg")},
       SortKey::name,
       {"IMG_2.jpg", "IMG_10.jpg"},
       {"IMG_10.jpg", "IMG_2.jpg"}},
      {"letter case ignored",
       {textsEntry("Banana"), textsEntry("apple")},
       SortKey::name,
       {"apple", "Banana"},
       {"Banana", "apple"}},
      {"equal sizes fall to plain string order",
       {textsEntry("alpha.txt", false, 5), textsEntry("Zed.txt", false, 5), textsEntry("big", false, 9)},
       SortKey::size,
       {"Zed.txt", "alpha.txt", "big"},
       {"big", "alpha.txt", "Zed.txt"}},
      {"sizes the phone can't tell last in both directions",
       {textsEntry("unknown", false, Entry::kUnknownSize), textsEntry("big", false, 9), textsEntry("d", true),
        textsEntry("small", false, 1)},
       SortKey::size,
       {"d", "small", "big", "unknown"},
       {"d", "big", "small", "unknown"}},
      {"equal times fall to plain string order, runs of them anywhere",
       {textsEntry("b", false, 0, 7), textsEntry("a", false, 0, 7), textsEntry("d", false, 0, 3),
        textsEntry("c", false, 0, 3), textsEntry("A", false, 0, 7), textsEntry("e", false, 0, 5)},
       SortKey::modified,
       {"c", "d", "e", "A", "a", "b"},
       {"b", "a", "A", "e", "d", "c"}},
      {"a missing time counts as 0",
       {textsEntry("new", false, 0, 100), textsEntry("undated"), textsEntry("old", false, 0, 50)},
       SortKey::modified,
       {"undated", "old", "new"},
       {"new", "old", "undated"}},
      {"kind, then the lower-cased name",
       {textsEntry("clip", false, 0, {}, "video"), textsEntry("b.jpg", false, 0, {}, "image"),
        textsEntry("A.jpg", false, 0, {}, "image")},
       SortKey::kind,
       {"A.jpg", "b.jpg", "clip"},
       {"clip", "b.jpg", "A.jpg"}},
      {"ties keep their input order in both directions",
       {textsEntry("same"), textsEntry("SAME"), textsEntry("Same")},
       SortKey::name,
       {"same", "SAME", "Same"},
       {"same", "SAME", "Same"}},
      {"canonically equal names tie under the plain order",
       {textsEntry(QString::fromUtf8("e\u0301"), false, 1), textsEntry(QString::fromUtf8("\u00e9"), false, 1)},
       SortKey::size,
       {QString::fromUtf8("e\u0301"), QString::fromUtf8("\u00e9")},
       {QString::fromUtf8("e\u0301"), QString::fromUtf8("\u00e9")}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(textsNames(EntryOrder::sorted(c.input, c.by, true)), c.ascending) << c.what;
    EXPECT_EQ(textsNames(EntryOrder::sorted(c.input, c.by, false)), c.descending) << c.what;
  }
}

TEST(EntryOrderTest, NamesIgnoreCaseAndCountDigitRunsInEveryLocale) {
  const QLocale locales[] = {QLocale::c(), QLocale(QStringLiteral("POSIX")),
                             QLocale(QLocale::German, QLocale::Germany)};
  for (const QLocale &locale : locales) {
    vantorell::testing::ScopedLocale scoped(locale);
    const std::vector<Entry> input = {textsEntry("clip19.mp4"), textsEntry("Zebra.jpg"), textsEntry("clip2.mp4"),
                                      textsEntry("apple.jpg")};
    EXPECT_EQ(textsNames(EntryOrder::sorted(input, SortKey::name, true)),
              QStringList({"apple.jpg", "clip2.mp4", "clip19.mp4", "Zebra.jpg"}))
        << locale.name().toStdString();
  }
}

TEST(EntryOrderTest, GroupsByMonthInInputOrder) {
  const std::vector<Entry> input{
      textsEntry("a.jpg", false, 1, 1700000000, "image"),    textsEntry("b.mp4", false, 1, 1700000100, "video"),
      textsEntry("c.jpg", false, 1, 1690000000, "image"),    textsEntry("d.jpg", false, 1, std::nullopt, "image"),
      textsEntry("e.txt", false, 1, 1600000000, "document"), textsEntry("f.jpg", false, 1, 1700000200, "image")};
  const std::vector<EntryGroup> groups = EntryOrder::months(input, {QStringLiteral("2023-07")});
  ASSERT_EQ(groups.size(), 4u);
  const struct {
    QString id;
    QString title;
    QStringList names;
    bool collapsed;
  } expected[] = {
      {"2023-11",
       QString::fromUtf8("November 2023 \u00b7 2 photos \u00b7 1 video"),
       {"a.jpg", "b.mp4", "f.jpg"},
       false},
      {"2023-07", QString::fromUtf8("July 2023 \u00b7 1 photo"), {"c.jpg"}, true},
      {"undated", QString::fromUtf8("No date \u00b7 1 photo"), {"d.jpg"}, false},
      {"2020-09", "September 2020", {"e.txt"}, false},
  };
  for (size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].id, expected[i].id);
    EXPECT_EQ(groups[i].title, expected[i].title);
    EXPECT_EQ(textsNames(textsRows(input, groups[i].rows)), expected[i].names);
    EXPECT_EQ(groups[i].collapsed, expected[i].collapsed);
  }
  EXPECT_TRUE(EntryOrder::months({}, {}).empty());
}

TEST(EntryOrderTest, MonthGroupsSplitExactlyAtLocalMidnight) {
  // Each time on both sides of the first local second of a month, in runs of
  // the same month and across, each placed by its own local date.
  std::vector<Entry> input;
  for (int month = 1; month <= 12; ++month) {
    const std::int64_t start = QDate(2023, month, 1).startOfDay().toSecsSinceEpoch();
    for (std::int64_t at : {start - 86400, start - 1, start, start + 1, start + 86400, start - 1})
      input.push_back(textsEntry(QString::number(at), false, 1, at, "image"));
  }
  input.push_back(textsEntry("undated", false, 1, std::nullopt, "image"));
  // In date order and out of it (a listing sorted by name): months met
  // before are found again, each time in its own month.
  std::vector<Entry> reversed(input.rbegin(), input.rend());
  for (const std::vector<Entry> *order : {&input, &reversed}) {
    const std::vector<EntryGroup> groups = EntryOrder::months(*order, {});
    size_t placed = 0;
    for (const EntryGroup &group : groups)
      for (const Entry &entry : textsRows(*order, group.rows)) {
        ++placed;
        const QString expected =
            entry.modified ? QDateTime::fromSecsSinceEpoch(*entry.modified).date().toString(QStringLiteral("yyyy-MM"))
                           : QStringLiteral("undated");
        EXPECT_EQ(group.id, expected) << entry.name.toStdString();
      }
    EXPECT_EQ(placed, order->size());
  }
}

TEST(EntryOrderTest, LocaleDatesFollowTheSkeleton) {
  // 1700000000 is 22:13 on 14 November in UTC, and the 15th east of it: the
  // dates are read in UTC whatever this machine's zone, which comes back after.
  struct InUtc {
    InUtc() { tzset(); }
    ~InUtc() {
      zone.reset();
      tzset();
    }
    std::optional<vantorell::testing::ScopedEnv> zone{std::in_place, "TZ", QByteArray("UTC")};
  } inUtc;
  EXPECT_EQ(LocaleDates(QStringLiteral("MMMMyyyy")).format(1700000000), "November 2023");
  EXPECT_EQ(LocaleDates(QStringLiteral("dMMM")).format(1700000000), "Nov 14");
  EXPECT_EQ(LocaleDates(QStringLiteral("MMMMyyyy"), QLocale(QLocale::German, QLocale::Germany)).format(1700000000),
            "November 2023");
  EXPECT_EQ(LocaleDates(QStringLiteral("dMMM"), QLocale(QLocale::French, QLocale::France)).format(1700000000),
            "14 nov.");
}

// Entries added to a listing and merged into the list arranged before give
// the order a sort of the whole listing gives: for each key and direction,
// wherever the listing was cut, ties across the cut included.
TEST(EntryOrderTest, MergingAddedEntriesInOrdersAsSortingThemAll) {
  std::vector<Entry> listing = arrangingTable();
  for (const Entry &entry : arrangingTable()) // the same names and values again: ties across every cut
    listing.push_back(entry);
  for (const SortKey key : {SortKey::name, SortKey::modified, SortKey::size, SortKey::kind})
    for (const bool ascending : {true, false}) {
      const QStringList whole = arrangedNames(EntryOrder::sorted(listing, key, ascending));
      for (size_t cut = 0; cut <= listing.size(); ++cut) {
        const std::vector<Entry> first(listing.begin(), listing.begin() + std::ptrdiff_t(cut));
        const std::vector<Entry> added(listing.begin() + std::ptrdiff_t(cut), listing.end());
        EXPECT_EQ(arrangedNames(EntryOrder::mergedIn(EntryOrder::sorted(first, key, ascending), added, key, ascending)),
                  whole)
            << int(key) << (ascending ? " up" : " down") << ", cut at " << cut;
      }
    }
}

// Entries placed into a sorted list, with some of its rows dropped, land
// where sorting them all puts them: in a short list and in one long enough
// to be copied by two threads, written into fresh memory or over a list
// (longer or shorter) that no one holds any more.
TEST(EntryOrderTest, PlacingEntriesInOrdersAsSortingThemAll) {
  const auto file = [](int number) {
    Entry entry;
    entry.handle = static_cast<std::uint32_t>(number + 1);
    entry.storageId = 1;
    entry.name = QStringLiteral("file%1.jpg").arg(number, 6, 10, QLatin1Char('0'));
    entry.path = QLatin1Char('/') + entry.name;
    entry.kind = QStringLiteral("image");
    return entry;
  };
  for (const int count : {1000, 60000})
    for (const int reused : {0, count / 2, count + 10}) {
      std::vector<Entry> arranged;
      for (int k = 0; k < count; ++k)
        arranged.push_back(file(2 * k));
      const std::vector<size_t> dropped = {0, 17, 18, size_t(count / 2), size_t(count - 1)};
      // Between rows, next to a dropped one, before all and after all.
      const std::vector<Entry> more = {file(2 * count + 1), file(35), file(-1), file(count + 1), file(37)};
      std::vector<Entry> whole;
      for (size_t row = 0; row < arranged.size(); ++row)
        if (!std::binary_search(dropped.begin(), dropped.end(), row))
          whole.push_back(arranged[row]);
      whole.insert(whole.end(), more.begin(), more.end());
      whole = EntryOrder::sorted(whole, SortKey::name, true);
      std::vector<Entry> into;
      for (int k = 0; k < reused; ++k)
        into.push_back(file(3 * k + 1));
      const EntryOrder::Placed placed =
          EntryOrder::placedIn(arranged, dropped, more, SortKey::name, true, std::move(into));
      const std::string what = std::to_string(count) + " rows over " + std::to_string(reused);
      ASSERT_EQ(placed.entries.size(), whole.size()) << what;
      EXPECT_TRUE(placed.entries == whole) << what;
      ASSERT_EQ(placed.at.size(), more.size()) << what;
      for (size_t k = 0; k < placed.at.size(); ++k)
        EXPECT_TRUE(std::any_of(more.begin(), more.end(),
                                [&](const Entry &entry) { return entry == placed.entries[placed.at[k]]; }))
            << what << ", the placed entry " << k;
      EXPECT_TRUE(std::is_sorted(placed.at.begin(), placed.at.end())) << what;
      EXPECT_FALSE(placed.tied) << what;
    }
}
