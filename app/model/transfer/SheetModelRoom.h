#pragma once
// The room check of the copy and import sheets: what the items add up to,
// what the chosen folder's volume has free, and the texts the sheets show of
// it. A plain value, worked out afresh whenever a sheet reads it; the free
// space comes from a SheetFreeSpace, which asks the drive on a worker thread.

#include "bridge/Entry.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

struct Room {
  qint64 total = 0;           // the sizes the phone told, added up
  bool someUnknown = false;   // some item's size is not known, and left out of `total`
  std::optional<qint64> free; // the free bytes where the folder lies, when known
  QString place;              // the folder as the status line names it
  bool checking = false;      // the folder's drive hasn't answered yet

  // The items of `entries` going into `folder`, whose volume has `free`
  // bytes free (none: not known), or whose drive is still being asked.
  static Room of(const std::vector<Entry> &entries, const QUrl &folder, std::optional<qint64> free,
                 bool checking = false);

  // The free space is known and smaller than the total.
  bool tooLittle() const { return free && *free < total; }
  // The sheet starts nothing: too little room, or the drive not answered.
  bool blocks() const { return checking || tooLittle(); }
  // "Not enough room: 12 MB needed, 3 MB free in Downloads" while too little
  // (" (some sizes unknown)" after "needed" when sizes were left out).
  std::optional<QString> error() const;
  // "3 MB free in Downloads" while the free space is known; "Checking
  // “Downloads”… Its drive hasn't answered yet." while its drive is asked.
  std::optional<QString> note() const;
  // " · 12 MB" (or the sum with its unknown part) for a subtitle; empty
  // when nothing is known to add up.
  QString sizeSuffix() const;

  friend bool operator==(const Room &, const Room &) = default;
};

// How long a sheet's start waits for its drive to make the folder before it
// goes on without it.
inline constexpr std::chrono::milliseconds kFolderWait{300};

// The free space of a sheet's folder, asked afresh at each reading on a
// worker thread (a share whose server is gone may not answer for a minute).
// A drive that answers within the wait gives its answer at once; one that
// doesn't leaves the sheet checking, is not asked again until it answers,
// and its answer, when it comes, is told by `answered` and given to the
// next reading. A QObject on the main thread.
class SheetFreeSpace : public QObject {
  Q_OBJECT

public:
  struct Reading {
    std::optional<qint64> free;
    bool checking = false;
  };

  using QObject::QObject;

  // The free bytes of the volume that holds `folder` (an empty one: none).
  Reading read(const QUrl &folder);

  // How long a reading waits for the drive; tests shorten it.
  static void setWait(std::chrono::milliseconds wait);

Q_SIGNALS:
  // A late answer came in.
  void answered();

private:
  QString m_asking;                    // the folder whose answer is still out
  std::optional<QString> m_lateFolder; // the folder a late answer is for
  std::optional<qint64> m_lateFree;    // that answer
};

} // namespace vantorell
