/*
 * Words the warning that Replace deletes the phone's file before sending the new one, or returns
 * nothing where no warning is due.
 */
#include "model/text/ReplaceText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"

namespace vantorell {

std::optional<QString> ReplaceText::replaceFirst(const QString &phone, const QString &name, bool canRename,
                                                 std::optional<std::int64_t> free, std::optional<std::int64_t> size) {
  // Unknown free space counts as room, but known space with an unknown size doesn't. With 500
  // bytes free, a 500-byte file fits and a 501-byte one gets the sentence.
  const bool room = !free || *free == 0 || (size && *free >= *size);
  if (canRename && room)
    return std::nullopt;
  return QStringLiteral("Replace removes the phone's “") + ShownText::name(name) +
         QStringLiteral("” before the new one is sent, as ") + phone +
         (canRename ? QStringLiteral(" has no room for both.") : QStringLiteral(" can't rename files."));
}

QString ReplaceText::replaceFirst(const QString &phone, std::int64_t count) {
  return QStringLiteral("Replace removes the phone's ") + sentenceLocale().toString(qlonglong(count)) +
         QStringLiteral(" files of the same names before the new ones are sent, as ") + phone +
         QStringLiteral(" can't rename files.");
}

} // namespace vantorell
