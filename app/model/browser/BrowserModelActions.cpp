// Actions that lead from the window to the rest of the application: copying
// files of this computer to the phone, choosing them in an open panel, the
// information of the shown place, and showing a search result in its folder.

#include "model/browser/BrowserModel.h"

#include "model/ConnectedPhone.h"
#include "model/Observable.h"
#include "model/PhoneCenter.h"
#include "model/Prefs.h"
#include "model/StorageInfoAlertInterface.h"
#include "model/TransferCenterInterface.h"
#include "task/Clock.h"
#include "task/Task.h"

#include <QPointer>

namespace vantorell {

void BrowserModel::copyToPhone(const QList<QUrl> &urls, std::optional<std::uint32_t> storage,
                               const std::optional<QString> &folder) {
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
    setReadError(
        QStringLiteral("Shortcuts gather files from several folders. Open a folder to copy files into it."));
    return;
  }
  // "Ask what to do" keeps both here: the question before a copy to the
  // phone is not built yet.
  const SameNames rule = Prefs::sameNames();
  TransferCenterInterface::shared().copyToPhone(files, phone, targetStorage, targetFolder,
                                                rule == SameNames::ask ? SameNames::keepBoth : rule);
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

void BrowserModel::showLocationInfo() {
  assertMainThread();
  if (!m_location)
    return;
  if (const std::optional<Shortcut> shortcut = m_location->shortcutCase()) {
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.message = title(*shortcut) + QStringLiteral(" gathers files from these folders on every storage");
    alert.informativeText = includedText(*shortcut);
    alert.buttons = {QStringLiteral("OK")};
    Dialogs::shared().runModal(alert);
    return;
  }
  const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
  if (!phone)
    return;
  for (const Storage &storage : phone->storages)
    if (storage.id == m_location->storage()) {
      StorageInfoAlertInterface::shared().show(storage);
      return;
    }
}

void BrowserModel::showInFolder(const Entry &entry) {
  assertMainThread();
  setSearchWholePhone(false);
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

} // namespace vantorell
