/*
 * Decides what a drag means for a phone folder and carries out the drop. evaluate() only answers
 * an action and a hint, while perform() starts the work. Both first ask draggedPhoneItems(): phone
 * items are moved or copied on the phone, and for other data the local file URLs are copied to it.
 * Both settle move or copy through copiesOnDrop(), so hint and deed agree for the same items,
 * target and keys.
 */
#include "views/files/DropRules.h"

#include "bridge/Capabilities.h"
#include "model/UnicodeText.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/DroppedItems.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/WindowSheets.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"
#include "task/Task.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantorell {

namespace {

// The phone items of a drag that started in this process, in drag order;
// empty for any other drag.
const QList<Entry> *draggedPhoneItems(const QMimeData *data) {
  // Null and an empty list differ for the callers: null sends them on to the file URLs, an empty
  // list is refused.
  const auto *provider = qobject_cast<const PhonePromiseProvider *>(data);
  return provider ? &provider->promised() : nullptr;
}

DropHint refusedDrop(const QString &label, bool framesFiles) {
  return DropHint{label, QStringLiteral("nosign"), framesFiles, true};
}

bool isDirectoryURL(const QUrl &url) {
  // A trailing slash settles it without asking the disk.
  return url.path().endsWith(QLatin1Char('/')) || QFileInfo(url.toLocalFile()).isDir();
}

// One item from another storage makes the whole drop a copy: with items on storages 1, 1 and 2 and
// the target on 1, all three are copied.
bool copiesOnDrop(const QList<Entry> &items, std::uint32_t storage, Qt::KeyboardModifiers modifiers) {
  return DropRules::copyModifier(modifiers) ||
         std::any_of(items.begin(), items.end(), [&](const Entry &item) { return item.storageId != storage; });
}

} // namespace

bool DropRules::copyModifier(Qt::KeyboardModifiers modifiers) {
  return modifiers & (Qt::ControlModifier | Qt::AltModifier);
}

QList<QUrl> DropRules::fileURLs(const QMimeData *data) {
  QList<QUrl> files;
  if (!data || !data->hasUrls())
    return files;
  // URLs that are not local files are left out, so a mixed drag still offers its local part.
  for (const QUrl &url : data->urls())
    if (url.isValid() && url.isLocalFile())
      files << url;
  return files;
}

std::optional<Entry> DropRules::springFolder(const QMimeData *data, const std::optional<Entry> &folder) {
  if (!folder)
    return std::nullopt;
  // A dragged folder held over itself must not spring open. Paths are compared in composed form,
  // so two Unicode spellings of one name match.
  if (const QList<Entry> *items = draggedPhoneItems(data)) {
    const QString path = composed(folder->path);
    for (const Entry &item : *items)
      if (item.storageId == folder->storageId && composed(item.path) == path)
        return std::nullopt;
  }
  return folder;
}

DropRules::Decision DropRules::evaluate(const QMimeData *data, Qt::KeyboardModifiers modifiers,
                                        const std::optional<Target> &target, const BrowserModel &model,
                                        bool framesFiles) {
  if (!target)
    return {Qt::IgnoreAction,
            refusedDrop(QStringLiteral("Shortcuts can't take files. Drop on a folder."), framesFiles)};

  if (const QList<Entry> *items = draggedPhoneItems(data)) {
    if (items->isEmpty())
      return {Qt::IgnoreAction,
              refusedDrop(QStringLiteral("Only files and folders can be copied to the phone"), framesFiles)};
    // Counted by kind, folders and files, as drops from the file manager are.
    const qsizetype folders =
        std::count_if(items->begin(), items->end(), [](const Entry &item) { return item.isFolder; });
    // Five items with two folders among them are counted as 2 folders and 3 files.
    const QString count = foldersAndFilesPhrase(folders, items->size() - folders);
    const QString into = composed(target->path);

    // Refused only if every item already lies in the target; a mixed drag goes on. This comes
    // before the choice of move or copy, so holding a copy key does not change it.
    const bool allHere = std::all_of(items->begin(), items->end(), [&](const Entry &item) {
      if (item.storageId != target->storage)
        return false;
      const QString parent = EntryEdits::parentPath(item.path);
      return parent == target->path || composed(parent) == into;
    });
    if (allHere)
      return {Qt::IgnoreAction, refusedDrop(QStringLiteral("Already in ") + target->name, framesFiles)};

    // "/A/B" into "/A/B/C" is refused, because a slash follows the shared start; "/A/B" into
    // "/A/BC" is not. One such item refuses the whole drag. Items on another storage are passed
    // over, since equal paths there name different folders.
    const bool intoItself = std::any_of(items->begin(), items->end(), [&](const Entry &item) {
      if (item.storageId != target->storage)
        return false;
      const QString path = composed(item.path);
      return path == into ||
             (into.size() > path.size() && into.at(path.size()) == QLatin1Char('/') && into.startsWith(path));
    });
    if (intoItself)
      return {Qt::IgnoreAction, refusedDrop(QStringLiteral("A folder can't go inside itself"), framesFiles)};

    // Only a copy asks for the phone's copyObjects capability; a move goes on to its hint without
    // it.
    if (copiesOnDrop(*items, target->storage, modifiers)) {
      const std::shared_ptr<ConnectedPhone> &phone = model.phoneCenter().phone();
      if (!phone || !phone->details.capabilities.copyObjects)
        return {Qt::IgnoreAction,
                refusedDrop(QStringLiteral("This phone can't copy files between folders"), framesFiles)};
      return {Qt::CopyAction, DropHint{QStringLiteral("Copy ") + count + QStringLiteral(" to ") + target->name,
                                       QStringLiteral("plus.square.on.square"), framesFiles, false}};
    }
    return {Qt::MoveAction, DropHint{QStringLiteral("Move ") + count + QStringLiteral(" to ") + target->name,
                                     QStringLiteral("arrow.right"), framesFiles, false}};
  }

  const QList<QUrl> urls = fileURLs(data);
  if (urls.isEmpty())
    return {Qt::IgnoreAction,
            refusedDrop(QStringLiteral("Only files and folders can be copied to the phone"), framesFiles)};
  const qsizetype folders = std::count_if(urls.begin(), urls.end(), isDirectoryURL);
  const QString count = foldersAndFilesPhrase(folders, urls.size() - folders);
  // Files of this computer are copied whatever keys are held: the modifiers play no part here.
  return {Qt::CopyAction, DropHint{QStringLiteral("Copy ") + count + QStringLiteral(" to ") + target->name,
                                   QStringLiteral("arrow.up.to.line"), framesFiles, false}};
}

bool DropRules::perform(const QMimeData *data, Qt::KeyboardModifiers modifiers, const std::optional<Target> &target,
                        BrowserModel &model) {
  // Cleared ahead of every return, so a drop that comes to nothing leaves no hint behind.
  model.sheets().setDropHint(std::nullopt);
  if (!target)
    return false;
  // Held as an own shared pointer, which is then passed to the task that outlives this call.
  const std::shared_ptr<ConnectedPhone> phone = model.phoneCenter().phone();

  if (const QList<Entry> *items = draggedPhoneItems(data)) {
    if (items->isEmpty() || !phone)
      return false;
    const bool copy = copiesOnDrop(*items, target->storage, modifiers);
    // The task gets its own copy of the items, as the list belongs to the drag's data, and a
    // QPointer that turns null if the model goes away meanwhile. The true returned below means
    // started, not finished.
    startDetached(moveDroppedItems(QPointer<BrowserModel>(&model), phone,
                                   std::vector<Entry>(items->begin(), items->end()), target->storage, target->path,
                                   copy),
                  copy ? "copy dropped items on the phone" : "move dropped items on the phone");
    return true;
  }

  const QList<QUrl> urls = fileURLs(data);
  if (urls.isEmpty() || !phone)
    return false;
  // The window's road: names already taken there are dealt with as "Same
  // names" says.
  model.edits().copyToPhone(urls, target->storage, target->path);
  return true;
}

} // namespace vantorell
