/*
 * Works out what one changed object means for a list of entries: a folder's listing, a gathered
 * list or search results. Each case takes the object's present entry, completes its path where it
 * can, and compares whether the list holds it with whether it belongs there. Held and belonging
 * gives a replacement, held alone a removal, belonging alone an addition. Where the path is needed
 * but can't be told, `unknown` is set and no edit is made. These functions leave the list
 * untouched; apply() carries an edit out.
 */
#include "model/browser/FolderChange.h"

#include "model/UnicodeText.h"
#include "model/browser/Location.h"

#include <QStringList>

#include <algorithm>

namespace vantorell::FolderChange {

// Handles are the phone's, one for each object across its storages.
bool names(const Entry &item, const ObjectDelta &delta) { return item.handle == delta.handle; }

bool liesInChanged(const Entry &item, const ObjectDelta &delta) { return item.parent == delta.handle; }

// Gives items.size() when no entry matches, which callers read as not held.
size_t heldAt(const std::vector<Entry> &items, const ObjectDelta &delta) {
  const auto held = std::find_if(items.begin(), items.end(), [&](const Entry &entry) { return names(entry, delta); });
  return static_cast<size_t>(held - items.begin());
}

size_t insideAt(const std::vector<Entry> &items, const ObjectDelta &delta) {
  const auto inside =
      std::find_if(items.begin(), items.end(), [&](const Entry &entry) { return liesInChanged(entry, delta); });
  return static_cast<size_t>(inside - items.begin());
}

namespace {

// The object as it is now, with the path of the folder the core placed it
// in when the entry came without its own.
std::optional<Entry> withCoresPath(const ObjectDelta &delta) {
  std::optional<Entry> now = delta.now;
  // The slash is added only when missing: "/DCIM" and "a.jpg" give "/DCIM/a.jpg", while "/" gives
  // "/a.jpg".
  if (now && now->path.isEmpty() && delta.folder && !delta.folder->isEmpty()) {
    const QString &folder = *delta.folder;
    now->path = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + now->name;
  }
  return now;
}

} // namespace

// True for direct children only, not for deeper ones. Both sides are composed so that two Unicode
// spellings of one path compare equal.
bool liesIn(const QString &path, const QString &folderPath) {
  return composed(Location::parentPath(path)) == composed(folderPath);
}

bool inUnheldFolder(const std::vector<Entry> &items, const ObjectDelta &delta, std::uint32_t storage,
                    const QString &folderPath, bool showHidden) {
  const std::optional<Entry> now = withCoresPath(delta);
  if (!now || now->storageId != storage || now->path.isEmpty() || liesIn(now->path, folderPath))
    return false;
  const QString path = composed(now->path);
  // The closing slash keeps "/DCIM2/a.jpg" from passing as something inside "/DCIM".
  const QString prefix = composed(folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/'));
  if (!path.startsWith(prefix))
    return false;
  // The first folder below this one on the way to the object: for "/DCIM/Trip/a.jpg" seen from
  // "/DCIM" it is "Trip". The result is true when no folder entry of that name is in `items`.
  const QString first = path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
  return (showHidden || !first.startsWith(QLatin1Char('.'))) &&
         std::none_of(items.begin(), items.end(),
                      [&](const Entry &entry) { return entry.isFolder && composed(entry.name) == first; });
}

std::optional<Entry> placed(const ObjectDelta &delta, const std::vector<Entry> &items, std::uint32_t storage,
                            const QString &folderPath, bool *unknown) {
  *unknown = false;
  std::optional<Entry> now = withCoresPath(delta);
  if (!now || !now->path.isEmpty() || now->storageId != storage)
    return now;
  // Without its path, its folder's handle tells.
  if (items.empty()) {
    *unknown = true;
    // An empty listing has no row whose parent could be compared with the object's.
    return now;
  }
  // The first row's parent stands for the folder's own handle. With another parent the path stays
  // empty, and inFolder() then takes the object as lying elsewhere.
  if (now->parent == items.front().parent)
    now->path = (folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/')) + now->name;
  return now;
}

Edit inFolder(const std::vector<Entry> &items, const ObjectDelta &delta, std::uint32_t storage,
              const QString &folderPath, bool showHidden) {
  // The position starts at items.size(), meaning not held, so an early return never points at a
  // row.
  Edit made{items.size(), std::nullopt, false};
  std::optional<Entry> now = placed(delta, items, storage, folderPath, &made.unknown);
  if (made.unknown)
    return made;
  const bool here = now && now->storageId == storage && !now->path.isEmpty() && liesIn(now->path, folderPath);
  const bool shown = here && (showHidden || !now->name.startsWith(QLatin1Char('.')));
  made.held = heldAt(items, delta);
  const bool held = made.held < items.size();
  if (!held && !shown)
    return made; // of another folder
  // A change reported twice makes no second edit.
  if (held && shown && items[made.held] == *now)
    return made; // already as it is
  // The existing row is named by the id it has in the list. For an addition, braces evaluate left
  // to right, so the id is read before `now` is moved from.
  if (held)
    made.edit = shown ? ListingEdit{ListingEdit::Kind::replaced, items[made.held].id(), std::move(now)}
                      : ListingEdit{ListingEdit::Kind::removed, items[made.held].id(), std::nullopt};
  else
    made.edit = ListingEdit{ListingEdit::Kind::added, now->id(), std::move(now)};
  return made;
}

Edit inGathered(const std::vector<Entry> &items, const ObjectDelta &delta,
                const std::function<bool(const Entry &)> &keeps,
                const std::function<bool(std::uint32_t folder)> &gathersFrom) {
  Edit made{heldAt(items, delta), std::nullopt, false};
  const std::optional<Entry> now = withCoresPath(delta);
  const bool held = made.held < items.size();
  if (now && now->path.isEmpty()) {
    // `keeps` is not asked about an entry without a path. The change matters only if the list
    // holds the object or gathers from its parent folder; otherwise the result stays empty.
    made.unknown = held || gathersFrom(now->parent);
    return made;
  }
  // An object that is gone counts as not kept, so a held row of it is removed.
  const bool kept = now && keeps(*now);
  if (!held && !kept)
    return made;
  if (held && kept && items[made.held] == *now)
    return made;
  if (held)
    made.edit = kept ? ListingEdit{ListingEdit::Kind::replaced, items[made.held].id(), now}
                     : ListingEdit{ListingEdit::Kind::removed, items[made.held].id(), std::nullopt};
  else
    made.edit = ListingEdit{ListingEdit::Kind::added, now->id(), now};
  return made;
}

// The edit's position is valid only for the list it was worked out from, or one with the earlier
// edits of the same result applied. A position at or past the end means an addition, and `now`
// must then be set.
void apply(std::vector<Entry> &items, const Edit &edit) {
  if (!edit.edit)
    return;
  if (edit.held >= items.size())
    items.push_back(*edit.edit->now);
  else if (edit.edit->now)
    items[edit.held] = *edit.edit->now;
  else
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(edit.held));
}

namespace {

bool nameFound(const Search &search, const QString &name) {
  return name.toLower().contains(search.query.toLower()) && (search.showHidden || !name.startsWith(QLatin1Char('.')));
}

// Whether the search finds `entry` where its path says it lies.
bool finds(const Search &search, const Entry &entry) {
  // The name is tested first, then each folder above the item. A folder starting with a dot rules
  // the item out even when showHidden is true; that setting covers only the item's own name.
  if (!nameFound(search, entry.name))
    return false;
  const QStringList folders = entry.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // The last piece is the item's own name, so it is left out: "/DCIM/.cache/a.jpg" fails at
  // ".cache".
  for (qsizetype k = 0; k + 1 < folders.size(); ++k)
    if (folders[k].startsWith(QLatin1Char('.')) || folders[k] == QLatin1String("Android"))
      return false;
  return true;
}

} // namespace

ResultsEdit inResults(const std::vector<Entry> &results, const ObjectDelta &delta, const Search &search) {
  ResultsEdit made;
  std::optional<Entry> now = withCoresPath(delta);
  const size_t held = heldAt(results, delta);
  const size_t inside = insideAt(results, delta);
  const bool isHeld = held < results.size();
  const bool holds = inside < results.size();
  if (now && now->path.isEmpty()) {
    // Without its path: nothing to the results unless it is one of them or
    // holds some, or its name would make it one; a result changed where it
    // lies keeps its folder.
    if (!isHeld && !holds && !nameFound(search, now->name))
      return made;
    // Stays -1 for an object that is not held, which leads to `unknown` below since there is no
    // old path to build on.
    const qsizetype slash = isHeld ? results[held].path.lastIndexOf(QLatin1Char('/')) : -1;
    if (holds || slash < 0 || results[held].parent != now->parent) {
      made.unknown = true;
      return made;
    }
    // Keeps the old folder with its slash: "/DCIM/a.jpg" renamed to "b.jpg" becomes "/DCIM/b.jpg".
    now->path = results[held].path.left(slash + 1) + now->name;
  }
  // A folder that holds results and now lies elsewhere: their paths are read
  // again.
  if (holds && now && !liesIn(results[inside].path, now->path)) {
    made.unknown = true;
    return made;
  }
  // With rows 1 and 3 to go, the edits name 3 and then 1; the other way round, row 3 would have
  // moved to 2 by the second edit.
  if (!now) {
    // Gone, with the results that lay in it: each removed from the last, so
    // that every edit's place holds in what the ones before left.
    for (size_t k = results.size(); k-- > 0;)
      if (names(results[k], delta) || liesInChanged(results[k], delta))
        made.edits.push_back(Edit{k, ListingEdit{ListingEdit::Kind::removed, results[k].id(), std::nullopt}, false});
    return made;
  }
  const bool found = finds(search, *now);
  // The limit is tested for additions only, since a replacement does not lengthen the list. With a
  // limit of 100 and 100 results, a new match is dropped; at 99 it goes to the end.
  if (isHeld) {
    if (!found)
      made.edits.push_back(
          Edit{held, ListingEdit{ListingEdit::Kind::removed, results[held].id(), std::nullopt}, false});
    else if (!(results[held] == *now))
      made.edits.push_back(Edit{held, ListingEdit{ListingEdit::Kind::replaced, results[held].id(), now}, false});
  } else if (found && results.size() < search.limit) {
    // A search that stopped at its limit stays at it.
    made.edits.push_back(Edit{results.size(), ListingEdit{ListingEdit::Kind::added, now->id(), now}, false});
  }
  return made;
}

} // namespace vantorell::FolderChange
