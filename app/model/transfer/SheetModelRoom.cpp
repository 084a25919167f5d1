#include "model/transfer/SheetModelRoom.h"

#include "model/text/CopyProgressText.h"
#include "model/text/Formatting.h"
#include "platform/FreeSpace.h"

namespace vantorell {

Room Room::of(const std::vector<Entry> &entries, const QUrl &folder) {
  Room room;
  for (const Entry &entry : entries) {
    if (const std::optional<qint64> size = entry.knownSize())
      room.total += *size;
    else
      room.someUnknown = true;
  }
  room.free = FreeSpace::shared().freeSpace(folder.toLocalFile());
  room.place = CopyProgressText::computerLabel(folder);
  return room;
}

std::optional<QString> Room::error() const {
  if (!tooLittle())
    return std::nullopt;
  return notEnoughRoomText(total, *free, someUnknown) + QStringLiteral(" in ") + place;
}

std::optional<QString> Room::note() const {
  if (!free)
    return std::nullopt;
  return byteString(*free) + QStringLiteral(" free in ") + place;
}

QString Room::sizeSuffix() const {
  if (total < 1 && !someUnknown)
    return {};
  return QStringLiteral(" · ") + sizeSumText(total, someUnknown, total >= 1);
}

} // namespace vantorell
