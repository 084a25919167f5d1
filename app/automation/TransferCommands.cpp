#include "automation/TransferCommands.h"
#include "model/phone/ImportRecord.h"

#include "automation/AutomationCommands.h"
#include "bridge/Bridge.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneQueue.h"
#include "model/SameNames.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/WindowSheets.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/transfer/ConflictScan.h"
#include "model/transfer/TransferCenter.h"
#include "shell/ImportCommand.h"
#include "shell/LauncherDrop.h"
#include "task/PhoneIO.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>

namespace vantorell::automation {

namespace {

TransferCenter *scriptInstalledTransferCenter = nullptr;

// The pauses after the commands, in seconds.
constexpr double kTransferSheetPause = 0.7;
constexpr double kTransferPopoverPause = 0.7;
constexpr double kTransferLauncherDropPause = 1.5;
constexpr double kTransferIdleCheckPause = 0.1;
constexpr double kTransferIdlePause = 0.3;
// "wait-idle" asks at most this often whether transfers run.
constexpr int kTransferIdleChecks = 100;
// "sheet copy" without a selection offers at most this many entries.
constexpr std::size_t kTransferSheetCopyEntries = 3;
// The file "sheet conflict" puts in the folder: this many zero bytes.
constexpr qint64 kTransferConflictFileSize = 1234;

// A path of this computer as a script names it: a relative path counts from
// the current folder; a tilde is a name like any other.
QUrl transferCommandFile(const QString &path) { return QUrl::fromLocalFile(QDir::current().absoluteFilePath(path)); }

// The paths of a comma-separated list, empty pieces dropped.
QList<QUrl> transferCommandFiles(const QString &list) {
  QList<QUrl> urls;
  for (const QString &piece : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
    urls << transferCommandFile(piece);
  return urls;
}

// The first selected entry, else the first visible one; with `filesOnly`,
// folders are passed over in both.
std::optional<Entry> transferCommandFirstEntry(const BrowserModel &model, bool filesOnly = false) {
  for (const std::vector<Entry> &entries : {model.selection().selectedEntries(), model.rows().entries()})
    for (const Entry &entry : entries)
      if (!filesOnly || !entry.isFolder)
        return entry;
  return std::nullopt;
}

// The argument's first word (leading spaces skipped) and the rest after the
// space that ends it, unchanged; the rest is none when empty.
std::pair<QString, std::optional<QString>> transferCommandSplitOnce(const QString &argument) {
  qsizetype start = 0;
  while (start < argument.size() && argument.at(start) == QLatin1Char(' '))
    ++start;
  const qsizetype space = argument.indexOf(QLatin1Char(' '), start);
  if (space < 0)
    return {argument.mid(start), std::nullopt};
  const QString rest = argument.mid(space + 1);
  return {argument.mid(start, space - start), rest.isEmpty() ? std::nullopt : std::optional<QString>(rest)};
}

// Writes kTransferConflictFileSize zero bytes as `name` in `folder`,
// replacing what has that name. `name` must be one plain file name (no "/",
// not "." or ".."), so the file lands in the folder itself. The bytes go to a
// new file in the folder that then takes the name, so a link of that name is
// replaced, never followed: nothing is written outside the folder. Answers
// whether the file is there.
bool transferCommandWriteZeros(const QString &folder, const QString &name) {
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')) || name == QStringLiteral(".") ||
      name == QStringLiteral(".."))
    return false;
  QTemporaryFile file(folder + QStringLiteral("/.vantorell-conflict-XXXXXX"));
  if (!file.open())
    return false;
  const QByteArray zeros(kTransferConflictFileSize, '\0');
  const bool written = file.write(zeros) == zeros.size() && file.flush();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  file.close();
  if (!written)
    return false;
  const QByteArray from = QFile::encodeName(file.fileName());
  const QByteArray to = QFile::encodeName(folder + QLatin1Char('/') + name);
  if (std::rename(from.constData(), to.constData()) != 0)
    return false;
  file.setAutoRemove(false);
  return true;
}

// "sheet conflict DIR": the same-name question of a copy of the line's first
// file entry into DIR, asked twice, over a file just written there under the
// name the copy would give it.
void transferCommandConflictSheet(BrowserModel &model, const QString &folderPath) {
  const std::optional<Entry> entry = transferCommandFirstEntry(model, true);
  if (!entry)
    return;
  const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(folderPath));
  QDir().mkpath(folder); // a failure (also "already exists") is left to the write
  const QString name = Bridge::localName(entry->name);
  transferCommandWriteZeros(folder, name);

  const ConflictQueue::Question question{*entry, QUrl::fromLocalFile(folder + QLatin1Char('/') + name)};
  ConflictQueue conflicts;
  conflicts.pending = {question, question};
  conflicts.applyToAll = false;
  conflicts.entries = {*entry};
  conflicts.destination = QUrl::fromLocalFile(folder);
  conflicts.deleteAfter = false;
  conflicts.reveal = true;
  model.sheets().askAbout(conflicts);
  model.sheets().setSheet(BrowserSheet::conflict());
}

// "sheet import": the open phone's entries not yet imported, read on the
// blocking-call pool, into the import sheet (empty when the read fails).
Task<void> transferCommandImportSheet(QPointer<BrowserModel> model, std::shared_ptr<ConnectedPhone> phone) {
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const QString stateFile = ImportRecord::historyPath();
  auto ask = [device, stateFile] { return device->importPending(stateFile, ImportCommand::kOptions); };
  std::vector<Entry> pending;
  try {
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(ask);
    pending = co_await call;
  } catch (...) {
    pending.clear();
  }
  // The window may have closed while the phone answered.
  if (model)
    model->sheets().setSheet(BrowserSheet::importNew(std::move(pending)));
}

Task<void> transferCommandSheet(Line line) {
  const auto [first, rest] = transferCommandSplitOnce(line.argument);
  if (BrowserModel *model = line.model.data()) {
    if (same(first, QStringLiteral("copy"))) {
      std::vector<Entry> entries = model->selection().selectedEntries();
      if (model->selection().ids().isEmpty()) {
        entries = model->rows().entries();
        if (entries.size() > kTransferSheetCopyEntries)
          entries.resize(kTransferSheetCopyEntries);
      }
      model->sheets().setSheet(BrowserSheet::copyToComputer(std::move(entries)));
    } else if (same(first, QStringLiteral("import"))) {
      if (std::shared_ptr<ConnectedPhone> phone = model->phoneCenter().phone()) {
        Task<void> reading = transferCommandImportSheet(line.model, std::move(phone));
        co_await reading;
      }
    } else if (same(first, QStringLiteral("rename"))) {
      if (const std::optional<Entry> entry = transferCommandFirstEntry(*model))
        model->edits().startRename(*entry);
    } else if (same(first, QStringLiteral("conflict"))) {
      if (rest)
        transferCommandConflictSheet(*model, *rest);
    } else {
      model->sheets().setSheet(std::nullopt);
    }
  }
  Task<void> resting = pause(kTransferSheetPause);
  co_await resting;
}

Task<void> transferCommandPopover(Line line) {
  if (BrowserModel *model = line.model.data()) {
    model->setShowTransfers(same(line.argument, QStringLiteral("transfers")));
    model->setShowMe(same(line.argument, QStringLiteral("show-me")));
    model->sheets().setInfoEntry(same(line.argument, QStringLiteral("info")) ? transferCommandFirstEntry(*model)
                                                                             : std::nullopt);
  }
  Task<void> resting = pause(kTransferPopoverPause);
  co_await resting;
}

void transferCommandCopyToComputer(const Line &line) {
  BrowserModel *model = line.model.data();
  if (!model)
    return;
  std::vector<Entry> entries = model->selection().selectedEntries();
  if (model->selection().ids().isEmpty())
    entries = model->rows().entries();
  scriptTransferCenter().copyToComputer({.items = entries, .into = transferCommandFile(line.argument)});
}

// A script cannot answer a question about names already taken: its copy
// keeps both, as its copy to this computer does, and starts at once.
void transferCommandCopyToPhone(const Line &line) {
  BrowserModel *model = line.model.data();
  if (!model)
    return;
  const QStringList parts = line.argument.split(QStringLiteral(" to "));
  const QList<QUrl> files = transferCommandFiles(parts.value(0));
  if (parts.size() > 1 && parts.at(1).startsWith(QStringLiteral("sd:"))) {
    if (const std::shared_ptr<ConnectedPhone> phone = linePhoneCenter(line).phone()) {
      for (const Storage &storage : phone->storages) {
        if (!storage.removable)
          continue;
        QString folder = parts.at(1).mid(3);
        // Phone folders are named from the storage's root.
        if (!folder.startsWith(QLatin1Char('/')))
          folder.prepend(QLatin1Char('/'));
        model->edits().copyToPhone(files, storage.id, folder, SameNames::keepBoth);
        return;
      }
    }
  }
  model->edits().copyToPhone(files, std::nullopt, std::nullopt, SameNames::keepBoth);
}

// Pauses ("pause-all") or resumes every job that is queued, running or
// paused, on its lane's queue; a lane without a queue (the phone went) is
// passed over. The core's answer is not looked at: the new states arrive as
// the jobs' snapshots.
void transferCommandPauseAll(bool pausing) {
  TransferCenter &center = scriptTransferCenter();
  const std::vector<TransferCenter::JobPtr> jobs = center.jobs();
  for (const TransferCenter::JobPtr &job : jobs) {
    if (!job->running())
      continue;
    const std::shared_ptr<PhoneQueue> queue = center.queue(job->lane());
    // Id 0 would stand for every job of the queue.
    if (!queue || job->coreId() == 0)
      continue;
    if (pausing)
      (void)queue->pause(job->coreId());
    else
      (void)queue->resume(job->coreId());
  }
}

Task<void> transferCommandWaitIdle() {
  const auto idle = [] { return !scriptTransferCenter().isRunning(); };
  Task<void> polling = pollUntil(kTransferIdleChecks, kTransferIdleCheckPause, idle);
  co_await polling;
  Task<void> resting = pause(kTransferIdlePause);
  co_await resting;
}

Task<void> transferCommandLauncherDrop(Line line) {
  LauncherDrop::receive(transferCommandFiles(line.argument), linePhoneCenter(line));
  Task<void> resting = pause(kTransferLauncherDropPause);
  co_await resting;
}

} // namespace

TransferCenter &scriptTransferCenter() {
  return scriptInstalledTransferCenter ? *scriptInstalledTransferCenter : TransferCenter::shared();
}

void setScriptTransferCenter(TransferCenter *center) { scriptInstalledTransferCenter = center; }

PhoneCenter &linePhoneCenter(const Line &line) {
  if (BrowserModel *model = line.model.data())
    return model->phoneCenter();
  return PhoneCenter::shared();
}

Task<bool> transferCommand(const Line &given) {
  // The caller's line may go while a command pauses; this copy stays.
  const Line line = given;
  const QString &word = line.word;
  if (same(word, QStringLiteral("sheet"))) {
    Task<void> command = transferCommandSheet(line);
    co_await command;
  } else if (same(word, QStringLiteral("popover"))) {
    Task<void> command = transferCommandPopover(line);
    co_await command;
  } else if (same(word, QStringLiteral("copy-to-computer")) || same(word, QStringLiteral("copy-to-mac"))) {
    // Scripts written before the word was "copy-to-computer" say "copy-to-mac".
    transferCommandCopyToComputer(line);
  } else if (same(word, QStringLiteral("copy-to-phone"))) {
    transferCommandCopyToPhone(line);
  } else if (same(word, QStringLiteral("import"))) {
    scriptTransferCenter().importNew(transferCommandFile(line.argument), true, false, false, false);
  } else if (same(word, QStringLiteral("launcher-drop")) || same(word, QStringLiteral("dock-drop"))) {
    // Scripts written before the word was "launcher-drop" say "dock-drop".
    Task<void> command = transferCommandLauncherDrop(line);
    co_await command;
  } else if (same(word, QStringLiteral("pause-all"))) {
    transferCommandPauseAll(true);
  } else if (same(word, QStringLiteral("resume-all"))) {
    transferCommandPauseAll(false);
  } else if (same(word, QStringLiteral("wait-idle"))) {
    Task<void> command = transferCommandWaitIdle();
    co_await command;
  } else {
    co_return false;
  }
  co_return true;
}

} // namespace vantorell::automation
