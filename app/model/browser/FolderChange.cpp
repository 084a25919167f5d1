#include "model/browser/FolderChange.h"

#include "model/UnicodeText.h"
#include "model/browser/Location.h"

#include <algorithm>

namespace vantorell::FolderChange {

// Handles are the phone's, one for each object across its storages.
bool names(const Entry &item, const ObjectDelta &delta) { return item.handle == delta.handle; }

bool liesInChanged(const Entry &item, const ObjectDelta &delta) { return item.parent == delta.handle; }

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
  if (now && now->path.isEmpty() && delta.folder && !delta.folder->isEmpty()) {
    const QString &folder = *delta.folder;
    now->path = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + now->name;
  }
  return now;
}

} // namespace

bool liesIn(const QString &path, const QString &folderPath) {
  return composed(Location::parentPath(path)) == composed(folderPath);
}

bool inUnheldFolder(const std::vector<Entry> &items, const ObjectDelta &delta, std::uint32_t storage,
                    const QString &folderPath, bool showHidden) {
  const std::optional<Entry> now = withCoresPath(delta);
  if (!now || now->storageId != storage || now->path.isEmpty() || liesIn(now->path, folderPath))
    return false;
  const QString path = composed(now->path);
  const QString prefix = composed(folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/'));
  if (!path.startsWith(prefix))
    return false;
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
    return now;
  }
  if (now->parent == items.front().parent)
    now->path = (folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/')) + now->name;
  return now;
}

Edit inFolder(const std::vector<Entry> &items, const ObjectDelta &delta, std::uint32_t storage,
              const QString &folderPath, bool showHidden) {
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
  if (held && shown && items[made.held] == *now)
    return made; // already as it is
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
    made.unknown = held || gathersFrom(now->parent);
    return made;
  }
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

} // namespace vantorell::FolderChange
