#pragma once
// The one reading of a phone's change of one object (ObjectDelta) against a
// list a window holds: a folder's items, an earlier column, the whole-phone
// search's results, a storage's root in the sidebar, or the items a
// shortcut gathers. It finds the item the change names and where the object
// lies now, and makes the edit the change is to that list (ListingEdit: one
// item added, removed or replaced where it stands). Every list that follows
// the phone reads its changes here, so that a change means the same to each;
// the owner of a window's items and results (EntryList) applies the edit to
// them once, in place, and tells it to its views as row ranges.

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "model/browser/ListingEdit.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantorell::FolderChange {

// Whether `item` is the object the change names.
bool names(const Entry &item, const ObjectDelta &delta);
// Whether `item` lies directly in the object the change names (a folder).
bool liesInChanged(const Entry &item, const ObjectDelta &delta);
// Where in `items` the item is that the change names, or items.size().
size_t heldAt(const std::vector<Entry> &items, const ObjectDelta &delta);
// Where in `items` an item is that lies in the changed object (a folder that
// holds it), or items.size().
size_t insideAt(const std::vector<Entry> &items, const ObjectDelta &delta);

// The object as it is now, with its path: the core's when it gave one (the
// entry's own, or its folder's), else made from its folder's when `items`
// are the items of that folder (on
// `storage` at `folderPath`) and hold one with the same parent. Nullopt when
// the object is gone; `unknown` set when its path can't be told that way.
std::optional<Entry> placed(const ObjectDelta &delta, const std::vector<Entry> &items, std::uint32_t storage,
                            const QString &folderPath, bool *unknown);

// Whether `path` lies directly in the folder `folderPath`.
bool liesIn(const QString &path, const QString &folderPath);

// Whether the object lies deeper inside a folder of `folderPath` on `storage`
// that `items` (the items of `folderPath`) don't hold, names that begin with
// "." counting only when `showHidden`: that folder was made with it, and
// whether its own change comes can't be told, so the items are read again.
bool inUnheldFolder(const std::vector<Entry> &items, const ObjectDelta &delta, std::uint32_t storage,
                    const QString &folderPath, bool showHidden);

// What a change does to a list: the item it names (`held`, items.size() for
// none) and the edit, if any; `unknown` when there is no telling whether the
// object belongs to the list (the list is then read again).
struct Edit {
  size_t held = 0;
  std::optional<ListingEdit> edit;
  bool unknown = false;
};

// The edit of the items of the folder `folderPath` on `storage` (names that
// begin with "." only when `showHidden`).
Edit inFolder(const std::vector<Entry> &items, const ObjectDelta &delta, std::uint32_t storage,
              const QString &folderPath, bool showHidden);
// The edit of items gathered by a rule rather than from one folder (a
// shortcut's walk): `keeps` tells whether the object, as it is now, belongs;
// `gathersFrom`, whether the items were gathered from the folder with that
// handle. An object whose path the core didn't give is unknown when it is one
// of the items or lies in such a folder, and of no concern otherwise.
Edit inGathered(const std::vector<Entry> &items, const ObjectDelta &delta,
                const std::function<bool(const Entry &)> &keeps,
                const std::function<bool(std::uint32_t folder)> &gathersFrom);
// Applies `edit` to the items it was made from.
void apply(std::vector<Entry> &items, const Edit &edit);

// What the whole-phone search finds: names that hold `query` whatever the
// case (names that begin with "." only when `showHidden`), outside the
// folders it doesn't search inside (hidden ones and "Android"), and no more
// than `limit` of them.
struct Search {
  QString query;
  bool showHidden = false;
  size_t limit = 0;
};
// What a change does to the whole-phone search's results: the edits, to be
// applied (apply()) one after another, each to the results the one before
// left; `unknown` when the results can't follow the change (the phone is
// then searched again).
struct ResultsEdit {
  std::vector<Edit> edits;
  bool unknown = false;
};
// The edits of the whole-phone search's results `results`, found by
// `search` in the order the phone answered: the object joins them at their
// end when the search would find it now (unless they are at the limit),
// leaves them when it wouldn't, or takes its own place; gone, the results
// that lay in it (a folder) go with it. An object without its path takes
// its folder's from the result it was, where it lies in the same folder.
// Unknown: a folder that holds results and now lies elsewhere (their paths
// are read again), or an object without its path that no result places.
ResultsEdit inResults(const std::vector<Entry> &results, const ObjectDelta &delta, const Search &search);

} // namespace vantorell::FolderChange
