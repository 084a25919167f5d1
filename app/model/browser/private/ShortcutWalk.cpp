// The walk of a shortcut's folders.

#include "model/browser/private/ShortcutWalk.h"
#include "model/browser/private/PhoneErrorCode.h"

#include "bridge/PhoneDevice.h"
#include "model/UnicodeText.h"
#include "model/browser/Location.h"

#include <QStringList>

#include <algorithm>
#include <unordered_set>

namespace vantorell {

namespace {

// A failure met on a shortcut walk: a disconnection ends the walk (thrown
// again), a folder that is not there counts as none, and anything else (a
// timeout, a refusal, a locked phone) is kept in `failure`, the first one
// only, while the walk goes on. Without `failure` everything counts as none.
void absorbWalkFailure(std::exception_ptr error, std::exception_ptr *failure) {
  // With no place to keep a failure, even a disconnection is swallowed here, so this test must
  // come before the one that throws.
  if (!failure)
    return;
  const std::optional<StatusCode> code = phoneErrorCode(error);
  // A failure that is no PhoneError has no code. It equals neither status tested here and is kept
  // like a timeout.
  if (code == StatusCode::disconnected)
    std::rethrow_exception(error);
  if (code == StatusCode::notFound)
    return;
  if (!*failure)
    *failure = error;
}

bool isMediaKindForWalk(const QString &kind) {
  return kind == QStringLiteral("image") || kind == QStringLiteral("video");
}

} // namespace

std::vector<Entry> ShortcutWalk::list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut) {
  return list(device, storages, shortcut, nullptr);
}

std::vector<Entry> ShortcutWalk::list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut,
                                      std::exception_ptr *failure) {
  // The null hook becomes an empty std::function, which the walk tests before calling.
  return list(device, storages, shortcut, failure, nullptr);
}

std::vector<Entry> ShortcutWalk::list(PhoneDevice &device, const std::vector<Storage> &storages, Shortcut shortcut,
                                      std::exception_ptr *failure, const FolderHook &beforeListing,
                                      std::vector<std::uint32_t> *listed) {
  const bool onlyMedia = keepsOnlyMedia(shortcut);
  // Shared by all storages and roots, so an item reached through two overlapping roots is kept
  // once, at the place it was first met.
  std::unordered_set<std::uint64_t> seen;
  std::vector<Entry> result;
  const auto take = [&](const Entry &entry) {
    if (seen.insert(entry.id()).second)
      result.push_back(entry);
  };
  for (const Storage &storage : storages) {
    for (const ShortcutRoot &root : roots(shortcut)) {
      Entry top;
      try {
        top = device.stat(storage.id, root.path);
      } catch (...) {
        // A disconnection thrown again from this handler leaves the whole function, and the items
        // gathered so far are lost with it. Any other failure only skips this root on this
        // storage.
        absorbWalkFailure(std::current_exception(), failure);
        continue;
      }
      if (!top.isFolder)
        continue;
      std::vector<Entry> pending{top};
      int listedHere = 0;
      while (!pending.empty()) {
        // Folders still pending at the cap are dropped without setting `failure`. A walked root
        // holding 500 folders with none below them has itself and 399 of them listed, and 101 stay
        // unread.
        if (listedHere >= kListingsPerRoot)
          break;
        // Taken from the back, so the walk goes depth first, and the result has no sorted order.
        // The entry must be moved out before pop_back destroys it.
        const Entry folder = std::move(pending.back());
        pending.pop_back();
        std::vector<Entry> children;
        try {
          // Inside the try, so a hook that throws is treated like a failed listing and the folder
          // is not listed.
          if (beforeListing)
            beforeListing(storage.id, folder.path);
          children = device.list(storage.id, folder.path);
        } catch (...) {
          absorbWalkFailure(std::current_exception(), failure);
          children.clear(); // a folder that cannot be read counts as empty
        }
        // A folder whose listing failed counts too, both towards the cap and in `listed`.
        ++listedHere;
        if (listed)
          listed->push_back(folder.handle);
        for (const Entry &child : children) {
          // Tested before the folder case, so a hidden folder is never entered either.
          if (child.name.startsWith(QLatin1Char('.')))
            continue;
          if (child.isFolder) {
            // A walked root's folders are only passed through and never become items. With a root
            // not walked nothing is added to `pending`, so the loop ends after the root itself.
            if (root.walked)
              pending.push_back(child);
            else if (!onlyMedia)
              take(child);
            continue;
          }
          if (onlyMedia && !isMediaKindForWalk(child.kind))
            continue;
          take(child);
        }
      }
    }
  }
  return result;
}

bool ShortcutWalk::walks(Shortcut shortcut, const Entry &folder) {
  if (!folder.isFolder || folder.path.isEmpty() || folder.name.startsWith(QLatin1Char('.')))
    return false;
  // Both sides of the comparison go through composed(), so that one name in two Unicode forms
  // still matches.
  const QString path = composed(folder.path);
  for (const ShortcutRoot &root : roots(shortcut)) {
    const QString top = composed(root.path);
    // The closing slash keeps siblings apart: with a top of /a, the path /ab/c is not below it.
    const QString prefix = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
    if (path == top)
      return true;
    if (!root.walked || !path.startsWith(prefix))
      continue;
    const QStringList below = path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (std::none_of(below.begin(), below.end(), [](const QString &part) { return part.startsWith(QLatin1Char('.')); }))
      return true;
  }
  return false;
}

bool ShortcutWalk::gathers(Shortcut shortcut, const Entry &entry) {
  if (entry.path.isEmpty() || entry.name.startsWith(QLatin1Char('.')))
    return false;
  const bool onlyMedia = keepsOnlyMedia(shortcut);
  if (!entry.isFolder && onlyMedia && !isMediaKindForWalk(entry.kind))
    return false;
  // The tests below look at the folder holding the entry, since the entry's own name was checked
  // above.
  const QString folder = composed(Location::parentPath(entry.path));
  for (const ShortcutRoot &root : roots(shortcut)) {
    const QString top = composed(root.path);
    // In the root itself: a file, or a folder of a root not walked.
    if (folder == top) {
      if (!entry.isFolder || (!root.walked && !onlyMedia))
        return true;
      // Another root may still gather the entry, so this one does not settle the answer.
      continue;
    }
    // Below a walked root, through folders the walk enters (none hidden).
    const QString prefix = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
    if (!root.walked || entry.isFolder || !folder.startsWith(prefix))
      continue;
    // With a top of /a, a file in /a/b/.c leaves the parts b and .c, and the second one rules it
    // out.
    const QStringList below = folder.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (std::none_of(below.begin(), below.end(), [](const QString &part) { return part.startsWith(QLatin1Char('.')); }))
      return true;
  }
  return false;
}

} // namespace vantorell
