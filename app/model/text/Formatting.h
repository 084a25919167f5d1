#pragma once

#include <optional>

#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace vantorell {

// A local path with the home folder at its start written "~" ("~",
// "~/Downloads"); any other path as it is.
QString homeAbbreviated(const QString &path);

// The locale the numbers and times inside the application's sentences are
// written in. The sentences are English, so their digits are 0 to 9: the
// user's locale when it writes numbers with them (German's "1.234" stays),
// else American English ("1,234" where Arabic would write "١٬٢٣٤").
QLocale sentenceLocale();

// The English plural of a noun or noun phrase: "photo and video" gives
// "photos and videos", "entry" gives "entries", "day" gives "days".
QString plural(const QString &noun);

// A count and a singular noun as one phrase: the count in the user's number
// format, a blank and the noun, made plural unless the count is exactly 1
// ("1 photo", "12,480 files").
QString countPhrase(qint64 count, const QString &noun);

// Items of a drag counted by kind, in the words a drop's hint uses: "2 files",
// "1 folder", "1 folder and 2 files" (folders first; none of either kind
// leaves that kind out, none at all gives "0 files").
QString foldersAndFilesPhrase(qint64 folders, qint64 files);

// A byte count for people, in the style of file sizes: up to 999 (and every
// negative count) the plain digits and "byte"/"bytes"; from 1000 on decimal
// units from KB to EB (1 KB = 1000 bytes) with no fraction for kilobytes, one
// for megabytes and up to two from gigabytes on, without trailing zeros
// ("48.2 GB"). The last shown digit rounds half away from zero, and a value
// that rounds to 1000 of a unit is written in the next one (999,999 bytes
// give "1 MB").
QString byteString(qint64 bytes);

// What people read for a size the phone can't tell: "Size unknown".
QString sizeUnknownText();

// A size that may be unknown: byteString of it, or sizeUnknownText().
QString byteStringOrUnknown(std::optional<qint64> bytes);

// The sum of sizes of which some may be unknown, given the sum of the known
// ones: "3.5 KB", "3.5 KB (some sizes unknown)", or "Size unknown" when none
// was known.
QString sizeSumText(qint64 knownBytes, bool someUnknown, bool someKnown = true);

// The space of a phone storage whose figures may be unknown: "12 GB free of
// 64 GB", "12 GB free" without a capacity, "Free space unknown" without the
// free space.
QString storageSpaceText(std::optional<qint64> free, std::optional<qint64> capacity);

// "12 GB free", or "Free space unknown".
QString freeSpaceText(std::optional<qint64> free);

// The start of every text that says a folder or disk is too small:
// "Not enough room: 48.2 GB needed, 12 GB free", or "48.2 GB needed (some
// sizes unknown)" when `someUnknown`. Callers go on with where the room is
// missing (" in Downloads", " on Backup Disk, and ...").
QString notEnoughRoomText(qint64 needed, qint64 free, bool someUnknown = false);

} // namespace vantorell
