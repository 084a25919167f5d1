/*
 * Takes a copy from phone to computer from the fields a sheet edits to the request given to the
 * transfer center. The setters change the fields, and start() then checks the room, stores the
 * choice for the open phone, makes the target folder, closes the sheet and takes one of two ways.
 * With a settled rule for same names, the request goes out at once. Otherwise askAboutSameNames()
 * builds a second model, kept by the window, and the detached copySheetAsk() drives it through
 * scan, waits and dialog. The window or that model may go during each wait, so both are checked
 * after it.
 */
#include "model/transfer/CopySheetModel.h"

#include "model/Prefs.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneKey.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "model/transfer/ConflictScan.h"
#include "platform/FileSystemFacts.h"
#include "platform/WorkerAnswer.h"
#include "task/Clock.h"
#include "task/Task.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace vantorell {

namespace {

// The same-name questions of one copy, from the scan to the dialog. `flow`
// is the copy's model under the window, gone with it.
QCoro::Task<void> copySheetAsk(QPointer<CopySheetModel> flow, QPointer<BrowserModel> window, std::vector<Entry> entries,
                               QUrl target, std::shared_ptr<ConnectedPhone> phone, bool deleteAfter, bool reveal) {
  QCoro::Task<std::vector<ConflictQueue::Question>> scan = ConflictScan::questions(entries, target, phone);
  std::vector<ConflictQueue::Question> questions = co_await scan;
  if (!window || !flow)
    co_return;
  // Takes down the kChecking line that start() put up before the scan.
  window->setStatus(std::nullopt);
  // With no clash the model has nothing to ask, so it is released and the copy starts without a
  // dialog.
  if (questions.empty()) {
    flow->deleteLater();
    TransferCenterInterface::shared().copyToComputer({.items = entries,
                                                      .into = target,
                                                      .sameNames = SameNames::keepBoth,
                                                      .deleteAfter = deleteAfter,
                                                      .reveal = reveal});
    co_return;
  }

  // Another copy's questions are still being answered, or the user is
  // filling in another sheet: wait until they are done.
  co_await WindowSheets::waitWhile(&window->sheets(),
                                   [](const WindowSheets &s) { return s.mustHold() || s.sheet().has_value(); });
  if (!window || !flow)
    co_return;

  // The queue is filled only after the wait, so questions the window is still asking are not
  // disturbed. `entries` can be moved now because the scan, its last reader, has finished.
  ConflictQueue queue;
  queue.pending = std::move(questions);
  queue.entries = std::move(entries);
  queue.destination = target;
  queue.deleteAfter = deleteAfter;
  queue.reveal = reveal;
  flow->setQuestions(queue);
  window->sheets().ask(flow);
  // Marks the gap in which the questions are set but no dialog is open yet; it is cleared just
  // before the dialog is set below.
  flow->setHandingOver(true);
  // An interrupted wait still opens the dialog.
  QCoro::Task<bool> pause = Clock::shared().sleepFor(CopySheetModel::kDialogDelay);
  co_await pause;
  if (!window || !flow)
    co_return;
  // A sheet opened meanwhile is never replaced: the questions wait for it.
  co_await WindowSheets::waitWhile(&window->sheets(), [](const WindowSheets &s) { return s.sheet().has_value(); });
  if (!window || !flow)
    co_return;
  flow->setHandingOver(false);
  window->sheets().setSheet(BrowserSheet::conflict());
}

} // namespace

// `loaded` starts false, so a later applyRemembered() may still replace the folder, the new-folder
// switch and the same-names rule given here.
CopySheetModel::Fields CopySheetModel::startingFields() {
  Fields start;
  start.folder = Prefs::copyFolder();
  start.newFolder = true;
  start.sameNames = SameNames::ask;
  start.deleteAfter = false;
  start.reveal = true;
  start.loaded = false;
  return start;
}

// The base class gets its phone center from the `window` argument because m_window is not yet
// initialised at that point; center() is usable only in the body. A free-space answer that arrives
// later is passed on as `changed`, so that room() is read again.
CopySheetModel::CopySheetModel(BrowserModel *window, std::vector<Entry> entries, Fields start, QObject *parent)
    : CopyQuestions(window, window ? window->phoneCenter() : PhoneCenter::shared(), parent), m_window(window),
      m_entries(std::move(entries)), m_fields(std::move(start)), m_freeSpace(new SheetFreeSpace(this)) {
  connect(&center(), &PhoneCenter::phoneChanged, this, &CopySheetModel::changed);
  connect(m_freeSpace, &SheetFreeSpace::answered, this, &CopySheetModel::changed);
}

BrowserModel *CopySheetModel::window() const { return m_window; }

// The shared center also steps in when the window has gone since, as m_window is then null.
PhoneCenter &CopySheetModel::center() const { return window() ? window()->phoneCenter() : PhoneCenter::shared(); }

// Emits even when the new fields equal the old ones; there is no comparison here.
void CopySheetModel::setFields(const Fields &fields) {
  m_fields = fields;
  Q_EMIT changed();
}

void CopySheetModel::setEntries(std::vector<Entry> entries) {
  m_entries = std::move(entries);
  Q_EMIT changed();
}

void CopySheetModel::setFolder(const QUrl &folder) {
  Fields next = m_fields;
  next.folder = folder;
  setFields(next);
}

void CopySheetModel::setNewFolder(bool newFolder) {
  Fields next = m_fields;
  next.newFolder = newFolder;
  setFields(next);
}

void CopySheetModel::setSameNames(SameNames sameNames) {
  Fields next = m_fields;
  next.sameNames = sameNames;
  setFields(next);
}

// The two below show nowhere but on their own boxes: no change is told.
void CopySheetModel::setDeleteAfter(bool deleteAfter) { m_fields.deleteAfter = deleteAfter; }
void CopySheetModel::setReveal(bool reveal) { m_fields.reveal = reveal; }

// While no phone is open `loaded` stays false, so a later call can still succeed. Once applied,
// further calls return at once and don't overwrite what the user has changed in the sheet.
void CopySheetModel::applyRemembered() {
  if (m_fields.loaded)
    return;
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  if (!phone)
    return;
  const Prefs::CopyChoice choice = Prefs::copyChoice(storeKey(*phone));
  Fields next = m_fields;
  next.loaded = true;
  next.folder = choice.folder;
  next.newFolder = choice.newFolder;
  // A stored value that matches no known rule falls back to asking.
  next.sameNames = sameNamesFromRaw(choice.sameNames).value_or(SameNames::ask);
  setFields(next);
}

// The fallback also reaches target(): with no phone open, the new folder inside "/home/a" is
// "/home/a/the phone".
QString CopySheetModel::phoneName() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  return phone ? phone->name() : QStringLiteral("the phone");
}

// Trailing slashes are cut first, so "/home/a//" and "AC/DC" give "/home/a/AC/DC". The root is cut
// down to "/" and then emptied, which gives "/Pixel" and not "//Pixel". An empty folder gives an
// empty path.
QString CopySheetModel::newFolderPath(const QString &folder, const QString &phoneName) {
  if (folder.isEmpty())
    return {};
  QString base = folder;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
    base.chop(1);
  if (base == QStringLiteral("/"))
    base.clear();
  return base + QLatin1Char('/') + newFolderName(phoneName);
}

// `named` is taken before hidden characters are removed, so a part made only of them becomes "_",
// while a part that was empty from the start stays empty. For example, "a/../b" becomes "a/_/b".
QString CopySheetModel::newFolderName(const QString &phoneName) {
  QStringList parts = phoneName.split(QLatin1Char('/'));
  for (QString &part : parts) {
    // A file manager shows the folder's name as it is: nothing in it
    // reorders, ends a line or hides, and it never reads as blank.
    const bool named = !part.isEmpty();
    part = ShownText::withoutHidden(part);
    if (part == QStringLiteral(".") || part == QStringLiteral("..") || (named && part.trimmed().isEmpty()))
      part = QStringLiteral("_");
  }
  return parts.join(QLatin1Char('/'));
}

// A folder URL without a local path is returned as it is, even when a new folder is wanted, since
// there is no path to append to.
QUrl CopySheetModel::target() const {
  if (!m_fields.newFolder || m_fields.folder.toLocalFile().isEmpty())
    return m_fields.folder;
  return QUrl::fromLocalFile(newFolderPath(m_fields.folder.toLocalFile(), phoneName()));
}

// Two folders and one file count as 3 with the noun "item"; a selection of one kind gets that
// kind's noun. An empty selection counts as 0 with "file", because the first test already matches.
QString CopySheetModel::itemsLabel() const {
  const auto folders = std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.isFolder; });
  const auto count = static_cast<qint64>(m_entries.size());
  const QString noun = folders == 0       ? QStringLiteral("file")
                       : folders == count ? QStringLiteral("folder")
                                          : QStringLiteral("item");
  return countPhrase(count, noun);
}

Room CopySheetModel::room() const {
  const SheetFreeSpace::Reading free = m_freeSpace->read(m_fields.folder);
  return Room::of(m_entries, m_fields.folder, free.free, free.checking);
}

// Each step that reads the sheet comes before `close`, and what follows works on local copies, so
// the model need not outlive the sheet. True means that the press was accepted, not that copying
// has begun: questions may still come first.
bool CopySheetModel::start(const std::function<void()> &close) {
  if (room().blocks())
    return false;
  // Held by value, so the phone object stays alive through `close` and the scan even if the center
  // lets go of it.
  const std::shared_ptr<ConnectedPhone> phone = center().phone();
  if (phone)
    Prefs::setCopyChoice(storeKey(*phone),
                         Prefs::CopyChoice{m_fields.folder, m_fields.newFolder, rawValue(m_fields.sameNames)});
  // Worked out once, so that the folder made here and the one given to the copy are the same even
  // if the open phone changes meanwhile.
  const QUrl into = target();
  // A folder that can't be made, or a drive that doesn't answer, is the
  // copy's to meet.
  if (const QString path = into.toLocalFile(); !path.isEmpty())
    doneWithin([path] { FileSystemFacts::shared().makeFolder(path); }, kFolderWait);
  const std::vector<Entry> items = m_entries;
  const Fields chosen = m_fields;
  BrowserModel *window = this->window();
  close();
  if (chosen.sameNames == SameNames::ask && phone) {
    if (window)
      window->setStatus(kChecking);
    askAboutSameNames(window, items, into, phone, chosen.deleteAfter, chosen.reveal);
    return true;
  }
  TransferCenterInterface::shared().copyToComputer({.items = items,
                                                    .into = into,
                                                    .sameNames = chosen.sameNames,
                                                    .deleteAfter = chosen.deleteAfter,
                                                    .reveal = chosen.reveal});
  return true;
}

void CopySheetModel::askAboutSameNames(BrowserModel *window, std::vector<Entry> entries, QUrl target,
                                       std::shared_ptr<ConnectedPhone> phone, bool deleteAfter, bool reveal) {
  // Without a window there is nowhere to ask.
  if (!window)
    return;
  // This model only carries the questions, so default fields will do; the real target and options
  // travel as arguments to the coroutine. It has no parent and is handed to the window's sheet
  // host before the coroutine starts.
  auto *flow = new CopySheetModel(window, entries, Fields{});
  window->sheets().keep(flow);
  startDetached(copySheetAsk(QPointer<CopySheetModel>(flow), QPointer<BrowserModel>(window), std::move(entries),
                             std::move(target), std::move(phone), deleteAfter, reveal),
                "look for files with the same name");
}

} // namespace vantorell
