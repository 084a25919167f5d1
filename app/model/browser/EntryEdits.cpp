/*
 * Carries out what a window changes on its phone: renames, new folders, deletes, moves, and copies
 * from the computer. A request is checked on the main thread and then runs as a detached coroutine
 * that owns its phone and arguments. Device calls go through phoneCall, and after each wait a
 * QPointer tells whether this object still exists before a member is touched. A change that
 * succeeded is shown at once with showEdit and followed by readAfterEdit; a failure ends as text
 * in setReadError. Files from the computer are handed to the transfer center, if need be after
 * namesTaken has looked for clashes.
 */
#include "model/browser/EntryEdits.h"
#include "model/browser/WindowSheets.h"
#include "model/jobs/TransferCenterInterface.h"

#include "model/UnicodeText.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/private/CallProbe.h"
#include "model/text/ShownText.h"

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneError.h"
#include "model/Dialogs.h"
#include "model/Prefs.h"
#include "model/browser/SpaceTrim.h"
#include "model/notices/ToastsInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/FailureText.h"
#include "model/text/Formatting.h"
#include "model/text/ReplaceText.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <string>

namespace vantorell {

namespace {

// nameProblem looks for these in the text as typed and quotes the first one it finds in its
// message.
const QString kOperationsForbiddenChars = QStringLiteral(":*?\"<>|/\\");
// The longest name a phone takes, in UTF-16 units.
constexpr qsizetype kLongestName = 254;

// What phoneCall returns in place of a device error when its phone is no longer the one in use.
PhoneError notConnectedForOperations() {
  return PhoneError(StatusCode::invalidArgument, QStringLiteral("invalid_argument"),
                    QStringLiteral("The phone isn't connected"));
}

} // namespace

EntryEdits::EntryEdits(const WindowPlace &window, FolderListing &listing, const EntryList &rows,
                       EntrySelection &selection, PhoneSearch &search, WindowSheets &sheets,
                       std::function<QString()> locationTitle)
    : m_window(window), m_listing(listing), m_rows(rows), m_selection(selection), m_search(search), m_sheets(sheets),
      m_locationTitle(std::move(locationTitle)) {}

EntryEdits::~EntryEdits() = default;

// The note and the made folder are reset before renamingChanged goes out, so a listener finds them
// already cleared. Setting the id it already has keeps both, which newFolderTask relies on.
void EntryEdits::setRenaming(const std::optional<std::uint64_t> &id) {
  // A note belongs to the name typed in one rename.
  if (id != m_renaming)
    setRenameNote(std::nullopt);
  // A made folder's name is its own once its first rename ends.
  if (id != m_madeFolder)
    m_madeFolder.reset();
  setIfChanged(this, m_renaming, id, &EntryEdits::renamingChanged);
}

void EntryEdits::setRenameProblem(const std::optional<QString> &problem) {
  setIfChanged(this, m_renameProblem, problem, &EntryEdits::renameProblemChanged);
}

void EntryEdits::setRenameNote(const std::optional<QString> &note) {
  setIfChanged(this, m_renameNote, note, &EntryEdits::renameNoteChanged);
}

// ---- Names ------------------------------------------------------------------

std::optional<QString> EntryEdits::nameProblem(const QString &name, const QStringList &existing) {
  // The checks run in a fixed order and the first problem found is returned; nullopt means the
  // name may be sent. Nothing here asks the phone, so it can run while the user types.
  const QString trimmed = trimSpaces(name);
  if (trimmed.isEmpty())
    return QStringLiteral("Enter a name");
  for (const QChar c : name)
    if (kOperationsForbiddenChars.contains(c))
      return QStringLiteral("The phone doesn't allow \u2018") + c + QStringLiteral("\u2019 in names");
  if (trimmed == QStringLiteral(".") || trimmed == QStringLiteral(".."))
    return QStringLiteral("That name can't be used");
  // A phone's name holds at most 254 UTF-16 units (255 with its closing
  // NUL): a longer one is refused before the phone is asked, as the core
  // refuses it.
  if (trimmed.size() > kLongestName)
    return QStringLiteral("That name is too long");
  // Both names go through composed() and are compared without regard to case, so “photo.jpg” is
  // refused beside “Photo.JPG”. This is stricter than sameNameOnPhone below, which ignores case
  // for ASCII letters only.
  const QString wanted = composed(trimmed);
  for (const QString &other : existing)
    if (composed(other).compare(wanted, Qt::CaseInsensitive) == 0)
      return QStringLiteral("\u201C") + ShownText::name(trimmed) + QStringLiteral("\u201D already exists here");
  return std::nullopt;
}

QString EntryEdits::parentPath(const QString &path) { return Location::parentPath(path); }

QStringList EntryEdits::siblings(const Entry &of) const {
  // In a whole-phone search the rows come from many folders, so the pool is narrowed to entries
  // with the same parent path. The entry itself is left out by its id: otherwise changing only the
  // case of a name, “Photo.jpg” to “photo.jpg”, would be refused as a clash with itself.
  const EntryList::Rows pool = m_search.isWholePhoneSearch() ? m_rows.results() : m_rows.items();
  const QString folder = composed(parentPath(of.path));
  QStringList names;
  for (const Entry &entry : *pool)
    if (entry.id() != of.id() && composed(parentPath(entry.path)) == folder)
      names << entry.name;
  return names;
}

void EntryEdits::startRename(const Entry &entry) {
  assertMainThread();
  m_selection.setIds({entry.id()});
  // Cleared first, so the new rename doesn't begin with the message of the last one; setRenaming
  // clears the note in the same way.
  setRenameProblem(std::nullopt);
  setRenaming(entry.id());
}

void EntryEdits::checkRename(const Entry &entry, const QString &typed) {
  assertMainThread();
  // The name the entry already has is no problem and needs no note, even if it begins with a dot.
  if (composed(typed) == composed(entry.name)) {
    setRenameNote(std::nullopt);
    return setRenameProblem(std::nullopt);
  }
  const std::optional<QString> problem = nameProblem(typed, siblings(entry));
  // A problem takes the place of the note, so at most one of the two is set after this.
  setRenameNote(problem ? std::nullopt : hiddenNameNote(trimSpaces(typed), entry.isFolder));
  setRenameProblem(problem);
}

// Tells the user that the item will vanish from the rows under its new name. It never refuses a
// name, and there is nothing to tell while hidden items are shown.
std::optional<QString> EntryEdits::hiddenNameNote(const QString &name, bool isFolder) {
  if (!name.startsWith(QLatin1Char('.')) || Prefs::showHidden())
    return std::nullopt;
  return isFolder ? QStringLiteral("Folders with “.” at the beginning of their name are hidden.")
                  : QStringLiteral("Files with “.” at the beginning of their name are hidden.");
}

// True means that the name was unchanged or was passed to rename(), not that the phone has taken
// it: a failure there arrives later through setReadError. False means that nameProblem refused the
// name.
bool EntryEdits::commitRename(const Entry &entry, const QString &typed) {
  assertMainThread();
  // The edit of a field the model has already moved away from (another
  // rename started, another folder shown) still renames its entry, but
  // leaves the rename and the problem of now alone.
  const bool current = m_renaming == entry.id();
  const QString trimmed = trimSpaces(typed);
  if (composed(trimmed) == composed(entry.name)) {
    if (current) {
      setRenaming(std::nullopt);
      setRenameProblem(std::nullopt);
    }
    return true;
  }
  // Checked again here, since the rows may have changed since the last checkRename. For an edit
  // that is no longer the current one the refusal is silent: only the result tells of it.
  if (const std::optional<QString> problem = nameProblem(trimmed, siblings(entry))) {
    if (current) {
      setRenameProblem(problem);
      Dialogs::shared().beep();
    }
    return false;
  }
  // The rename ends here, before the phone is asked; renameTask shows the new record once the
  // phone has answered.
  if (current) {
    setRenaming(std::nullopt);
    setRenameProblem(std::nullopt);
  }
  rename(entry, trimmed);
  return true;
}

// ---- The phone of an operation ----------------------------------------------

std::shared_ptr<ConnectedPhone> EntryEdits::operationPhone() const { return m_window.phoneCenter().phone(); }

// The phone has to be both the one open now and the one the listing belongs to. The pointers are
// compared, not the names, so another ConnectedPhone object with the same name doesn't pass.
bool EntryEdits::stillOperationPhone(const std::shared_ptr<ConnectedPhone> &phone) const {
  return phone && m_window.phoneCenter().phone() == phone && m_listing.listedPhone() == phone;
}

// Hands a failure back as a value instead of throwing it, so the loops of deleteTask and moveTask
// can note it and go on with the next item. The phone is checked before each call: if it is
// switched in the middle of a batch, the remaining items fail as not connected and their calls are
// never run.
QCoro::Task<EntryEdits::CallEnd> EntryEdits::phoneCall(std::shared_ptr<ConnectedPhone> phone,
                                                       std::function<void()> call) {
  if (!stillOperationPhone(phone))
    co_return CallEnd{std::make_exception_ptr(notConnectedForOperations())};
  // From here on only this local is touched, so the coroutine can finish even if the object has
  // gone during the wait.
  CallEnd end;
  try {
    QCoro::Task<void> running = PhoneIO::run(call);
    co_await running;
  } catch (...) {
    end.failure = std::current_exception();
  }
  co_return end;
}

// ---- Rename and new folder --------------------------------------------------

void EntryEdits::rename(const Entry &entry, const QString &to) {
  assertMainThread();
  std::shared_ptr<ConnectedPhone> phone = operationPhone();
  if (!phone)
    return;
  // The task gets its own copies of the entry and the name, because the caller's references may be
  // gone before the phone answers.
  startDetached(renameTask(std::move(phone), entry, to), "rename an item on the phone");
}

QCoro::Task<std::optional<Entry>> EntryEdits::entryOperation(std::shared_ptr<ConnectedPhone> phone,
                                                             std::function<Entry()> call) {
  const QPointer<EntryEdits> self(this);
  // phoneCall takes a function without a result, so the entry comes back in a box that the call
  // and this coroutine share. It stays empty when the call throws or is never run.
  const auto answer = std::make_shared<std::optional<Entry>>();
  auto answering = [answer, call = std::move(call)] { *answer = call(); };
  QCoro::Task<CallEnd> running = phoneCall(phone, answering);
  const std::exception_ptr failure = (co_await running).failure;
  const std::optional<Entry> answered = failure ? std::nullopt : *answer;
  // nullopt stands both for a failed call and for an object that is gone, so the callers test
  // their own QPointer as well before they use a member.
  if (!self)
    co_return std::nullopt;
  if (!answered) {
    // The phone open now may be another one than at the start, or none after it was unplugged; the
    // general words cover that case.
    const std::shared_ptr<ConnectedPhone> &open = m_window.phoneCenter().phone();
    m_listing.setReadError(FolderListing::readErrorText(failure, open ? open->name() : QStringLiteral("The phone")));
  }
  co_return answered;
}

QCoro::Task<void> EntryEdits::renameTask(std::shared_ptr<ConnectedPhone> phone, Entry entry, QString to) {
  const QPointer<EntryEdits> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  // Taken out beforehand, like the device, so that the call holds no pointer to this object, which
  // may go away while the call runs.
  const CallProbe probe = m_window.ioProbe();
  // The object itself, by its handle: its folder may hold another of the
  // same name.
  auto call = [device, entry, to, probe] {
    announceCall(probe, "rename");
    return device->renameObject(entry, to);
  };
  QCoro::Task<std::optional<Entry>> renaming = entryOperation(std::move(phone), call);
  const std::optional<Entry> renamed = co_await renaming;
  if (!self || !renamed)
    co_return;
  m_listing.showEdit(std::nullopt, *renamed);
  // The new name may no longer match the query, so the search has to look again.
  if (m_search.isWholePhoneSearch())
    m_search.queryChanged();
  m_listing.readAfterEdit(renamed->id());
  // Selected by the id in the phone's answer, not by the one the entry had before the rename.
  m_selection.setIds({renamed->id()});
}

void EntryEdits::newFolder() {
  assertMainThread();
  std::shared_ptr<ConnectedPhone> phone = operationPhone();
  // A new folder needs a folder to go into, so places that aren't one, such as shortcuts, do
  // nothing. The storage and path are copied now: the folder is made where the window is at this
  // moment, even if it moves on before the phone answers.
  if (!phone || !m_window.location() || !m_window.location()->isFolder())
    return;
  startDetached(newFolderTask(std::move(phone), m_window.location()->storage(), m_window.location()->path()),
                "make a folder on the phone");
}

QCoro::Task<void> EntryEdits::newFolderTask(std::shared_ptr<ConnectedPhone> phone, std::uint32_t storage,
                                            QString folder) {
  const QPointer<EntryEdits> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const CallProbe probe = m_window.ioProbe();
  // The name is chosen against the folder's own listing on the phone:
  // the window may still list another folder (it has just gone into this
  // one). The phone answers a folder that is there already without an
  // error, so an answer that was listed before counts as taken too.
  auto call = [device, storage, folder, probe] {
    // Names are kept in lower case, so that a folder “Untitled Folder” also counts as taken. The
    // handles tell a new folder from one that was there before.
    QSet<QString> taken;
    QSet<std::uint32_t> there;
    for (const Entry &entry : device->list(storage, folder)) {
      taken.insert(composed(entry.name).toLower());
      there.insert(entry.handle);
    }
    QString name = QStringLiteral("untitled folder");
    int number = 2;
    for (int attempt = 0;; ++attempt) {
      // The candidates are in lower case already and can be looked up as they are. With “untitled
      // folder” and “Untitled Folder 2” in the listing, the first two candidates are found and the
      // loop stops at “untitled folder 3”, leaving number at 4.
      while (taken.contains(name))
        name = QStringLiteral("untitled folder ") + QString::number(number++);
      // The root already ends in its slash: “/” gives “/untitled folder”, while “/DCIM” gives
      // “/DCIM/untitled folder”.
      const QString path =
          folder == QStringLiteral("/") ? QStringLiteral("/") + name : folder + QLatin1Char('/') + name;
      announceCall(probe, "mkdir " + path.toStdString());
      Entry made = device->mkdir(storage, path);
      if (!there.contains(made.handle))
        return made;
      // attempt counts from 0, so this ends the search after 101 calls of mkdir. Without it, a
      // phone that answers every name with a folder already listed would keep the loop running
      // forever.
      if (attempt == 100)
        throw PhoneError(StatusCode::invalidArgument, QStringLiteral("invalid_argument"),
                         QStringLiteral("Every new folder name is taken"));
      // Marks the name as taken, so that the inner loop goes on to the next number instead of
      // trying the same name again.
      taken.insert(name);
    }
  };
  QCoro::Task<std::optional<Entry>> making = entryOperation(std::move(phone), call);
  const std::optional<Entry> made = co_await making;
  if (!self || !made)
    co_return;
  m_listing.showEdit(std::nullopt, *made);
  m_listing.readAfterEdit();
  m_selection.setIds({made->id()});
  // Set before startRename, so it is in place when renamingChanged goes out. setRenaming keeps it
  // because the id is the same, and drops it as soon as the rename ends or moves to another entry.
  m_madeFolder = made->id();
  startRename(*made);
}

// ---- Delete -----------------------------------------------------------------

void EntryEdits::confirmDelete(const std::vector<Entry> &entries) {
  assertMainThread();
  std::shared_ptr<ConnectedPhone> phone = operationPhone();
  if (!phone || entries.empty())
    return;
  const bool filesOnly =
      std::none_of(entries.begin(), entries.end(), [](const Entry &entry) { return entry.isFolder; });
  // Despite its name, a true value means that files are deleted without asking: confirmDeleteTask
  // stores true when “Don't ask again” is ticked. A single folder among the entries brings the
  // question back.
  if (filesOnly && Prefs::deleteConfirmFiles()) {
    startDetached(deleteTask(std::move(phone), entries), "delete items on the phone");
    return;
  }
  startDetached(confirmDeleteTask(std::move(phone), entries), "confirm deleting items on the phone");
}

QCoro::Task<void> EntryEdits::confirmDeleteTask(std::shared_ptr<ConnectedPhone> phone, std::vector<Entry> entries) {
  const QPointer<EntryEdits> self(this);
  const bool filesOnly =
      std::none_of(entries.begin(), entries.end(), [](const Entry &entry) { return entry.isFolder; });
  const QString phoneName = phone->shownName();
  Alert alert;
  alert.style = Alert::Style::warning;
  // One file, one folder and several entries each get their own wording: only the single folder
  // adds “and everything in it”, and several entries are called files only when there is no folder
  // among them.
  if (entries.size() == 1 && !entries.front().isFolder)
    alert.message = QStringLiteral("Delete \u201C") + ShownText::name(entries.front().name) +
                    QStringLiteral("\u201D from ") + phoneName + QLatin1Char('?');
  else if (entries.size() == 1)
    alert.message = QStringLiteral("Delete \u201C") + ShownText::name(entries.front().name) +
                    QStringLiteral("\u201D and everything in it from ") + phoneName + QLatin1Char('?');
  else
    alert.message = QStringLiteral("Delete ") + sentenceLocale().toString(static_cast<qint64>(entries.size())) +
                    QLatin1Char(' ') + plural(filesOnly ? QStringLiteral("file") : QStringLiteral("item")) +
                    QStringLiteral(" from ") + phoneName + QLatin1Char('?');
  alert.informativeText = (entries.size() == 1 ? QStringLiteral("It's") : QStringLiteral("They're")) +
                          QStringLiteral(" removed from the phone right away. There is no Trash on the phone.");
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
  // Offered only when there is no folder among the entries, the one case in which confirmDelete
  // looks at the stored choice.
  if (filesOnly)
    alert.suppressionText = QStringLiteral("Don't ask again for files (folders still ask)");

  QCoro::Task<AlertAnswer> asked = Dialogs::shared().confirmDelete(alert, QApplication::activeWindow());
  const AlertAnswer answer = co_await asked;
  if (answer.suppressed)
    Prefs::setDeleteConfirmFiles(true);
  // Buttons count from 0 in the order given above, so 1 is Delete; any other answer leaves the
  // phone as it is.
  if (!self || answer.button != 1)
    co_return;
  // The phone is still the one named in the question. If another was opened while the question
  // stood, phoneCall turns each item down instead of deleting on the wrong phone.
  QCoro::Task<void> deleting = deleteTask(std::move(phone), std::move(entries));
  co_await deleting;
}

// Deletes without the question that confirmDelete may ask. The name ends in an underscore because
// delete is a C++ keyword.
void EntryEdits::delete_(const std::vector<Entry> &entries) {
  assertMainThread();
  std::shared_ptr<ConnectedPhone> phone = operationPhone();
  if (!phone)
    return;
  startDetached(deleteTask(std::move(phone), entries), "delete items on the phone");
}

namespace {

// The entry that takes the place of `gone` in `shown`: the first one after
// the last of them, else the nearest before it.
std::optional<std::uint64_t> followerOf(const std::vector<Entry> &shown, const std::vector<Entry> &gone) {
  // With A B C D E shown and B and D gone, the last one gone is D, so E follows. With D and E gone
  // nothing comes after, and the walk back passes D and gives C. When none of the gone entries is
  // shown, or nothing else is left, there is no follower.
  QSet<std::uint64_t> ids;
  for (const Entry &entry : gone)
    ids.insert(entry.id());
  std::optional<size_t> last;
  for (size_t k = 0; k < shown.size(); ++k)
    if (ids.contains(shown[k].id()))
      last = k;
  if (!last)
    return std::nullopt;
  for (size_t k = *last + 1; k < shown.size(); ++k)
    if (!ids.contains(shown[k].id()))
      return shown[k].id();
  // The test comes before the decrement, so the body sees the indexes from last - 1 down to 0 and
  // never uses a wrapped unsigned value.
  for (size_t k = *last; k-- > 0;)
    if (!ids.contains(shown[k].id()))
      return shown[k].id();
  return std::nullopt;
}

} // namespace

QCoro::Task<void> EntryEdits::deleteTask(std::shared_ptr<ConnectedPhone> phone, std::vector<Entry> entries) {
  const QPointer<EntryEdits> self(this);
  const CallProbe probe = m_window.ioProbe();
  const QString phoneName = phone->shownName();
  // Where the keys go on once the selected items are gone, so that F2 and
  // Delete act at once, as before the delete.
  const std::optional<std::uint64_t> follower = followerOf(m_rows.entries(), entries);
  // Each item is unselected as its row goes, so what was selected is noted
  // now.
  const bool selectedGone = std::any_of(entries.begin(), entries.end(),
                                        [this](const Entry &entry) { return m_selection.ids().contains(entry.id()); });
  QStringList failures;
  // One item at a time: a failure is noted and the others still get their turn, so a batch can end
  // partly done. If the window closes, the loop stops between two items, and what was deleted by
  // then stays deleted.
  for (const Entry &entry : entries) {
    if (!self)
      co_return;
    const std::shared_ptr<PhoneDevice> device = phone->device;
    auto call = [device, entry, probe] {
      announceCall(probe, "delete " + entry.path.toStdString());
      device->deleteObject(entry);
    };
    QCoro::Task<CallEnd> running = phoneCall(phone, call);
    const std::exception_ptr failure = (co_await running).failure;
    if (!self)
      co_return;
    // The row goes as soon as its own item is deleted, without waiting for the rest of the batch.
    if (failure)
      failures << ShownText::name(entry.name) + QStringLiteral(": ") + failureText(failure);
    else
      m_listing.showEdit(entry.id(), std::nullopt);
  }
  if (!self)
    co_return;
  // The items asked to be deleted are no longer selected, also one that
  // failed (the selection follows the rows for the others); when nothing
  // else was selected, the follower is.
  QSet<std::uint64_t> selection = m_selection.ids();
  for (const Entry &entry : entries)
    selection.remove(entry.id());
  // selectedGone keeps the follower out when none of the deleted items was selected: a selection
  // that was empty before then stays empty.
  if (selection.isEmpty() && selectedGone && follower)
    selection.insert(*follower);
  m_selection.setIds(selection);
  m_listing.readAfterEdit();
  // A deleted new photo no longer counts as new.
  if (m_window.phoneCenter().phone() == phone)
    m_window.phoneCenter().countNew();
  // A single failure is enough to show the list of what stayed instead of the success message,
  // whose count covers all the entries.
  if (!failures.isEmpty()) {
    m_listing.setReadError(QStringLiteral("Not deleted: ") + failures.join(QStringLiteral("; ")));
    co_return;
  }
  const auto count = static_cast<qint64>(entries.size());
  ToastsInterface::shared().post(QStringLiteral("trash"),
                                 QStringLiteral("Deleted ") + countPhrase(count, QStringLiteral("item")) +
                                     QStringLiteral(" from ") + phoneName,
                                 ToastTone::success);
}

// ---- Move and copy ----------------------------------------------------------

void EntryEdits::move(const std::vector<Entry> &entries, std::uint32_t toStorage, const QString &folder, bool copy) {
  assertMainThread();
  std::shared_ptr<ConnectedPhone> phone = operationPhone();
  if (!phone)
    return;
  // Everything is passed by value into the task, and the label differs so that a copy and a move
  // can be told apart.
  startDetached(moveTask(std::move(phone), entries, toStorage, folder, copy),
                copy ? "copy items on the phone" : "move items on the phone");
}

QCoro::Task<void> EntryEdits::moveTask(std::shared_ptr<ConnectedPhone> phone, std::vector<Entry> entries,
                                       std::uint32_t toStorage, QString folder, bool copy) {
  const QPointer<EntryEdits> self(this);
  const CallProbe probe = m_window.ioProbe();
  // Composed once here, because each entry's parent path is composed before it is compared with
  // it.
  const QString target = composed(folder);
  QStringList failures;
  for (const Entry &entry : entries) {
    if (!self)
      co_return;
    // An item that already lies in the target folder is passed over, for a move and a copy alike:
    // “/DCIM/a.jpg” sent to “/DCIM” of its own storage makes no call and counts as no failure.
    if (entry.storageId == toStorage && composed(parentPath(entry.path)) == target)
      continue;
    const std::shared_ptr<PhoneDevice> device = phone->device;
    // Filled only when moveObject returns, so it may be read only after a failure has been ruled
    // out, as is done below.
    const auto moved = std::make_shared<std::optional<Entry>>();
    auto call = [device, entry, toStorage, folder, copy, probe, moved] {
      announceCall(probe, "move " + entry.path.toStdString());
      *moved = device->moveObject(entry, toStorage, folder, copy);
    };
    QCoro::Task<CallEnd> running = phoneCall(phone, call);
    const std::exception_ptr failure = (co_await running).failure;
    if (!self)
      co_return;
    // The first argument of showEdit is the row to take out, the second the one to put in. A copy
    // leaves the original in place and only adds a row; a move does both in one step.
    if (failure)
      failures << ShownText::name(entry.name) + QStringLiteral(": ") + failureText(failure);
    else if (copy)
      m_listing.showEdit(std::nullopt, *moved);
    else
      m_listing.showEdit(entry.id(), *moved);
  }
  if (!self)
    co_return;
  m_listing.readAfterEdit();
  // New photos moved out of (or copied into) the camera folders change the
  // count of new ones.
  if (m_window.phoneCenter().phone() == phone)
    m_window.phoneCenter().countNew();
  // Only failures are told here. The items that went through have already been shown one by one.
  if (!failures.isEmpty())
    m_listing.setReadError((copy ? QStringLiteral("Not copied: ") : QStringLiteral("Not moved: ")) +
                           failures.join(QStringLiteral("; ")));
}

// ---- Copy path --------------------------------------------------------------

QString EntryEdits::pathLines(const std::vector<Entry> &entries) const {
  const std::shared_ptr<ConnectedPhone> &phone = m_window.phoneCenter().phone();
  if (!phone)
    return {};
  // Gives one line for each entry: on a phone called “Phone”, the path “/DCIM/a.jpg” becomes
  // “Phone/Storage/DCIM/a.jpg”. The word “Storage” is used when no storage of the phone has the
  // entry's id. Empty parts are skipped because the leading slash would otherwise leave a double
  // one after the storage name.
  QStringList lines;
  for (const Entry &entry : entries) {
    QString storageName = QStringLiteral("Storage");
    for (const Storage &storage : phone->storages)
      if (storage.id == entry.storageId)
        storageName = storage.name();
    QStringList parts{phone->name(), storageName};
    for (const QString &component : entry.path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
      parts << component;
    lines << parts.join(QLatin1Char('/'));
  }
  return lines.join(QLatin1Char('\n'));
}

void EntryEdits::copyPath(const std::vector<Entry> &entries) {
  assertMainThread();
  // Tested before the clipboard is cleared: without a phone pathLines gives nothing, and the user
  // would lose what was copied before.
  if (!m_window.phoneCenter().phone())
    return;
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(pathLines(entries));
}

// ---- Copies to the phone ----------------------------------------------------

void EntryEdits::copyToPhone(const QList<QUrl> &urls, std::optional<std::uint32_t> storage,
                             const std::optional<QString> &folder, std::optional<SameNames> sameNames) {
  assertMainThread();
  const std::shared_ptr<ConnectedPhone> phone = m_window.phoneCenter().phone();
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
  // A storage that is passed in wins over the folder shown, and a missing folder then means the
  // top of that storage. A folder passed without a storage is not used: the window's own location
  // decides.
  if (storage) {
    targetStorage = *storage;
    targetFolder = folder.value_or(QStringLiteral("/"));
  } else if (m_window.location() && m_window.location()->isFolder()) {
    targetStorage = m_window.location()->storage();
    targetFolder = m_window.location()->path();
  } else {
    m_listing.setReadError(
        QStringLiteral("Shortcuts gather files from several folders. Open a folder to copy files into it."));
    return;
  }
  const SameNames rule = sameNames.value_or(Prefs::sameNames());
  // A phone that can't rename gives up the old file before the new copy is whole, so the user is
  // told first. With rename, the replace rule goes straight to the transfer center below.
  if (rule == SameNames::replace && !phone->details.capabilities.rename) {
    startDetached(copyToPhoneReplacing(files, phone, targetStorage, targetFolder), "say what Replace removes first");
    return;
  }
  if (rule != SameNames::ask) {
    TransferCenterInterface::shared().copyToPhone(files, phone, targetStorage, targetFolder, rule);
    return;
  }
  // Only the ask rule is left here. It needs the phone's listing before the transfer can be given
  // a rule of its own.
  startDetached(copyToPhoneAsking(files, phone, targetStorage, targetFolder), "ask about names taken on the phone");
}

namespace {

// Whether two names are the same file on the phone, which tells ASCII
// letters apart without regard to case and every other character exactly.
bool sameNameOnPhone(const QString &a, const QString &b) {
  // “IMG.JPG” and “img.jpg” are the same name here, but “É.txt” and “é.txt” are not. Lowering a
  // letter never changes the length, so names of different lengths can be told apart at once.
  if (a.size() != b.size())
    return false;
  // Moves A to Z by the fixed distance between the two cases, so “A” (65) becomes 65 - 65 + 97 =
  // 97, “a”; every other unit stays as it is.
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  for (qsizetype k = 0; k < a.size(); ++k)
    if (lower(a[k].unicode()) != lower(b[k].unicode()))
      return false;
  return true;
}

} // namespace

QCoro::Task<std::vector<ConflictQueue::Question>> EntryEdits::namesTaken(QList<QUrl> files,
                                                                         std::shared_ptr<ConnectedPhone> phone,
                                                                         std::uint32_t storage, QString folder) {
  // Pairs each file with the phone's entry of the same name; files without one add nothing, so an
  // empty result means that no clash was found. The folder is listed once for all the files, and
  // after the wait only locals are used, which leaves the check for a closed window to the
  // callers.
  std::vector<ConflictQueue::Question> questions;
  try {
    const std::shared_ptr<PhoneDevice> device = phone->device;
    auto listing = [device, storage, folder, probe = m_window.ioProbe()] {
      announceCall(probe, "names " + folder.toStdString());
      return device->list(storage, folder);
    };
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(listing);
    const std::vector<Entry> there = co_await call;
    for (const QUrl &file : std::as_const(files)) {
      // cleanPath takes off a closing slash, with which fileName() would be empty: “/tmp/Music/”
      // gives “Music”.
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
  co_return questions;
}

QCoro::Task<void> EntryEdits::copyToPhoneReplacing(QList<QUrl> files, std::shared_ptr<ConnectedPhone> phone,
                                                   std::uint32_t storage, QString folder) {
  const QPointer<EntryEdits> self(this);
  QCoro::Task<std::vector<ConflictQueue::Question>> looking = namesTaken(files, phone, storage, folder);
  const std::vector<ConflictQueue::Question> taken = co_await looking;
  // The listing took time. If the phone was changed meanwhile, the copy is dropped instead of
  // being sent with a notice about the wrong phone.
  if (!self || m_window.phoneCenter().phone() != phone)
    co_return;
  // Said before anything is sent: on this phone the files of the same
  // names go before their new copies are whole.
  if (taken.size() == 1)
    ToastsInterface::shared().post(
        QStringLiteral("exclamationmark.triangle"),
        ReplaceText::replaceFirst(phone->shownName(), taken[0].entry.name, false, std::nullopt, std::nullopt)
            .value_or(QString()),
        ToastTone::running);
  else if (taken.size() > 1)
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle"),
                                   ReplaceText::replaceFirst(phone->shownName(), std::int64_t(taken.size())),
                                   ToastTone::running);
  // The notice asks for no answer: the transfer starts right after it, and also when no name was
  // taken and nothing was said.
  TransferCenterInterface::shared().copyToPhone(files, phone, storage, folder, SameNames::replace);
}

QCoro::Task<void> EntryEdits::copyToPhoneAsking(QList<QUrl> files, std::shared_ptr<ConnectedPhone> phone,
                                                std::uint32_t storage, QString folder) {
  const QPointer<EntryEdits> self(this);
  // The phone's file of each name taken, asked about one at a time as on
  // the way to the computer.
  QCoro::Task<std::vector<ConflictQueue::Question>> looking = namesTaken(files, phone, storage, folder);
  std::vector<ConflictQueue::Question> questions = co_await looking;
  if (!self || m_window.phoneCenter().phone() != phone)
    co_return;
  // Nothing to ask about, but the transfer center still needs a definite rule, so it gets keepBoth
  // and not ask.
  if (questions.empty()) {
    TransferCenterInterface::shared().copyToPhone(files, phone, storage, folder, SameNames::keepBoth);
    co_return;
  }

  // The last part of the path names the target: “/DCIM/Camera” gives “Camera”. For “/” it is
  // empty, and the storage's own name is used instead.
  QString place = QFileInfo(folder).fileName();
  if (place.isEmpty())
    for (const Storage &each : phone->storages)
      if (each.id == storage)
        place = each.name();
  // A sheet or another copy's questions come first.
  QCoro::Task<void> turn = WindowSheets::waitWhile(
      &m_sheets, [](const WindowSheets &s) { return s.sheet() || !s.questions().pending.empty(); });
  // The wait lasts as long as the user takes with the earlier sheet, so the window and the phone
  // are checked once more after it.
  co_await turn;
  if (!self || m_window.phoneCenter().phone() != phone)
    co_return;
  // No transfer starts here. The queue carries all that one needs, the full list of files and the
  // target along with the questions, since files without a clash have to be copied too.
  ConflictQueue queue;
  queue.pending = std::move(questions);
  queue.toPhone = ConflictQueue::ToPhone{files, phone, storage, folder, place};
  // The questions are handed over before the sheet is set, so they are in place when it opens.
  m_sheets.askAbout(queue);
  m_sheets.setSheet(BrowserSheet::conflict());
}

void EntryEdits::chooseFilesForPhone(const std::optional<QUrl> &startingAt) {
  assertMainThread();
  // Tested before the panel opens, so that nobody picks files that then have nowhere to go.
  if (!m_window.location() || !m_window.location()->isFolder()) {
    m_listing.setReadError(QStringLiteral("Open a folder on the phone first."));
    return;
  }
  OpenPanelOptions options;
  if (startingAt)
    options.directory = *startingAt;
  options.chooseFiles = true;
  options.chooseDirectories = true;
  options.allowsMultiple = true;
  options.prompt = QStringLiteral("Copy to Phone");
  options.message = QStringLiteral("Choose files and folders to copy to ") + m_locationTitle() + QLatin1Char('.');
  startDetached(chooseFilesTask(std::move(options)), "choose files to copy to the phone");
}

QCoro::Task<void> EntryEdits::chooseFilesTask(OpenPanelOptions options) {
  const QPointer<EntryEdits> self(this);
  QCoro::Task<QList<QUrl>> panel = Dialogs::shared().openPanel(std::move(options), nullptr);
  const QList<QUrl> chosen = co_await panel;
  // An empty choice means that the panel was cancelled, and nothing is said about it.
  if (!self || chosen.isEmpty())
    co_return;
  // Without further arguments copyToPhone takes the folder the window shows at this point and the
  // same-names rule from the preferences.
  copyToPhone(chosen);
}

} // namespace vantorell
