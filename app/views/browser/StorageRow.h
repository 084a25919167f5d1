#pragma once

#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "bridge/Storage.h"
#include "model/browser/EntryList.h"
#include "model/browser/StorageListing.h"
#include "task/CancelToken.h"
#include "task/Task.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;
class QVBoxLayout;

namespace vantorell {

class BrowserModel;
class ConnectedPhone;
class PhoneCenter;
class SidebarDrop;
class SidebarLine;

// One storage of the open phone in the sidebar: a line that shows the
// storage's root (its free space while the pointer rests on it and in its
// tooltip), a disclosure arrow that opens the row to the storage's top-level
// folders, listed once when first opened, and a line per folder. Every line
// takes files dropped from the file manager. Its context menu offers "Get
// Info", "Refresh" and "Back Up Phone…".
//
// The folder lines are a view of an owner of the root's items (EntryList), as
// the file views are of theirs: the row hands it the root's listing
// (takeItems()) and each change of one object, the phone's own or a window's
// edit (takeChange() at the folder "/" of this storage, which reads it
// against the items once with FolderChange and applies it in place). The
// owner keeps its rows by name, folders first, and tells each change as row
// ranges; the lines follow those ranges, a line made, dropped or moved for
// each row that comes, goes or moves, and show the rows that are folders
// whose names don't begin with "." (hidden names never show here, whatever
// the preference). The row keeps no order of its own.
//
// Only the latest listing counts: a newer one (or a refresh) supersedes the
// one that runs, and a listing that ends after the phone it was made on is no
// longer the open one changes nothing.
class StorageRow : public QWidget {
  Q_OBJECT

public:
  // Lists the folder "/" of a storage; blocking, run on the phone work pool.
  using Lister = StorageLister;

  StorageRow(BrowserModel *model, const Storage &storage, QWidget *parent = nullptr);
  StorageRow(BrowserModel *model, PhoneCenter &center, const Storage &storage, QWidget *parent = nullptr);

  const Storage &storage() const { return m_storage; }
  // A new reading of the same storage (free space, name).
  void setStorage(const Storage &storage);

  bool expanded() const { return m_expanded; }
  void setExpanded(bool expanded);
  // The storage's top-level folders the lines show, in their order; none
  // until a listing has ended, and none again once forgotten.
  std::optional<std::vector<Entry>> folders() const;

  // Lists the root into the owner, superseding a listing that runs; does
  // nothing without an open phone.
  void load();
  // Forgets the folders, lists them again when open, and reads the window's
  // location again.
  void refresh();
  // The phone changed in a way no change told: an open row lists its
  // folders again, a closed one forgets them until it opens.
  void followPhoneChange();
  // One object the phone reported changed: an open row hands it to the
  // owner, whose rows the lines follow (a top-level folder added, removed or
  // renamed changes its one line, nothing else any), and lists the root
  // again only when it can't tell; a closed one forgets its folders.
  void takePhoneChange(const vantorell::ObjectDelta &delta);
  // A window's edit, told as `changes` (none: anything may have changed),
  // taken as the phone's own changes are.
  void takeEdit(const QObject *by, const std::vector<vantorell::ObjectDelta> &changes);
  // The context menu's items, as titles.
  static QStringList menuTitles();

  SidebarLine *storageLine() const { return m_line; }
  QList<SidebarLine *> folderLines() const;
  QToolButton *disclosure() const { return m_disclosure; }
  // What takes the focus, top to bottom: the arrow, the storage line, then
  // the folder lines.
  QList<QWidget *> focusOrder() const;
  // The context menu's actions.
  void showInfo();
  void backUp();

  // Replaces the listing call (tests hold or fail it).
  void setLister(Lister lister) { m_lister = std::move(lister); }

Q_SIGNALS:
  // Folder lines were made or dropped.
  void foldersShown();

protected:
  void contextMenuEvent(QContextMenuEvent *event) override;
  // Right opens the row and Left closes it (from a folder line, Left goes
  // back to the storage line).
  void keyPressEvent(QKeyEvent *event) override;

private:
  // One of the owner's rows, with its line when it shows one.
  struct Row {
    Entry entry;
    QPointer<SidebarLine> line;
  };

  void nameDisclosure();
  Task<void> loadTask(std::shared_ptr<ConnectedPhone> phone, CancelToken token);
  void updateLines();
  // The revision moved on: what the changes taken don't tell is read again.
  void revisionChanged();
  // Hands `delta` to the owner: false when there is no telling whether the
  // object belongs to the root.
  bool takeChange(const ObjectDelta &delta);
  // Forgets the folders: none until the root is listed again.
  void forget();
  // The lines follow one change of the owner's rows, op by op.
  void followRows(const EntryList::Change &change);
  // How many lines the rows before row `k` have.
  int linesBefore(size_t k) const;
  // Gives row `k` its line, as line `at`, when it shows one: whether it does.
  bool showLine(size_t k, int at);
  // Drops the line of `row`, if any: whether it had the focus.
  bool dropLine(Row &row);
  // The rows in the order of `after`: the lines kept move to their places,
  // rows that come get theirs, those that go drop theirs. Whether a line
  // came or went.
  // Puts the folder lines' widgets in the order they show.
  void orderLines();
  bool rearrange(const std::vector<Entry> &after);
  // A line for the top-level folder `entry`.
  SidebarLine *folderLine(const Entry &entry);

  BrowserModel *m_model;
  PhoneCenter &m_center;
  Storage m_storage;
  bool m_hovering = false;
  bool m_expanded = false;
  // The root's items and their rows.
  EntryList m_owner;
  // Whether the owner holds a listing that ended (and not forgotten since).
  bool m_listed = false;
  // The owner's rows as the lines follow them, in order.
  std::vector<Row> m_rows;
  std::optional<CancelToken> m_loading;
  // The phone's revision the folders follow, and the last change heard of.
  std::int64_t m_listedRevision = -1;
  std::int64_t m_deltaHeard = 0;
  Lister m_lister;

  QToolButton *m_disclosure;
  SidebarLine *m_line;
  SidebarDrop *m_drop;
  QWidget *m_folderBox;
  QVBoxLayout *m_folderLayout;
};

} // namespace vantorell
