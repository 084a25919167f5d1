/*
 * Builds the list of phone folders that files from this computer can go to, measures those files,
 * and passes the copy on. load() and measureItems() are coroutines that fill m_folders and
 * m_measures independently and in either order; until they finish, the read-only queries answer
 * with nothing or an empty list. The choice is kept as a key and looked up in the folder list on
 * demand, so it can be set before the list arrives. start() needs a choice that the list holds,
 * and the phone that load() read must still be open.
 */
#include "model/transfer/CopyToPhoneSheetModel.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/StorageListing.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "model/transfer/TransferRules.h"
#include "task/PhoneIO.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

#include <sys/stat.h>

namespace vantorell {

namespace {

// Follows links, so a link to a folder counts as a folder. A path that can't be read, or a URL
// with no local path, answers false.
bool copyToPhoneIsDirectory(const QUrl &url) {
  struct stat info {};
  return ::stat(QFile::encodeName(url.toLocalFile()).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// `choice` and `folders` may be preset; load() replaces the folders but keeps a choice that isn't
// empty.
CopyToPhoneSheetModel::CopyToPhoneSheetModel(BrowserModel *window, QList<QUrl> urls, QString choice,
                                             std::vector<Folder> folders, QObject *parent)
    : QObject(parent), m_window(window), m_urls(std::move(urls)), m_choice(std::move(choice)),
      m_folders(std::move(folders)) {
  connect(&center(), &PhoneCenter::phoneChanged, this, &CopyToPhoneSheetModel::changed);
}

PhoneCenter &CopyToPhoneSheetModel::center() const {
  return m_window ? m_window->phoneCenter() : PhoneCenter::shared();
}

std::shared_ptr<ConnectedPhone> CopyToPhoneSheetModel::phone() const { return center().phone(); }

// Measures are matched to the items by position, so the old ones must go with the old list. This
// starts no new run: summary() is empty until measureItems() has been called and has finished.
void CopyToPhoneSheetModel::setUrls(QList<QUrl> urls) {
  m_urls = std::move(urls);
  m_measures.reset();
  Q_EMIT changed();
}

void CopyToPhoneSheetModel::setChoice(const QString &key) {
  m_choice = key;
  Q_EMIT changed();
}

// Trailing slashes are cut first, otherwise "/home/a/Photos/" would give an empty name instead of
// "Photos". The root "/" still gives an empty one.
QString CopyToPhoneSheetModel::lastComponent(const QUrl &url) {
  QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  return path.section(QLatin1Char('/'), -1);
}

// At most three names are written out: four items end in "and 1 more", five in "and 2 more".
QString CopyToPhoneSheetModel::namesLine(const QList<QUrl> &urls) {
  QStringList names;
  for (qsizetype i = 0; i < std::min<qsizetype>(3, urls.size()); ++i)
    names << ShownText::name(lastComponent(urls[i]));
  QString line = names.join(QStringLiteral(", "));
  if (urls.size() >= 4)
    line += QStringLiteral(" and ") + sentenceLocale().toString(qint64(urls.size() - 3)) + QStringLiteral(" more");
  return line;
}

// Gives one measure per URL in the same order, which refused() relies on.
std::vector<CopyToPhoneSheetModel::Measure> CopyToPhoneSheetModel::measure(const QList<QUrl> &urls) {
  std::vector<Measure> measures;
  measures.reserve(std::size_t(urls.size()));
  for (const QUrl &url : urls)
    measures.push_back({copyToPhoneIsDirectory(url), TransferRules::totalSize(url), TransferRules::largestFile(url)});
  return measures;
}

QCoro::Task<void> CopyToPhoneSheetModel::measureItems() {
  // Taken before the wait, so a newer call makes this run's number stale.
  const std::uint64_t run = ++m_measuring;
  const QPointer<CopyToPhoneSheetModel> self(this);
  // The worker gets its own copy of the list and doesn't touch the model, which may change or go
  // while it runs.
  auto work = [items = m_urls] { return measure(items); };
  QCoro::Task<std::vector<Measure>> call = PhoneIO::runOn(QThreadPool::globalInstance(), work);
  std::vector<Measure> found = co_await call;
  // `self` is tested first because m_measuring can't be read once the model is gone.
  if (!self || run != m_measuring)
    co_return;
  m_measures = std::move(found);
  Q_EMIT changed();
  Q_EMIT measuredChanged();
}

// One file among the items is enough for the noun "item": two folders and a file count as 3 items,
// with the sizes of all three added up.
std::optional<QString> CopyToPhoneSheetModel::summary() const {
  if (!m_measures)
    return std::nullopt;
  qint64 total = 0;
  bool allFolders = true;
  for (const Measure &one : *m_measures) {
    total += one.total;
    allFolders = allFolders && one.folder;
  }
  return countPhrase(qint64(m_measures->size()), allFolders ? QStringLiteral("folder") : QStringLiteral("item")) +
         QStringLiteral(" · ") + byteString(total);
}

// Points into m_folders, so it is valid only until load() replaces the list; copy the folder to
// keep it longer.
const CopyToPhoneSheetModel::Folder *CopyToPhoneSheetModel::chosenFolder() const {
  const auto folder =
      std::find_if(m_folders.begin(), m_folders.end(), [&](const Folder &f) { return f.key == m_choice; });
  return folder == m_folders.end() ? nullptr : &*folder;
}

std::optional<Storage> CopyToPhoneSheetModel::chosenStorage() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  const Folder *folder = chosenFolder();
  if (!phone || !folder)
    return std::nullopt;
  for (const Storage &storage : phone->storages)
    if (storage.id == folder->storage)
      return storage;
  return std::nullopt;
}

// An empty list can also mean that nothing is known yet: no chosen storage, no size limit on it,
// or no measures. The largest single file decides, not the total: with a limit of 4000 bytes, a
// folder of three 3000-byte files passes and one holding a 4001-byte file is named. A file of
// exactly 4000 passes.
QStringList CopyToPhoneSheetModel::refused() const {
  QStringList names;
  const std::optional<Storage> storage = chosenStorage();
  if (!storage || !storage->maxFileSize || !m_measures)
    return names;
  const QList<QUrl> &items = m_urls;
  for (qsizetype i = 0; i < items.size() && std::size_t(i) < m_measures->size(); ++i)
    if ((*m_measures)[std::size_t(i)].largest > *storage->maxFileSize)
      names << ShownText::name(lastComponent(items[i]));
  return names;
}

QCoro::Task<void> CopyToPhoneSheetModel::load() {
  const std::shared_ptr<ConnectedPhone> phone = center().phone();
  if (!phone)
    co_return;
  const QPointer<CopyToPhoneSheetModel> self(this);
  // Remembered before the first wait, so start() compares against the phone that was read and not
  // one opened meanwhile. Being weak, it doesn't keep that phone alive.
  m_listedPhone = phone;
  std::vector<Folder> rows;
  bool lastUsed = false;
  // A copy, so the loops below don't depend on the phone's own list staying unchanged across the
  // waits.
  const std::vector<Storage> storages = phone->storages;
  // The last used folder is offered only if its storage is still on this phone, and its row goes
  // in first.
  if (const std::optional<PhoneCenter::Folder> last = center().lastFolder()) {
    for (const Storage &storage : storages)
      if (storage.id == last->storageId) {
        rows.push_back(
            {QString::number(last->storageId) + QLatin1Char(':') + last->path,
             CopyProgressText::phoneLabel(ShownText::storageName(storage), last->path) + QStringLiteral(" (last used)"),
             last->storageId, last->path});
        lastUsed = true;
        break;
      }
  }
  for (const Storage &storage : storages) {
    const QString id = QString::number(storage.id);
    rows.push_back({id + QStringLiteral(":/"), ShownText::storageName(storage), storage.id, QStringLiteral("/")});
    // A storage whose top level can't be read is offered as itself only.
    std::vector<Entry> listed;
    try {
      QCoro::Task<std::vector<Entry>> call = listStorage(phone, storage.id, storageRootLister());
      listed = co_await call;
    } catch (...) {
    }
    // Checked after each storage is read; up to here only locals are used, so a sheet closed
    // midway ends the reading without harm.
    if (!self)
      co_return;
    for (const Entry &entry : listed) {
      if (!entry.isFolder || entry.name.startsWith(QLatin1Char('.')) || entry.name == QStringLiteral("Android"))
        continue;
      rows.push_back({id + QLatin1Char(':') + entry.path,
                      CopyProgressText::phoneLabel(ShownText::storageName(storage), entry.path), storage.id,
                      entry.path});
    }
  }
  // The first row with a key wins. When "/DCIM" was last used, its row marked "(last used)" stays
  // and the plain one from the listing is dropped. The key is stored before the row is moved from.
  QSet<QString> seen;
  std::vector<Folder> unique;
  for (Folder &row : rows)
    if (!seen.contains(row.key)) {
      seen.insert(row.key);
      unique.push_back(std::move(row));
    }
  m_folders = std::move(unique);
  // Tested after the reading, so a choice made meanwhile is kept. Otherwise the last used folder
  // wins, which is in front because its row was added first; then comes the first "/Download" on
  // any storage, then the first row.
  if (m_choice.isEmpty()) {
    const auto download = std::find_if(m_folders.begin(), m_folders.end(),
                                       [](const Folder &f) { return f.path == QStringLiteral("/Download"); });
    if (lastUsed)
      m_choice = m_folders.front().key;
    else if (download != m_folders.end())
      m_choice = download->key;
    else if (!m_folders.empty())
      m_choice = m_folders.front().key;
  }
  Q_EMIT changed();
  Q_EMIT loaded();
}

// center() and m_listedPhone are read after `close`, so `close` must not destroy this model before
// it returns. Once the sheet has closed the answer is true, even if the phone has changed and
// nothing is copied.
bool CopyToPhoneSheetModel::start(const std::function<void()> &close) {
  const Folder *folder = chosenFolder();
  if (!folder)
    return false;
  // Copied because `folder` points into m_folders, which may not stay as it is through `close`.
  const Folder chosen = *folder;
  const QList<QUrl> items = m_urls;
  BrowserModel *window = m_window;
  close();
  const std::shared_ptr<ConnectedPhone> phone = center().phone();
  // Only the phone the folders were read from: another one may have a
  // storage with the same id and a folder with the same path.
  if (!phone || phone != m_listedPhone.lock())
    return true;
  // The window's road, so names already taken in the folder are dealt with
  // as "Same names" says, as they are for files dropped on it.
  if (window)
    window->edits().copyToPhone(items, chosen.storage, chosen.path);
  else
    TransferCenterInterface::shared().copyToPhone(items, phone, chosen.storage, chosen.path);
  return true;
}

} // namespace vantorell
