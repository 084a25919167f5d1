#pragma once
// The state of one import sheet and what its Import button does: the photos
// and videos new on the open phone, whether the phone was ever imported
// from, the folder, month subfolders, the photo library, what happens after
// importing, and the room check. start() saves the folder and the month
// choice, makes the folder, and asks the transfer center for one import job,
// which looks for the new items again itself.
//
// The list it is given is taken as it is; an empty list says that nothing is
// new, so it must only be given after a listing that worked.
//
// A QObject on the main thread; `changed` follows every change of what the
// sheet shows.

#include "bridge/Entry.h"
#include "model/transfer/SheetModelRoom.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <vector>

namespace vantorell {

class BrowserModel;
class PhoneCenter;

class ImportSheetModel : public QObject {
  Q_OBJECT

public:
  // The sheet's own state; only the folder and the month choice are saved,
  // and only by start().
  struct Fields {
    QUrl folder;
    bool byMonth = true;
    bool addToPhotos = false;
    bool deleteAfter = false;
    bool reveal = true;
    friend bool operator==(const Fields &, const Fields &) = default;
  };
  // What a new sheet starts with: the saved import folder and month choice,
  // keeping the originals and showing the import.
  static Fields startingFields();

  // The import of `pending` for the window of `window` (none: the shared
  // phone center's phone).
  ImportSheetModel(BrowserModel *window, std::vector<Entry> pending, Fields start, QObject *parent = nullptr);

  const Fields &fields() const { return m_fields; }
  // The items not imported yet, in the order listed.
  const std::vector<Entry> &pending() const { return m_pending; }
  void setPending(std::vector<Entry> pending);
  void setFolder(const QUrl &folder);
  void setByMonth(bool byMonth);
  void setAddToPhotos(bool addToPhotos);
  void setDeleteAfter(bool deleteAfter);
  void setReveal(bool reveal);

  // The open phone's name as shown, "the phone" when none is open.
  QString phoneName() const;
  // Nothing was ever imported from the open phone (or no phone is open).
  bool firstTime() const;
  // The pending items against the folder's free space, asked of its drive
  // afresh without holding the window.
  Room room() const;

  // The Import button: with nothing pending, too little room, or while the
  // folder's drive hasn't answered, does nothing and answers false.
  // Otherwise saves the folder and the month choice, makes the folder (on a
  // worker thread, waited for only a moment), calls `close` (the sheet
  // closes) and queues the import.
  bool start(const std::function<void()> &close);

Q_SIGNALS:
  // The fields, the items or the open phone changed.
  void changed();

private:
  PhoneCenter &center() const;

  QPointer<BrowserModel> m_window;
  std::vector<Entry> m_pending;
  Fields m_fields;
  SheetFreeSpace *m_freeSpace;
};

} // namespace vantorell
