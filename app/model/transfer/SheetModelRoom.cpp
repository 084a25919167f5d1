/*
 * Works out whether a sheet's items fit into the chosen folder and words the result.
 * SheetFreeSpace::read() gets the free bytes, waiting only briefly; Room::of() joins them with the
 * summed sizes, and the other methods derive their texts from that value. A drive that is slow
 * leaves the reading as checking, and its answer is kept for one later reading, announced by
 * `answered`.
 */
#include "model/transfer/SheetModelRoom.h"

#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "platform/FreeSpace.h"
#include "platform/WorkerAnswer.h"

#include <atomic>
#include <utility>

namespace vantorell {

namespace {

// Atomic, and held as a bare count of milliseconds, so it can be set and read from different
// threads.
std::atomic<std::chrono::milliseconds::rep> sheetFreeSpaceWait{300};

} // namespace

Room Room::of(const std::vector<Entry> &entries, const QUrl &folder, std::optional<qint64> free, bool checking) {
  Room room;
  // Sizes of 5, unknown and 7 give a total of 12 with `someUnknown` set; the room check then
  // compares only the 12.
  for (const Entry &entry : entries) {
    if (const std::optional<qint64> size = entry.knownSize())
      room.total += *size;
    else
      room.someUnknown = true;
  }
  room.free = checking ? std::nullopt : free;
  room.checking = checking;
  room.place = CopyProgressText::computerLabel(folder);
  return room;
}

std::optional<QString> Room::error() const {
  if (!tooLittle())
    return std::nullopt;
  // tooLittle() is true only when `free` has a value, so it can be read here.
  return notEnoughRoomText(total, *free, someUnknown) + QStringLiteral(" in ") + place;
}

std::optional<QString> Room::note() const {
  if (checking)
    return QStringLiteral("Checking \u201C") + place + QStringLiteral("\u201D\u2026 Its drive hasn't answered yet.");
  if (!free)
    return std::nullopt;
  return byteString(*free) + QStringLiteral(" free in ") + place;
}

QString Room::sizeSuffix() const {
  // Items that are all known to be empty get no suffix; a total of 0 with an unknown size still
  // gets one.
  if (total < 1 && !someUnknown)
    return {};
  return QStringLiteral(" · ") + sizeSumText(total, someUnknown, total >= 1);
}

void SheetFreeSpace::setWait(std::chrono::milliseconds wait) { sheetFreeSpaceWait = wait.count(); }

SheetFreeSpace::Reading SheetFreeSpace::read(const QUrl &folder) {
  const QString path = folder.toLocalFile();
  // A folder that isn't local has no path either: its free space stays unknown without checking,
  // so it doesn't block the sheet.
  if (path.isEmpty())
    return {};
  // The answer that came late is this reading's.
  if (m_lateFolder == path) {
    // Used up by this reading; the next one for the same folder asks the drive again.
    m_lateFolder.reset();
    return {std::exchange(m_lateFree, std::nullopt), false};
  }
  if (m_asking == path)
    return {std::nullopt, true};
  // The drive of another folder that doesn't answer is no longer waited for.
  m_asking.clear();
  m_lateFolder.reset();
  const QPointer<SheetFreeSpace> self(this);
  // The outer optional is empty when the drive didn't answer in time, the inner one when it
  // answered without a known figure.
  const std::optional<std::optional<qint64>> answer =
      answerWithin<std::optional<qint64>>([path] { return FreeSpace::shared().freeSpace(path); },
                                          std::chrono::milliseconds(sheetFreeSpaceWait.load()), this,
                                          [self, path](std::optional<qint64> free) {
                                            // Drops an answer for a folder that is no longer the
                                            // one being asked, or one that comes after this object
                                            // is gone.
                                            if (!self || self->m_asking != path)
                                              return;
                                            self->m_asking.clear();
                                            self->m_lateFolder = path;
                                            self->m_lateFree = free;
                                            Q_EMIT self->answered();
                                          });
  if (answer)
    return {*answer, false};
  // Marks the question as still out: further readings of this folder return at once, and the late
  // answer is matched against it.
  m_asking = path;
  return {std::nullopt, true};
}

} // namespace vantorell
