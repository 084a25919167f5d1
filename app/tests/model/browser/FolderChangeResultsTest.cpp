// How a change of one object reads against the whole-phone search's
// results: what the search would find joins them (up to the limit), what it
// wouldn't leaves them, a folder gone takes its results with it, and what
// the results can't follow has the phone searched again.

#include "model/browser/FolderChange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantorell;

namespace {

// The name is cut from the path, so the two agree in every entry built here. Handle and parent are
// the links the cases rely on; the storage is always 1, the same one deltaOf reports.
Entry object(std::uint32_t handle, std::uint32_t parent, const QString &path, bool folder = false) {
  Entry entry;
  entry.handle = handle;
  entry.storageId = 1;
  entry.parent = parent;
  entry.path = path;
  // For "/Cats/Cat.jpg" the last slash is at 5, so mid(6) gives "Cat.jpg"; a path with no slash
  // gives -1 + 1 = 0 and is taken whole.
  entry.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  entry.isFolder = folder;
  entry.kind = folder ? QStringLiteral("folder") : QStringLiteral("image");
  entry.size = folder ? 0 : 10;
  return entry;
}

// The results for "cat", in the order the phone answered.
const Entry kCats = object(10, 0, QStringLiteral("/Cats"), true);
// Parent 10 is the handle of kCats, which is what ties both files to the folder when it is deleted
// or moved.
const Entry kCat = object(11, 10, QStringLiteral("/Cats/Cat.jpg"));
const Entry kBobcat = object(12, 10, QStringLiteral("/Cats/Bobcat.png"));

// An empty now stands for a removal. Anything else is sent as objectChanged, even for an object
// the results don't hold, so "added" in the table comes from comparing with the results and not
// from the event's kind.
ObjectDelta deltaOf(std::uint32_t handle, std::optional<Entry> now, std::optional<QString> folder = std::nullopt) {
  ObjectDelta delta;
  delta.kind = now ? DeviceEvent::Kind::objectChanged : DeviceEvent::Kind::objectRemoved;
  delta.handle = handle;
  delta.now = std::move(now);
  delta.storage = 1;
  delta.folder = std::move(folder);
  return delta;
}

// Works on a copy, so the shared constants stay whole. Name and parent handle are kept, since they
// are what is left to place the object by.
Entry withoutPath(Entry entry) {
  entry.path.clear();
  return entry;
}

// Swaps the last part of the path along with the name and keeps handle and parent: "/Cats/Cat.jpg"
// becomes "/Cats/Kitten.jpg", still object 11.
Entry renamed(Entry entry, const QString &name) {
  entry.path = entry.path.left(entry.path.lastIndexOf(QLatin1Char('/')) + 1) + name;
  entry.name = name;
  return entry;
}

// "added@3 /Dogs/Catalog.txt", "removed@1", "replaced@2 /Cats/Bobcat.png", or "unknown".
std::string describe(const FolderChange::ResultsEdit &made) {
  // Unknown hides any edits, while a known answer with no edits gives an empty text, so the two
  // can't be confused in the table.
  if (made.unknown)
    return "unknown";
  std::string text;
  for (const FolderChange::Edit &edit : made.edits) {
    // Indexed by the number of the edit's kind, so the words must keep the order of the
    // enumerators, and a further kind needs a word here.
    static const char *const kinds[] = {"added", "removed", "replaced"};
    text += std::string(text.empty() ? "" : ", ") + kinds[static_cast<int>(edit.edit->kind)] + "@" +
            std::to_string(edit.held);
    if (edit.edit->now)
      text += " " + edit.edit->now->path.toStdString();
  }
  return text;
}

} // namespace

TEST(FolderChangeResultsTest, AChangeBecomesTheEditsOfTheResults) {
  Entry bigger = kBobcat;
  bigger.size = 99;
  Entry catsChanged = kCats;
  catsChanged.modified = 1700000000;
  // Shared by two cases that differ only in showHidden.
  Entry hidden = object(20, 30, QStringLiteral("/Dogs/.cat.jpg"));
  const struct Case {
    const char *what;
    ObjectDelta delta;
    std::string edits;
    bool showHidden = false;
    // Only the case that sets 3 reaches the limit, as the three starting results already fill it.
    size_t limit = 500;
  } cases[] = {
      {"a file the search finds joins at the end", deltaOf(20, object(20, 30, QStringLiteral("/Dogs/Catalog.txt"))),
       "added@3 /Dogs/Catalog.txt"},
      {"the core's folder gives a file without its path",
       deltaOf(20, withoutPath(object(20, 30, QStringLiteral("/Dogs/Catalog.txt"))), QStringLiteral("/Dogs")),
       "added@3 /Dogs/Catalog.txt"},
      {"at the limit, nothing more joins", deltaOf(20, object(20, 30, QStringLiteral("/Dogs/Catalog.txt"))), "", false,
       3},
      {"a name without the query", deltaOf(20, object(20, 30, QStringLiteral("/Dogs/dog.jpg"))), ""},
      {"a hidden name", deltaOf(20, hidden), ""},
      {"a hidden name while hidden names are shown", deltaOf(20, hidden), "added@3 /Dogs/.cat.jpg", true},
      {"inside a hidden folder", deltaOf(20, object(20, 30, QStringLiteral("/.thumbs/cat.jpg"))), "", true},
      {"inside Android", deltaOf(20, object(20, 30, QStringLiteral("/Android/data/cat.txt"))), ""},
      {"a result changed keeps its place", deltaOf(12, bigger), "replaced@2 /Cats/Bobcat.png"},
      {"a result as it was", deltaOf(12, kBobcat), ""},
      {"a result renamed out of the query's reach", deltaOf(11, renamed(kCat, QStringLiteral("Kitten.jpg"))),
       "removed@1"},
      {"a result deleted", deltaOf(11, std::nullopt), "removed@1"},
      {"a folder deleted takes its results, each removed from the last", deltaOf(10, std::nullopt),
       "removed@2, removed@1, removed@0"},
      {"a result renamed without its path keeps its folder",
       deltaOf(11, withoutPath(renamed(kCat, QStringLiteral("Cat 2.jpg")))), "replaced@1 /Cats/Cat 2.jpg"},
      {"a result without its path in another folder",
       deltaOf(11, withoutPath(object(11, 30, QStringLiteral("/Dogs/Cat.jpg")))), "unknown"},
      {"an object without its path that no result places",
       deltaOf(20, withoutPath(object(20, 30, QStringLiteral("/Dogs/cat.txt")))), "unknown"},
      {"an object without its path and without the query",
       deltaOf(20, withoutPath(object(20, 30, QStringLiteral("/Dogs/dog.txt")))), ""},
      {"a folder that holds results moved", deltaOf(10, object(10, 40, QStringLiteral("/Pets/Cats"), true)), "unknown"},
      {"a folder that holds results renamed", deltaOf(10, object(10, 0, QStringLiteral("/Kats"), true)), "unknown"},
      {"a folder that holds results changed where it lies", deltaOf(10, catsChanged), "replaced@0 /Cats"},
  };
  // The order fixes the expected rows: kCats is 0, kCat 1 and kBobcat 2, so a result that joins
  // lands at 3.
  const std::vector<Entry> results{kCats, kCat, kBobcat};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const FolderChange::ResultsEdit made =
        FolderChange::inResults(results, c.delta, FolderChange::Search{QStringLiteral("cat"), c.showHidden, c.limit});
    EXPECT_EQ(describe(made), c.edits);
    // Applied one after another, the edits of a change leave nothing of
    // what is gone.
    std::vector<Entry> after = results;
    // Each row counts in the list as the edits before it left it. Deleting the folder removes 2,
    // 1, 0; going up instead, removing 0 would shift kBobcat to row 1 and leave no row 2.
    for (const FolderChange::Edit &edit : made.edits)
      FolderChange::apply(after, edit);
    // Deleting 11 must leave kCats and kBobcat; deleting 10 empties the list, as both files name
    // it as parent.
    if (!c.delta.now) {
      for (const Entry &left : after)
        EXPECT_TRUE(left.handle != c.delta.handle && left.parent != c.delta.handle) << left.path.toStdString();
    }
  }
}
