// The window's order of entries, its month groups and the texts that describe
// it, in US English and UTC.

#include "BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"

#include "model/browser/SpaceTrim.h"
#include "model/text/Formatting.h"
#include "model/text/LocaleDates.h"
#include "support/ScopedLocale.h"

#include <QDeadlineTimer>
#include <QFile>

#include <stdexcept>

using namespace vantorell;
using vantorell::testing::BrowserModelAccess;
using vantorell::testing::BrowserModelTest;

namespace {

Entry textsEntry(const QString &name, bool folder = false, std::int64_t size = 0,
                 std::optional<std::int64_t> modified = std::nullopt, const QString &kind = QString()) {
  static std::uint32_t nextHandle = 1;
  Entry entry;
  entry.handle = nextHandle++;
  entry.storageId = 0x10001;
  entry.name = name;
  entry.path = QStringLiteral("/") + name;
  entry.isFolder = folder;
  entry.size = size;
  entry.modified = modified;
  entry.kind = folder ? QStringLiteral("folder") : (kind.isEmpty() ? QStringLiteral("other") : kind);
  return entry;
}

Entry textsFolder(const QString &name) { return textsEntry(name, true); }

// The entries of `list` at a group's rows.
std::vector<Entry> textsRows(const std::vector<Entry> &list, const std::vector<int> &rows) {
  std::vector<Entry> picked;
  for (const int row : rows)
    picked.push_back(list.at(static_cast<size_t>(row)));
  return picked;
}

QStringList textsNames(const std::vector<Entry> &entries) {
  QStringList names;
  for (const Entry &entry : entries)
    names << entry.name;
  return names;
}

} // namespace

TEST(BrowserModelSortingTest, OrdersByEachKeyWithFoldersFirst) {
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

TEST(BrowserModelSortingTest, NamesIgnoreCaseAndCountDigitRunsInEveryLocale) {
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

TEST(BrowserModelSortingTest, GroupsByMonthInInputOrder) {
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

TEST(BrowserModelSortingTest, MonthGroupsSplitExactlyAtLocalMidnight) {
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

TEST(BrowserModelSortingTest, LocaleDatesFollowTheSkeleton) {
  EXPECT_EQ(LocaleDates(QStringLiteral("MMMMyyyy")).format(1700000000), "November 2023");
  EXPECT_EQ(LocaleDates(QStringLiteral("dMMM")).format(1700000000), "Nov 14");
  EXPECT_EQ(LocaleDates(QStringLiteral("MMMMyyyy"), QLocale(QLocale::German, QLocale::Germany)).format(1700000000),
            "November 2023");
  EXPECT_EQ(LocaleDates(QStringLiteral("dMMM"), QLocale(QLocale::French, QLocale::France)).format(1700000000),
            "14 nov.");
}

TEST(BrowserModelSortingTest, TrimTakesSpacesAndTabsButNotLineBreaks) {
  EXPECT_EQ(trimSpaces(QString::fromUtf8("\t \u00a0\u3000cat\u2009 ")), "cat");
  EXPECT_EQ(trimSpaces(QStringLiteral("\ncat\n")), "\ncat\n");
  EXPECT_EQ(trimSpaces(QStringLiteral("  ")), "");
}

TEST(BrowserModelSortingTest, ReadErrorTextNamesThePhoneAndTheCode) {
  PhoneError withCode(8, QStringLiteral("protocol"), QStringLiteral("M"));
  withCode.mtpCode = 0x2009;
  const PhoneError withoutCode(6, QStringLiteral("timeout"), QStringLiteral("M"));
  const std::runtime_error other("no answer");
  EXPECT_EQ(FolderListing::readErrorText(withCode, "Test Phone"), "Test Phone didn't answer. Error 0x2009 (M).");
  EXPECT_EQ(FolderListing::readErrorText(withoutCode, "Test Phone"), "Test Phone didn't answer. M.");
  EXPECT_EQ(FolderListing::readErrorText(other, "Test Phone"), "Test Phone didn't answer. no answer");
}

TEST(BrowserModelSortingTest, ShortcutsDescribeTheirFolders) {
  EXPECT_EQ(includedText(Shortcut::photos), "/DCIM and its folders\n/Pictures and its folders\n"
                                            "/Movies and its folders\n/Screenshots and its folders");
  EXPECT_EQ(includedText(Shortcut::downloads), "/Download");
  for (Shortcut shortcut : allShortcuts())
    EXPECT_EQ(shortcutFromRaw(rawValue(shortcut)), shortcut);
  EXPECT_EQ(shortcutFromRaw("Photos"), std::nullopt);
  EXPECT_EQ(Location::folder(1, QString::fromUtf8("/Caf\u00e9")),
            Location::folder(1, QString::fromUtf8("/Cafe\u0301")));
  EXPECT_EQ(qHash(Location::folder(1, QString::fromUtf8("/Caf\u00e9"))),
            qHash(Location::folder(1, QString::fromUtf8("/Cafe\u0301"))));
  EXPECT_NE(Location::folder(1, "/A"), Location::folder(2, "/A"));
  EXPECT_NE(Location::shortcut(Shortcut::photos), Location::shortcut(Shortcut::documents));
}

TEST_F(BrowserModelTest, TitlesAndCountsDescribeTheWindow) {
  openWindow();
  EXPECT_EQ(model->locationTitle(), "Internal storage");
  EXPECT_EQ(model->subtitle(), "Internal storage");
  model->setLocation(folder("/Documents"));
  EXPECT_EQ(model->subtitle(), QString::fromUtf8("Internal storage \u203a Documents"));
  model->setLocation(folder("/DCIM/Camera"));
  EXPECT_EQ(model->locationTitle(), "Camera");
  EXPECT_EQ(model->subtitle(), QString::fromUtf8("Internal storage \u203a DCIM \u203a Camera"));
  model->setLocation(Location::folder(99, "/"));
  EXPECT_EQ(model->locationTitle(), "Storage");
  model->setLocation(Location::shortcut(Shortcut::photos));
  EXPECT_EQ(model->locationTitle(), "Photos & Videos");
  EXPECT_EQ(model->subtitle(), "Photos & Videos");

  // The photos shortcut counts its listing, not what the filter shows.
  std::vector<Entry> photos;
  for (int i = 0; i < 240; ++i)
    photos.push_back(textsEntry(QStringLiteral("p%1.jpg").arg(i), false, 1, 1700000000, "image"));
  BrowserModelAccess::setEntries(*model, {photos.front()});
  EXPECT_EQ(model->countLine(), "1 photo and video");
  BrowserModelAccess::setEntries(*model, photos);
  model->arrangement().setQuery("p1");
  EXPECT_EQ(model->countLine(), "240 photos and videos");

  // New marks add their count, and the date of the last import when there is
  // a history.
  BrowserModelAccess::setNewKeys(*model, {"1:/a", "1:/b"});
  EXPECT_EQ(model->countLine(), QString::fromUtf8("240 photos and videos \u00b7 2 new"));
  QDir().mkpath(AppPaths::data());
  QFile history(ImportRecord::historyPath());
  ASSERT_TRUE(history.open(QIODevice::WriteOnly));
  history.write(R"({"devices":{}})");
  history.close();
  const QString since = LocaleDates::text(QStringLiteral("dMMM"), *ImportRecord::lastImport());
  EXPECT_EQ(model->countLine(), QString::fromUtf8("240 photos and videos \u00b7 2 new since ") + since);
  EXPECT_FALSE(since.isEmpty());

  model->setLocation(folder("/"));
  BrowserModelAccess::setEntries(*model, {textsEntry("one")});
  model->arrangement().setQuery(QString());
  EXPECT_EQ(model->countLine(), "1 item");
}

TEST_F(BrowserModelTest, TheStatusLineShowsTheFirstThatApplies) {
  openWindow();
  model->setLocation(folder("/"));
  const Entry byte = textsEntry("byte.txt", false, 1);
  BrowserModelAccess::setEntries(*model, {byte});
  EXPECT_EQ(model->statusLeft(), "1 item");
  model->selection().setIds({byte.id()});
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("1 of 1 item selected \u00b7 1 byte"));

  // Each step adds a state of higher priority than the one before.
  std::vector<Entry> results(500, byte);
  const struct {
    const char *what;
    std::function<void()> step;
    QString status;
  } steps[] = {
      {"a status text", [&] { model->setStatus(QStringLiteral("Copied")); }, "Copied"},
      {"the reading indicator", [&] { BrowserModelAccess::setShowReading(*model, true); },
       QString::fromUtf8("Reading\u2026")},
      {"whole-phone results",
       [&] {
         model->arrangement().setQuery(QStringLiteral("b"));
         model->search().searchWhole(true);
         BrowserModelAccess::setWholeResults(*model, results);
       },
       "500 results on Test Phone (the first 500)"},
      {"a running search", [&] { BrowserModelAccess::setSearchingWhole(*model, true); },
       QString::fromUtf8("Searching Test Phone\u2026")},
      {"a rename problem", [&] { model->edits().setRenameProblem(QStringLiteral("Names can't contain \"/\"")); },
       "Names can't contain \"/\""},
  };
  for (const auto &s : steps) {
    s.step();
    EXPECT_EQ(model->statusLeft(), s.status) << s.what;
  }
  BrowserModelAccess::setSearchingWhole(*model, false);
  model->edits().setRenameProblem(std::nullopt);
  for (const auto &[count, text] :
       std::vector<std::pair<int, QString>>{{499, "499 results on Test Phone"}, {1, "1 result on Test Phone"}}) {
    BrowserModelAccess::setWholeResults(*model, std::vector<Entry>(count, byte));
    EXPECT_EQ(model->statusLeft(), text);
  }
}

// A file whose size the phone can't tell is no 4.29 GB: it stays out of the
// sum of the selection, which says that some sizes are unknown.
TEST_F(BrowserModelTest, SizesThePhoneCantTellStayOutOfTheSum) {
  openWindow();
  model->setLocation(folder("/"));
  const Entry small = textsEntry("small.txt", false, 1500);
  const Entry endless = textsEntry("endless.bin", false, Entry::kUnknownSize);
  BrowserModelAccess::setEntries(*model, {small, endless});
  model->selection().setIds({small.id(), endless.id()});
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("2 of 2 items selected \u00b7 ") + byteString(1500) +
                                     QStringLiteral(" (some sizes unknown)"));
  model->selection().setIds({endless.id()});
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("1 of 2 items selected \u00b7 Size unknown"));

  // A folder has no size to add: alone it says none, no "0 bytes".
  const Entry album = textsEntry("Album", true);
  BrowserModelAccess::setEntries(*model, {small, album});
  model->selection().setIds({album.id()});
  EXPECT_EQ(model->statusLeft(), QStringLiteral("1 of 2 items selected"));
  model->selection().setIds({album.id(), small.id()});
  EXPECT_EQ(model->statusLeft(), QString::fromUtf8("2 of 2 items selected \u00b7 ") + byteString(1500));
}

TEST_F(BrowserModelTest, MonthGroupsCollapseOneOrAll) {
  openWindow();
  EXPECT_EQ(model->arrangement().groups(), std::nullopt) << "a folder has no month groups";
  model->arrangement().setCollapsedGroups({"2023-11"});
  model->arrangement().setAllGroups(true);
  EXPECT_TRUE(model->arrangement().collapsedGroups().isEmpty()) << "no groups to collapse outside the photos";

  model->setLocation(Location::shortcut(Shortcut::photos));
  BrowserModelAccess::setEntries(
      *model, {textsEntry("a.jpg", false, 1, 1700000000, "image"), textsEntry("c.jpg", false, 1, 1690000000, "image")});
  model->arrangement().toggleGroup("2023-11", false);
  EXPECT_EQ(model->arrangement().collapsedGroups(), (QSet<QString>{"2023-11"}));
  model->arrangement().toggleGroup("2023-07", true);
  EXPECT_EQ(model->arrangement().collapsedGroups(), (QSet<QString>{"2023-11", "2023-07"})) << "all close";
  model->arrangement().toggleGroup("2023-07", true);
  EXPECT_TRUE(model->arrangement().collapsedGroups().isEmpty()) << "all open";
  model->arrangement().toggleGroup("2023-07", false);
  model->arrangement().toggleGroup("2023-07", false);
  EXPECT_TRUE(model->arrangement().collapsedGroups().isEmpty());
  model->arrangement().setAllGroups(true);
  const std::optional<std::vector<EntryGroup>> groups = model->arrangement().groups();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_TRUE((*groups)[0].collapsed && (*groups)[1].collapsed);
  EXPECT_EQ((*groups)[0].id, "2023-11");
}

// The visible entries are sorted once per change; each value they depend on
// must make the next read see it, including a read from inside the signal.
TEST_F(BrowserModelTest, VisibleEntriesFollowEveryValueTheyDependOn) {
  openWindow();
  BrowserModelAccess::setEntries(*model, {textsEntry("b.txt", false, 5), textsEntry("a.txt", false, 9)});
  EXPECT_EQ(textsNames(model->arrangement().visibleEntries()), QStringList({"a.txt", "b.txt"}));

  QStringList seenInSignal;
  QObject::connect(&model.get()->arrangement(), &EntryArrangement::sortKeyChanged, model.get(),
                   [&] { seenInSignal = textsNames(model->arrangement().visibleEntries()); });
  model->arrangement().setSortKey(SortKey::size);
  EXPECT_EQ(seenInSignal, QStringList({"b.txt", "a.txt"}));
  model->arrangement().setAscending(false);
  EXPECT_EQ(textsNames(model->arrangement().visibleEntries()), QStringList({"a.txt", "b.txt"}));
  model->arrangement().setQuery("b");
  EXPECT_EQ(textsNames(model->arrangement().visibleEntries()), QStringList({"b.txt"}));
  model->arrangement().setQuery(QString());
  BrowserModelAccess::setEntries(*model, {textsEntry("c.txt", false, 1)});
  EXPECT_EQ(textsNames(model->arrangement().visibleEntries()), QStringList({"c.txt"}));
  model->selection().setIds({model->arrangement().visibleEntries().front().id()});
  ASSERT_EQ(model->selection().selectedEntries().size(), 1u);
  EXPECT_EQ(model->selection().selectedEntries().front().name, "c.txt");
}

namespace {

// Names that test the order: letter case, digit runs, accents composed and
// not, equal names, equal and missing times, kinds and sizes, folders.
std::vector<Entry> arrangingTable() {
  return {
      textsEntry("IMG_10.jpg", false, 300, 1700000000, "image"),
      textsEntry("img_2.JPG", false, 300, 1700000000, "image"),
      textsEntry("IMG_2.jpg", false, 10, 1690000000, "image"),
      textsEntry(QString::fromUtf8("\u00c9t\u00e9.mp4"), false, 5000, 1600000000, "video"),
      textsEntry(QString::fromUtf8("E\u0301te\u0301.mp4"), false, 5000, 1600000000, "video"),
      textsEntry("ete.mp4", false, 7, std::nullopt, "video"),
      textsEntry("same", false, 1, 1650000000, "document"),
      textsEntry("same", false, 1, 1650000000, "document"),
      textsEntry("Same", false, 1, std::nullopt, "other"),
      textsEntry("zebra 9.txt", false, 0, 1700000200, "document"),
      textsEntry("zebra 10.txt", false, 0, 1700000200, "document"),
      textsEntry("stream.bin", false, Entry::kUnknownSize, 1700000300, "other"),
      textsFolder("DCIM"),
      textsFolder("alarms"),
      textsEntry(QString::fromUtf8("\xf0\x9f\x93\xb7 photo.jpg"), false, 42, 1700000100, "image"),
      textsEntry(QString::fromUtf8("\xef\xbc\xa1 wide.jpg"), false, 42, 1700000100, "image"),
  };
}

// Names with their handles, to tell equal names apart.
QStringList arrangedNames(const std::vector<Entry> &entries) {
  QStringList names;
  for (const Entry &entry : entries)
    names << entry.name + QLatin1Char('#') + QString::number(entry.handle);
  return names;
}

void waitForArrangement(BrowserModel &model) {
  const QDeadlineTimer deadline(10000);
  while (!model.arrangement().visibleCurrent() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  vantorell::testing::settle();
}

} // namespace

// A long listing is arranged on the worker: the same order and month groups
// as the synchronous functions give, for every key and direction, filtered
// or not, in a folder and in the photos.
TEST_F(BrowserModelTest, TheWorkerArrangesAsTheSynchronousFunctions) {
  openWindow();
  const std::vector<Entry> table = arrangingTable();
  BrowserModelAccess::arrangeOnWorkerFrom(*model, 1);
  BrowserModelAccess::setEntries(*model, table);
  std::vector<Entry> matching;
  for (const Entry &entry : table)
    if (entry.name.normalized(QString::NormalizationForm_C).contains(QStringLiteral("e"), Qt::CaseInsensitive))
      matching.push_back(entry);
  for (const bool photos : {false, true}) {
    model->setLocation(photos ? Location::shortcut(Shortcut::photos) : folder(QStringLiteral("/")));
    for (const QString &query : {QString(), QStringLiteral(" e ")}) {
      model->arrangement().setQuery(query);
      for (const SortKey key : {SortKey::name, SortKey::modified, SortKey::size, SortKey::kind})
        for (const bool ascending : {true, false}) {
          const std::string what = std::to_string(int(key)) + (ascending ? " up" : " down") +
                                   (photos ? " photos" : " folder") + (query.isEmpty() ? "" : " filtered");
          model->arrangement().setSortKey(key);
          model->arrangement().setAscending(ascending);
          const int arranged = calls.count("arrange");
          waitForArrangement(*model);
          EXPECT_GT(calls.count("arrange"), arranged) << what << ": arranged on the worker";
          const std::vector<Entry> expected = EntryOrder::sorted(query.isEmpty() ? table : matching, key, ascending);
          EXPECT_EQ(arrangedNames(model->arrangement().visibleEntries()), arrangedNames(expected)) << what;
          if (photos)
            EXPECT_EQ(model->arrangement().groups(), EntryOrder::months(expected, {})) << what;
          else
            EXPECT_EQ(model->arrangement().groups(), std::nullopt) << what;
        }
    }
  }
}

// Entries added to a listing and merged into the list arranged before give
// the order a sort of the whole listing gives: for each key and direction,
// wherever the listing was cut, ties across the cut included.
TEST(BrowserModelSortingTest, MergingAddedEntriesInOrdersAsSortingThemAll) {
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

// A listing that grows page by page is arranged on the worker from the list
// arranged before and the entries added: the same order and month groups as
// arranging the whole listing, filtered or not.
TEST_F(BrowserModelTest, AGrowingListingIsArrangedAsAWholeOne) {
  openWindow();
  std::vector<Entry> listing = arrangingTable();
  for (const Entry &entry : arrangingTable())
    listing.push_back(entry);
  BrowserModelAccess::arrangeOnWorkerFrom(*model, 1);
  for (const bool photos : {false, true})
    for (const QString &query : {QString(), QStringLiteral(" e ")}) {
      model->setLocation(photos ? Location::shortcut(Shortcut::photos) : folder(QStringLiteral("/")));
      model->arrangement().setQuery(query);
      model->arrangement().setSortKey(photos ? SortKey::modified : SortKey::name);
      model->arrangement().setAscending(!photos);
      std::vector<Entry> matching;
      for (const Entry &entry : listing)
        if (query.isEmpty() ||
            entry.name.normalized(QString::NormalizationForm_C).contains(QStringLiteral("e"), Qt::CaseInsensitive))
          matching.push_back(entry);
      const std::vector<Entry> expected =
          EntryOrder::sorted(matching, model->arrangement().sortKey(), model->arrangement().ascending());
      const std::string what = std::string(photos ? "photos" : "folder") + (query.isEmpty() ? "" : " filtered");
      BrowserModelAccess::setEntries(*model, {});
      for (const size_t size : {size_t{5}, size_t{11}, size_t{20}, listing.size()}) {
        BrowserModelAccess::extendEntries(*model,
                                          std::vector<Entry>(listing.begin(), listing.begin() + std::ptrdiff_t(size)));
        waitForArrangement(*model);
      }
      EXPECT_EQ(arrangedNames(model->arrangement().visibleEntries()), arrangedNames(expected)) << what;
      if (photos) {
        EXPECT_EQ(model->arrangement().groups(), EntryOrder::months(expected, {})) << what;
      }
    }
}

// While the worker arranges, the views keep the list last arranged; a result
// made for values that have changed since never shows, only the newest.
TEST_F(BrowserModelTest, AStaleArrangementIsDropped) {
  openWindow();
  const std::vector<Entry> table = arrangingTable();
  BrowserModelAccess::arrangeOnWorkerFrom(*model, 1);
  BrowserModelAccess::setEntries(*model, table);
  waitForArrangement(*model);
  const std::vector<Entry> byName = EntryOrder::sorted(table, SortKey::name, true);
  ASSERT_EQ(arrangedNames(model->arrangement().visibleEntries()), arrangedNames(byName));

  calls.hold("arrange");
  model->arrangement().setSortKey(SortKey::size);
  const QDeadlineTimer deadline(10000);
  while (calls.waiting() == 0 && !deadline.hasExpired())
    spin();
  ASSERT_EQ(calls.waiting(), 1) << "the arrangement by size is made and held";
  EXPECT_FALSE(model->arrangement().visibleCurrent());
  EXPECT_EQ(arrangedNames(model->arrangement().visibleEntries()), arrangedNames(byName))
      << "the last arranged list stays meanwhile";
  model->arrangement().setSortKey(SortKey::kind);
  model->arrangement().setAscending(false);
  QSignalSpy landed(&model.get()->arrangement(), &EntryArrangement::visibleChanged);
  calls.release();
  waitForArrangement(*model);
  EXPECT_EQ(landed.count(), 1) << "only the newest arrangement lands";
  EXPECT_EQ(arrangedNames(model->arrangement().visibleEntries()),
            arrangedNames(EntryOrder::sorted(table, SortKey::kind, false)));
}
