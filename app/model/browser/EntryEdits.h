#pragma once
// What one browser window changes on the phone: names and renames, new
// folders, deleting, moving and copying items on the phone, copying files of
// this computer to it, and copying items' places as text. A QObject on the
// main thread, a part of the window's model (BrowserModel), made with the
// parts it edits through: the window's place (the phone center, the
// location), the listing (whose rows show an edit at once, and whose
// read-error bar shows what failed), the rows, the selection, the
// whole-phone search and the sheets (the same-name questions); the rename
// state has getters and change signals that fire only on a real change.
//
// Every operation captures the open phone when it is asked for and works only
// on that phone while it is still open and still the one the window's
// listing came from. A phone that replaced it meanwhile may hold other
// objects at the same storage id and path; they are never touched: each call
// fails instead with "The phone isn't connected".

#include "bridge/Entry.h"
#include "model/Dialogs.h"
#include "model/SameNames.h"
#include "model/browser/ConflictQueue.h"
#include "model/browser/WindowPlace.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class EntryList;
class EntrySelection;
class FolderListing;
class PhoneSearch;
class WindowSheets;

namespace testing {
struct BrowserModelAccess;
}

class EntryEdits : public QObject {
  Q_OBJECT
public:
  // `locationTitle` gives the window's title for its location, as shown.
  EntryEdits(const WindowPlace &window, FolderListing &listing, const EntryList &rows, EntrySelection &selection,
             PhoneSearch &search, WindowSheets &sheets, std::function<QString()> locationTitle);
  ~EntryEdits() override;

  // ---- The rename ---------------------------------------------------------
  const std::optional<std::uint64_t> &renaming() const { return m_renaming; }
  // Whether the rename under way is of the folder New Folder has just made,
  // whose made-up name the person types over.
  bool renamingMadeFolder() const { return m_renaming && m_madeFolder == m_renaming; }
  const std::optional<QString> &renameProblem() const { return m_renameProblem; }
  // What the typed name will do that the person may not expect (a name
  // that starts with "." hides the item); the name stays acceptable.
  const std::optional<QString> &renameNote() const { return m_renameNote; }
  void setRenaming(const std::optional<std::uint64_t> &id);
  void setRenameProblem(const std::optional<QString> &problem);
  void setRenameNote(const std::optional<QString> &note);

  // ---- Names, rename and new folders --------------------------------------
  // The first naming problem of `name` among `existing` (the other names of
  // its folder), or none.
  static std::optional<QString> nameProblem(const QString &name, const QStringList &existing);
  // The warning for a name that listings leave out while hidden files are
  // not shown (it starts with "."), as this desktop's file managers give it;
  // none for any other name.
  static std::optional<QString> hiddenNameNote(const QString &name, bool isFolder);
  // The folder part of a phone path: "/DCIM" for "/DCIM/Screenshots", "/"
  // for "/DCIM" (Location::parentPath).
  static QString parentPath(const QString &path);
  void startRename(const Entry &entry);
  // The live check while a name is typed.
  void checkRename(const Entry &entry, const QString &typed);
  // Ends the edit and renames, or refuses (beeps, keeps the edit): true when
  // the edit is over.
  bool commitRename(const Entry &entry, const QString &typed);
  void rename(const Entry &entry, const QString &to);
  // Creates the first free "untitled folder" in the shown folder, selects it
  // and opens its name for editing.
  void newFolder();

  // ---- Delete, move and copy on the phone ---------------------------------
  // Asks (unless files only and the user said not to), then deletes.
  void confirmDelete(const std::vector<Entry> &entries);
  void delete_(const std::vector<Entry> &entries);
  void move(const std::vector<Entry> &entries, std::uint32_t toStorage, const QString &folder, bool copy);
  // The items' places ("Phone/Storage/DCIM/a.jpg"), one a line, on the
  // clipboard.
  void copyPath(const std::vector<Entry> &entries);
  // The text copyPath puts on the clipboard.
  QString pathLines(const std::vector<Entry> &entries) const;

  // ---- Copies to the phone ------------------------------------------------
  // Copies files and folders of this computer to the phone: into `folder`
  // ("/" when none) of `storage`, or without a storage into the shown folder.
  // Names already taken there are kept, replaced or skipped as `sameNames`
  // says, or without one as Settings' "Same names" says; with "Ask what to
  // do" the folder's names are looked at first and, when some are taken,
  // the user is asked before anything is copied; with "Replace" on a phone
  // that can't rename files they are looked at too, and a notice says
  // before anything is sent which of the phone's files go first.
  void copyToPhone(const QList<QUrl> &urls, std::optional<std::uint32_t> storage = std::nullopt,
                   const std::optional<QString> &folder = std::nullopt,
                   std::optional<SameNames> sameNames = std::nullopt);
  // Lets the user choose files and folders, then copies them into the shown
  // folder.
  void chooseFilesForPhone(const std::optional<QUrl> &startingAt = std::nullopt);

Q_SIGNALS:
  void renamingChanged();
  void renameProblemChanged();
  void renameNoteChanged();

private:
  friend struct testing::BrowserModelAccess;

  // The phone file operations work on: the open phone, when it is the one
  // the window's listing came from; none otherwise.
  std::shared_ptr<ConnectedPhone> operationPhone() const;
  QCoro::Task<void> chooseFilesTask(OpenPanelOptions options);
  // With "Ask what to do": asks about the names already taken in `folder`
  // before the copy, which then does what the user answered.
  QCoro::Task<void> copyToPhoneAsking(QList<QUrl> files, std::shared_ptr<ConnectedPhone> phone, std::uint32_t storage,
                                      QString folder);
  // With "Replace" on a phone that can't rename files: says first which of
  // the phone's files go before their new copies are sent, then copies.
  QCoro::Task<void> copyToPhoneReplacing(QList<QUrl> files, std::shared_ptr<ConnectedPhone> phone,
                                         std::uint32_t storage, QString folder);
  // The phone's files in `folder` whose names `files` take, each with the
  // file here; none when the folder can't be read.
  QCoro::Task<std::vector<ConflictQueue::Question>> namesTaken(QList<QUrl> files, std::shared_ptr<ConnectedPhone> phone,
                                                               std::uint32_t storage, QString folder);
  // Whether `phone` (captured when the operation was asked for) is still the
  // open phone and the listed one, so a call on it reaches what the window
  // shows.
  bool stillOperationPhone(const std::shared_ptr<ConnectedPhone> &phone) const;
  // How a call on the phone ended: its failure, or none when it succeeded.
  // (A task's own value can't be an exception_ptr.)
  struct CallEnd {
    std::exception_ptr failure;
  };
  // Runs `call`, one change on the phone, on the "vantorell.io" pool while
  // `phone` is still the operation phone. Reads the model only before the
  // call.
  QCoro::Task<CallEnd> phoneCall(std::shared_ptr<ConnectedPhone> phone, std::function<void()> call);
  QStringList siblings(const Entry &of) const;
  QCoro::Task<void> renameTask(std::shared_ptr<ConnectedPhone> phone, Entry entry, QString to);
  QCoro::Task<void> newFolderTask(std::shared_ptr<ConnectedPhone> phone, std::uint32_t storage, QString folder);
  // Runs `call`, one change on the phone that answers the entry it changed or
  // made, on the "vantorell.io" pool while `phone` is still the operation
  // phone. A failure shows as the read error and answers none; so does a
  // model that went while the call ran (without touching it).
  QCoro::Task<std::optional<Entry>> entryOperation(std::shared_ptr<ConnectedPhone> phone, std::function<Entry()> call);
  QCoro::Task<void> confirmDeleteTask(std::shared_ptr<ConnectedPhone> phone, std::vector<Entry> entries);
  QCoro::Task<void> deleteTask(std::shared_ptr<ConnectedPhone> phone, std::vector<Entry> entries);
  QCoro::Task<void> moveTask(std::shared_ptr<ConnectedPhone> phone, std::vector<Entry> entries, std::uint32_t toStorage,
                             QString folder, bool copy);

  const WindowPlace m_window;
  FolderListing &m_listing;
  const EntryList &m_rows;
  EntrySelection &m_selection;
  PhoneSearch &m_search;
  WindowSheets &m_sheets;
  std::function<QString()> m_locationTitle;
  std::optional<std::uint64_t> m_renaming;
  std::optional<std::uint64_t> m_madeFolder; // the folder New Folder made last
  std::optional<QString> m_renameProblem;
  std::optional<QString> m_renameNote;
};

} // namespace vantorell
