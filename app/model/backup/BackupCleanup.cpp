/*
 * Clears files the phone no longer holds out of a backup folder, preferring the Trash. The static
 * half does the file work: target() turns each index path into a checked absolute one, and
 * remove() acts on it and sums up what happened. The other half holds one finished scan's list
 * with the ticks on it; the sheet's signals refill or empty that list, chosen() derives the
 * selection from it, and trash() flattens the chosen groups into paths for remove(). List, folder
 * and folder identity must come from the same scan, so they are set and cleared together.
 */
#include "model/backup/BackupCleanup.h"

#include "model/Dialogs.h"
#include "model/backup/BackupSheetModel.h"
#include "model/backup/BackupStore.h"
#include "model/notices/RevealNotice.h"
#include "model/notices/ToastsInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "platform/FileOps.h"
#include "platform/VolumePaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace vantorell {

namespace {

const QString &cleanupIndexFolder() {
  static const QString name = QStringLiteral(".vantorell");
  return name;
}

// Compares text only, so both paths must already be resolved. The slash added to the folder keeps
// "/media/Backup2" from counting as inside "/media/Backup".
bool cleanupWithin(const QString &path, const QString &folder) {
  if (path == folder)
    return true;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

// A path where nothing exists is neither kind, so this also drops files that are already gone.
bool cleanupActsOn(FileOps::Kind kind) { return kind == FileOps::Kind::file || kind == FileOps::Kind::link; }

// A file another user of this computer owns (a backup drive they share) is
// theirs: it never goes into this user's Trash, where they can't reach it.
bool ownedByAnotherUser(const QString &path) {
  // lstat judges a link by its own owner, not its target's. A failed call answers false.
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid != ::geteuid();
}

// Whether a link stands at the backup folder's own name (its last
// component; links above it are the user's way to their drives).
bool cleanupFolderIsLink(const QString &folder) {
  QString path = folder;
  // With a trailing slash, lstat would follow the link and report the folder behind it. A lone "/"
  // is kept.
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

std::optional<QString> BackupCleanup::replaced(const QString &folder, const std::optional<QString> &identity) {
  // cleanPath drops a trailing slash, which would otherwise leave fileName() empty:
  // "/media/usb/Backups/" gives "Backups".
  const QString name = QStringLiteral("“") + QFileInfo(QDir::cleanPath(folder)).fileName() + QStringLiteral("”");
  if (cleanupFolderIsLink(folder))
    return QStringLiteral("The backup folder ") + name +
           QStringLiteral(" was replaced by a link to another place, so nothing was moved to the Trash.");
  const std::optional<QString> now = BackupStore::folderIdentity(folder);
  // Only two known, differing identities refuse. When either is unknown there is nothing to
  // compare, and the folder is accepted.
  if (identity && now && *identity != *now)
    return QStringLiteral("The backup folder ") + name +
           QStringLiteral(" was replaced by another folder, so nothing was moved to the Trash.");
  return std::nullopt;
}

// Resolves the links in the parent but not in the last component, so a link inside the backup is
// acted on itself and its target stays. With "/media/usb/Backup" and "DCIM/a.jpg", the parent
// "/media/usb/Backup/DCIM" is resolved and checked, then "/a.jpg" is put back on.
std::optional<QString> BackupCleanup::target(const QString &resolvedFolder, const QString &local) {
  if (resolvedFolder.isEmpty() || local.isEmpty() || local.startsWith(QLatin1Char('/')) || local.contains(QChar(u'\0')))
    return std::nullopt;
  // split keeps empty parts, so "DCIM//a.jpg" and "DCIM/" are refused below along with "." and
  // "..".
  const QStringList parts = local.split(QLatin1Char('/'));
  for (const QString &part : parts)
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
      return std::nullopt;
  if (parts.size() > 1 && parts.front() == cleanupIndexFolder())
    return std::nullopt;

  const QString parent =
      parts.size() == 1 ? resolvedFolder
                        : resolvedFolder + QLatin1Char('/') + parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
  // Empty when the parent doesn't exist. A "DCIM" that links to a folder elsewhere resolves
  // outside the backup and is refused here.
  const QString resolvedParent = QFileInfo(parent).canonicalFilePath();
  if (resolvedParent.isEmpty() || !cleanupWithin(resolvedParent, resolvedFolder))
    return std::nullopt;
  // The backup's own index and manifest, however they are reached.
  const QString index = resolvedFolder + QLatin1Char('/') + cleanupIndexFolder();
  if (cleanupWithin(resolvedParent, index))
    return std::nullopt;
  // The index folder may itself be a link, so its real place is barred too. The empty check
  // matters: cleanupWithin() with an empty folder compares against "/" and would match every
  // absolute path.
  const QString resolvedIndex = QFileInfo(index).canonicalFilePath();
  if (!resolvedIndex.isEmpty() && cleanupWithin(resolvedParent, resolvedIndex))
    return std::nullopt;
  // The index folder named by itself has the backup folder as its parent, so none of the parent
  // checks catch it.
  if (parts.size() == 1 && parts.front() == cleanupIndexFolder())
    return std::nullopt;
  return (resolvedParent.endsWith(QLatin1Char('/')) ? resolvedParent : resolvedParent + QLatin1Char('/')) +
         parts.back();
}

std::optional<QString> BackupCleanup::remove(const QString &folder, const std::vector<QString> &locals,
                                             const QString &volume, const Ask &ask) {
  return remove(folder, locals, volume, ask, FileOps::shared());
}

std::optional<QString> BackupCleanup::remove(const QString &folder, const std::vector<QString> &locals,
                                             const QString &volume, const Ask &ask, FileOps &ops) {
  // A link at the backup folder's place leads elsewhere: nothing there is
  // the backup's.
  const QString resolvedFolder =
      folder.isEmpty() || cleanupFolderIsLink(folder) ? QString() : QFileInfo(folder).canonicalFilePath();
  // An empty resolvedFolder makes target() refuse every path, so the loop then does nothing and
  // the answer is none.
  qint64 moved = 0;
  qint64 deleted = 0;
  bool asked = false;
  for (std::size_t at = 0; at < locals.size(); ++at) {
    // Resolved again for each file right before it is acted on, so a folder swapped for a link
    // during a long run is noticed at the next file.
    const std::optional<QString> path = target(resolvedFolder, locals[at]);
    if (!path || !cleanupActsOn(ops.lstat(*path)) || ownedByAnotherUser(*path))
      continue;
    if (ops.moveToTrash(*path)) {
      ++moved;
      continue;
    }
    // The first file that can't go to the Trash brings the question; a yes also covers later ones,
    // though each still tries the Trash first.
    if (!asked) {
      asked = true;
      qint64 remaining = 0;
      // Counting from `at` takes in the file that just failed and leaves out those already moved:
      // if the second of three fails, the question can name at most two.
      for (std::size_t later = at; later < locals.size(); ++later) {
        const std::optional<QString> laterPath = target(resolvedFolder, locals[later]);
        if (laterPath && cleanupActsOn(ops.lstat(*laterPath)))
          ++remaining;
      }
      const QString question = QStringLiteral("\u201C") + volume + QStringLiteral("\u201D has no Trash. Delete ") +
                               countPhrase(remaining, QStringLiteral("file")) + QStringLiteral(" right away?");
      // A no, or no `ask` at all, ends the whole run: later files aren't even tried for the Trash.
      // Files moved before stay moved and are still summed up.
      if (!ask || !ask(question))
        break;
    }
    // A file that can't be deleted is passed over and missing from the count.
    if (ops.removeFile(*path))
      ++deleted;
  }
  if (moved > 0 && deleted > 0)
    return QStringLiteral("Moved ") + countPhrase(moved, QStringLiteral("file")) +
           QStringLiteral(" to the Trash, deleted ") + sentenceLocale().toString(deleted);
  if (moved > 0)
    return QStringLiteral("Moved ") + countPhrase(moved, QStringLiteral("file")) + QStringLiteral(" to the Trash");
  if (deleted > 0)
    return QStringLiteral("Deleted ") + countPhrase(deleted, QStringLiteral("file"));
  return std::nullopt;
}

bool BackupCleanup::askDelete(const QString &question) {
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.message = question;
  // The position in this list is the number that comes back, so "Delete" must stay second for the
  // comparison with 1.
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
  return Dialogs::shared().confirmDeleteRightAway(alert).button == 1;
}

// The storage id is part of the key because two storages can both hold "/DCIM".
QString BackupCleanup::folderKey(std::uint32_t storageId, const QString &path) {
  return QString::number(storageId) + QLatin1Char(':') + path;
}

QString BackupCleanup::parentPath(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  // The test takes in both -1 (no slash) and 0 ("/a.jpg"), where left(0) would give an empty path.
  // "/DCIM/a.jpg" has its last slash at 5 and gives "/DCIM".
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A file is filed under its direct parent only: "/DCIM/Camera/a.jpg" goes to "/DCIM/Camera", not
// "/DCIM". These keys must match those of key(), by which trash() finds the groups.
BackupCleanup::Groups BackupCleanup::group(const std::vector<BackupScan::MissingFile> &files) {
  Groups groups;
  for (const BackupScan::MissingFile &file : files)
    groups[folderKey(file.storageId, parentPath(file.path))].push_back(file);
  return groups;
}

// An empty name counts as none at each step, so the question before deleting never shows empty
// quotes.
QString BackupCleanup::volumeName(const QString &folder) {
  VolumePaths &volumes = VolumePaths::shared();
  if (const std::optional<QString> label = volumes.nameOf(folder); label && !label->isEmpty())
    return *label;
  if (const std::optional<VolumePaths::Volume> volume = volumes.volumeOf(folder); volume && !volume->name.isEmpty())
    return volume->name;
  return QStringLiteral("This drive");
}

QString BackupCleanup::key(const BackupScan::Missing &folder) { return folderKey(folder.storageId, folder.path); }

// ---- the model of one open clean-up sheet ----

BackupCleanup::BackupCleanup(BackupSheetModel *sheet, QObject *parent) : QObject(parent), m_sheet(sheet) {
  // Without a sheet the model is valid but stays empty.
  if (sheet) {
    connect(sheet, &BackupSheetModel::scanChanged, this, [this] { retake(); });
    // A list taken for one phone or folder is never kept for another: it
    // waits for the next finished scan.
    connect(sheet, &BackupSheetModel::phoneChanged, this, [this] { forget(); });
    // The finished scan of the old folder can still be in place when this signal comes. retake()
    // would pair its list with the new folder, so the list is dropped instead.
    connect(sheet, &BackupSheetModel::folderChanged, this, [this] { forget(); });
  }
  // A scan that finished before the sheet opened sends no more signals, so it is picked up here.
  retake();
}

void BackupCleanup::forget() {
  m_files.clear();
  m_folders.clear();
  m_storageFolders.clear();
  m_filesFolder.clear();
  m_filesFolderIdentity.reset();
  m_missing = 0;
  m_missingBytes = 0;
  m_ticked.clear();
  m_open.clear();
  Q_EMIT changed();
}

// Everything is emptied first, so a scan that is counting, failed or idle leaves no list behind.
// Ticks don't survive a new count.
void BackupCleanup::retake() {
  m_ticked.clear();
  m_open.clear();
  m_files.clear();
  m_folders.clear();
  m_storageFolders.clear();
  m_filesFolder.clear();
  m_filesFolderIdentity.reset();
  m_missing = 0;
  m_missingBytes = 0;
  if (m_sheet && m_sheet->scan().is(BackupSheetModel::Scan::Kind::done)) {
    const BackupScan &report = m_sheet->scan().report();
    m_files = group(report.missingFiles);
    m_folders = report.missingFolders;
    for (const BackupScan::StorageFolder &storage : report.storages)
      m_storageFolders.insert(storage.id, storage.folder);
    // Read together with the report, since the files' relative paths mean something only inside
    // this folder.
    m_filesFolder = m_sheet->folder();
    // The folder the count looked at: a folder put in its place later
    // gives nothing to the Trash.
    m_filesFolderIdentity = BackupStore::folderIdentity(m_filesFolder);
    m_missing = report.missing;
    m_missingBytes = report.missingBytes;
  }
  Q_EMIT changed();
}

std::vector<BackupScan::Missing> BackupCleanup::chosen() const {
  std::vector<BackupScan::Missing> out;
  // Walks the scan's folders rather than the ticks, so a ticked key that matches no folder selects
  // nothing.
  for (const BackupScan::Missing &folder : m_folders)
    if (m_ticked.contains(key(folder)))
      out.push_back(folder);
  return out;
}

QString BackupCleanup::title() const {
  const bool phone = m_sheet && m_sheet->phone();
  return QStringLiteral("No longer on ") + (phone ? m_sheet->phone()->shownName() : QStringLiteral("your phone"));
}

// Totals of the whole scan, whatever is ticked; status() gives those of the selection.
QString BackupCleanup::subtitle() const {
  return countPhrase(m_missing, QStringLiteral("file")) + QStringLiteral(" · ") + byteString(m_missingBytes) +
         QStringLiteral(" in the backup");
}

QString BackupCleanup::status() const {
  const std::vector<BackupScan::Missing> picked = chosen();
  if (picked.empty())
    return QStringLiteral("Nothing chosen");
  // Uses the scan's own figures per folder, not the number of files listed in m_files.
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  for (const BackupScan::Missing &folder : picked) {
    files += folder.files;
    bytes += folder.bytes;
  }
  return countPhrase(files, QStringLiteral("file")) + QStringLiteral(" · ") + byteString(bytes) +
         QStringLiteral(" chosen");
}

QString BackupCleanup::moveTitle() const {
  std::int64_t files = 0;
  for (const BackupScan::Missing &folder : chosen())
    files += folder.files;
  return QStringLiteral("Move ") + countPhrase(files, QStringLiteral("File")) + QStringLiteral(" to Trash");
}

bool BackupCleanup::canMove() const { return !chosen().empty(); }

QString BackupCleanup::moveHelp() const { return canMove() ? QString() : QStringLiteral("Tick the folders to remove"); }

QString BackupCleanup::label(const BackupScan::Missing &folder) const {
  // Once the backup sheet's model is gone no storage name can be had, so the path stands alone.
  if (!m_sheet)
    return ShownText::path(folder.path);
  const QString label = m_sheet->folderLabel(folder.storageId, folder.path);
  const auto kept = m_storageFolders.constFind(folder.storageId);
  if (kept == m_storageFolders.constEnd())
    return label;
  // Must be the separator that folderLabel() joins with, or the storage's name can't be cut off.
  const QString separator = QStringLiteral(" › ");
  const qsizetype end = label.indexOf(separator);
  const QString storage = end < 0 ? label : label.left(end);
  const QString card = ShownText::name(*kept);
  // mid() starts at the separator: "SD card › DCIM" kept in "SD card 2" becomes "SD card 2 ›
  // DCIM". A label without a separator is replaced whole.
  return card == storage ? label : card + label.mid(storage.size());
}

void BackupCleanup::toggle(const QString &key) {
  // remove() answers false when the key wasn't there, which is when it has to be added.
  if (!m_ticked.remove(key))
    m_ticked.insert(key);
  Q_EMIT changed();
}

void BackupCleanup::toggleOpen(const QString &key) {
  if (!m_open.remove(key))
    m_open.insert(key);
  Q_EMIT changed();
}

void BackupCleanup::tickAll() {
  m_ticked.clear();
  for (const BackupScan::Missing &folder : m_folders)
    m_ticked.insert(key(folder));
  Q_EMIT changed();
}

// The ticks play no part here: the caller passes the folders, and one without listed files adds
// nothing.
bool BackupCleanup::trash(const std::vector<BackupScan::Missing> &folders) {
  std::vector<QString> locals;
  for (const BackupScan::Missing &folder : folders) {
    const auto found = m_files.constFind(key(folder));
    if (found == m_files.constEnd())
      continue;
    for (const BackupScan::MissingFile &file : found.value())
      locals.push_back(file.local);
  }
  // Folder and paths are copies, so a retake() or forget() during the removal can't change what
  // remove() works on.
  const QString folder = m_filesFolder;
  if (const std::optional<QString> refusal = replaced(folder, m_filesFolderIdentity)) {
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"), *refusal, ToastTone::failure);
    return false;
  }
  const std::optional<QString> summary = remove(folder, locals, volumeName(folder), &BackupCleanup::askDelete);
  // Nothing was moved or deleted: no toast, no signal and no new count, and the list stays as it
  // was.
  if (!summary)
    return false;
  ToastsInterface::shared().post(QStringLiteral("trash"), *summary, ToastTone::success);
  // The sheet closes on removed() and may take this model with it.
  const QPointer<BackupSheetModel> sheet = m_sheet;
  // After this signal no member may be touched. The local pointer turns null should the backup
  // sheet's model be gone as well.
  Q_EMIT removed();
  if (sheet)
    sheet->rescan();
  return true;
}

void BackupCleanup::showInFileManager() {
  // Before a scan has finished there is no folder on record, so the sheet's present one is opened.
  const QString folder = m_filesFolder.isEmpty() && m_sheet ? m_sheet->folder() : m_filesFolder;
  QString open = folder;
  const std::vector<BackupScan::Missing> picked = chosen();
  if (!picked.empty()) {
    const auto found = m_files.constFind(key(picked.front()));
    if (found != m_files.constEnd() && !found.value().empty()) {
      const QString resolved = QFileInfo(folder).canonicalFilePath();
      // The same check as for removal: a refused path leaves the backup folder to be opened. Only
      // the parent has to exist, so this works even when the file itself is gone.
      if (const std::optional<QString> path = target(resolved, found.value().front().local))
        open = QFileInfo(*path).path();
    }
  }
  RevealNotice::openFolder(QUrl::fromLocalFile(open));
}

} // namespace vantorell
