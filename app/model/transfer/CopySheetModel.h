#pragma once
// The state of one Copy to Computer sheet and what its Copy button does: the
// folder, whether the items go into a new folder named after the phone, what
// happens to names already taken, and what happens after copying; the room
// check; remembering the choice for the phone; making the target folder; and
// handing the copy to the transfer center, or first asking about same names.
//
// Asking about same names: the window's status line says the scan runs, the
// scan looks for files whose names are taken, and then either the copy
// starts at once (no clash, keeping both), or the copy holds the questions
// (CopyQuestions), the window asks them, and, 0.3 s later, the conflict
// dialog opens. The dialog reports each answer to the copy's answer(), whose
// last one starts the copy. Each copy that asks is a CopySheetModel of its
// own, kept by the window's sheet host (WindowSheets) until a newer copy is
// asked, or until the copy starts without a question.
//
// A scan that ends while the window's conflict dialog still has questions
// (or is about to open with them) holds its own until those are answered or
// the dialog is gone, so no copy's questions are thrown away. Nor does it
// close another sheet the user is filling in: its dialog waits until no
// sheet is shown.
//
// The new folder is named after the phone with "/" kept as nesting, but
// every "." or ".." part and every NUL turned into "_", so no phone name can
// put the copy outside the chosen folder.
//
// A QObject on the main thread; `changed` follows every change of what the
// sheet shows.

#include "bridge/Entry.h"
#include "model/SameNames.h"
#include "model/browser/CopyQuestions.h"
#include "model/transfer/SheetModelRoom.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vantorell {

class BrowserModel;
class ConnectedPhone;
class PhoneCenter;

class CopySheetModel : public CopyQuestions {
  Q_OBJECT

public:
  // The sheet's own state; never saved as such.
  struct Fields {
    QUrl folder;
    bool newFolder = true;
    SameNames sameNames = SameNames::ask;
    bool deleteAfter = false;
    bool reveal = true;
    bool loaded = false; // the phone's remembered choice has been applied
    friend bool operator==(const Fields &, const Fields &) = default;
  };
  // What a new sheet starts with: the saved copy folder, a new folder, the
  // question for names already taken, keeping the originals and showing the
  // copy; the phone's remembered choice is applied once it is known.
  static Fields startingFields();

  // The wait between filling the queue and opening the dialog.
  static constexpr std::chrono::milliseconds kDialogDelay{300};
  static inline const QString kChecking = QStringLiteral("Checking for files with the same name…");

  // The copy of `entries` for the window of `window` (none: the shared phone
  // center's phone, and no same-name questions).
  CopySheetModel(BrowserModel *window, std::vector<Entry> entries, Fields start, QObject *parent = nullptr);

  const Fields &fields() const { return m_fields; }
  const std::vector<Entry> &entries() const { return m_entries; }
  void setEntries(std::vector<Entry> entries);
  void setFolder(const QUrl &folder);
  void setNewFolder(bool newFolder);
  void setSameNames(SameNames sameNames);
  void setDeleteAfter(bool deleteAfter);
  void setReveal(bool reveal);
  // Applies the open phone's remembered choice, once; nothing while no phone
  // is open.
  void applyRemembered();

  // The phone's name, "the phone" when none is open.
  QString phoneName() const;
  // Where the copies go: the folder, or the folder's subfolder named after
  // the phone.
  QUrl target() const;
  // "3 files", "1 folder", "2 items".
  QString itemsLabel() const;
  // The items against the folder's free space (the folder is measured, not
  // the target), asked of its drive afresh without holding the window.
  Room room() const;

  // `folder` with `phoneName` appended as one or more folders: "/" nests, "."
  // and ".." parts and parts that read blank become "_", and each part holds
  // no hidden character (ShownText::withoutHidden()).
  static QString newFolderPath(const QString &folder, const QString &phoneName);
  // The name newFolderPath() gives the new folder inside the chosen one
  // (its parts joined with "/"), as a file manager will show it.
  static QString newFolderName(const QString &phoneName);
  // The Copy button: with too little room, or while the folder's drive
  // hasn't answered, does nothing and answers false. Otherwise remembers the
  // choice for the phone, makes the target folder (on a worker thread,
  // waited for only a moment), calls `close` (the sheet closes), and hands
  // the copy on.
  bool start(const std::function<void()> &close);

  // Asks about same names for `entries` going into `target` from `phone`,
  // in the window of `window`. Nothing cancels it; it ends early only when
  // the window goes.
  static void askAboutSameNames(BrowserModel *window, std::vector<Entry> entries, QUrl target,
                                std::shared_ptr<ConnectedPhone> phone, bool deleteAfter, bool reveal);

Q_SIGNALS:
  // The fields, the items or the open phone changed.
  void changed();

private:
  BrowserModel *window() const;
  PhoneCenter &center() const;
  void setFields(const Fields &fields);

  QPointer<BrowserModel> m_window;
  std::vector<Entry> m_entries;
  Fields m_fields;
  SheetFreeSpace *m_freeSpace;
};

} // namespace vantorell
