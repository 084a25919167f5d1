// Actions that lead from the window to the rest of the application: copying
// files of this computer to the phone, choosing them in an open panel, and
// showing a search result in its folder.

#include "model/browser/BrowserModel.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"

#include "bridge/PhoneDevice.h"
#include "model/Dialogs.h"
#include "model/Prefs.h"
#include "model/StorageInfoAlertInterface.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace vantorell {

void BrowserModel::copyToPhone(const QList<QUrl> &urls, std::optional<std::uint32_t> storage,
                               const std::optional<QString> &folder, std::optional<SameNames> sameNames) {
  assertMainThread();
  const std::shared_ptr<ConnectedPhone> phone = m_center.phone();
  if (!phone)
    return;
  // Only files of this computer can be copied; other dropped addresses are
  // ignored.
  QList<QUrl> files;
  for (const QUrl &url : urls)
    if (url.isLocalFile())
      files << url;
  if (files.isEmpty())
    return;
  std::uint32_t targetStorage = 0;
  QString targetFolder;
  if (storage) {
    targetStorage = *storage;
    targetFolder = folder.value_or(QStringLiteral("/"));
  } else if (m_location && m_location->isFolder()) {
    targetStorage = m_location->storage();
    targetFolder = m_location->path();
  } else {
    setReadError(QStringLiteral("Shortcuts gather files from several folders. Open a folder to copy files into it."));
    return;
  }
  const SameNames rule = sameNames.value_or(Prefs::sameNames());
  if (rule != SameNames::ask) {
    TransferCenterInterface::shared().copyToPhone(files, phone, targetStorage, targetFolder, rule);
    return;
  }
  startDetached(copyToPhoneAsking(files, phone, targetStorage, targetFolder), "ask about names taken on the phone");
}

namespace {

// Whether two names are the same file on the phone, which tells ASCII
// letters apart without regard to case and every other character exactly.
bool sameNameOnPhone(const QString &a, const QString &b) {
  if (a.size() != b.size())
    return false;
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (qsizetype k = 0; k < a.size(); ++k)
    if (lower(a[k].unicode()) != lower(b[k].unicode()))
      return false;
  return true;
}

} // namespace

QCoro::Task<void> BrowserModel::copyToPhoneAsking(QList<QUrl> files, std::shared_ptr<ConnectedPhone> phone,
                                                  std::uint32_t storage, QString folder) {
  const QPointer<BrowserModel> self(this);
  // The phone's file of each name taken, asked about one at a time as on
  // the way to the computer.
  std::vector<ConflictQueue::Question> questions;
  try {
    const std::shared_ptr<PhoneDevice> device = phone->device;
    auto listing = [device, storage, folder, probe = m_ioProbe] {
      if (probe)
        probe("names " + folder.toStdString());
      return device->list(storage, folder);
    };
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(listing);
    const std::vector<Entry> there = co_await call;
    for (const QUrl &file : std::as_const(files)) {
      const QString name = QFileInfo(QDir::cleanPath(file.toLocalFile())).fileName();
      const auto taken = std::find_if(there.begin(), there.end(),
                                      [&](const Entry &entry) { return sameNameOnPhone(entry.name, name); });
      if (taken != there.end())
        questions.push_back({*taken, file});
    }
  } catch (...) {
    // A folder that cannot be read now (not made yet, or the phone is busy)
    // has nothing to ask about: the copy goes ahead and tells what went
    // wrong, if anything.
  }
  if (!self || m_center.phone() != phone)
    co_return;
  if (questions.empty()) {
    TransferCenterInterface::shared().copyToPhone(files, phone, storage, folder, SameNames::keepBoth);
    co_return;
  }

  QString place = QFileInfo(folder).fileName();
  if (place.isEmpty())
    for (const Storage &each : phone->storages)
      if (each.id == storage)
        place = each.name();
  // A sheet or another copy's questions come first.
  QCoro::Task<void> turn = WindowSheets::waitWhile(
      m_sheets.get(), [](const WindowSheets &s) { return s.sheet() || !s.questions().pending.empty(); });
  co_await turn;
  if (!self || m_center.phone() != phone)
    co_return;
  ConflictQueue queue;
  queue.pending = std::move(questions);
  queue.toPhone = ConflictQueue::ToPhone{files, phone, storage, folder, place};
  m_sheets->askAbout(queue);
  m_sheets->setSheet(BrowserSheet::conflict());
}

void BrowserModel::chooseFilesForPhone(const std::optional<QUrl> &startingAt) {
  assertMainThread();
  if (!m_location || !m_location->isFolder()) {
    setReadError(QStringLiteral("Open a folder on the phone first."));
    return;
  }
  OpenPanelOptions options;
  if (startingAt)
    options.directory = *startingAt;
  options.chooseFiles = true;
  options.chooseDirectories = true;
  options.allowsMultiple = true;
  options.prompt = QStringLiteral("Copy to Phone");
  options.message = QStringLiteral("Choose files and folders to copy to ") + locationTitle() + QLatin1Char('.');
  startDetached(chooseFilesTask(std::move(options)), "choose files to copy to the phone");
}

QCoro::Task<void> BrowserModel::chooseFilesTask(OpenPanelOptions options) {
  const QPointer<BrowserModel> self(this);
  QCoro::Task<QList<QUrl>> panel = Dialogs::shared().openPanel(std::move(options), nullptr);
  const QList<QUrl> chosen = co_await panel;
  if (!self || chosen.isEmpty())
    co_return;
  copyToPhone(chosen);
}

void BrowserModel::showInFolder(const Entry &entry) {
  assertMainThread();
  m_search->setSearchWholePhone(false);
  setQuery(QString());
  go(Location::folder(entry.storageId, parentPath(entry.path)), true);
  startDetached(showInFolderTask(entry.id()), "show an item in its folder");
}

QCoro::Task<void> BrowserModel::showInFolderTask(std::uint64_t id) {
  const QPointer<BrowserModel> self(this);
  for (int wait = 0; wait < kShowInFolderWaits && self && m_loading; ++wait) {
    QCoro::Task<bool> sleep = Clock::shared().sleepFor(kShowInFolderWait);
    co_await sleep;
  }
  if (!self)
    co_return;
  setSelection({id});
}

void BrowserModel::toggleShowHidden() {
  assertMainThread();
  Prefs::setShowHidden(!Prefs::showHidden());
  reload();
}

} // namespace vantorell
