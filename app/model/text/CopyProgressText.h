#pragma once
// The wording of places, progress and time left in the transfer rows, the
// status bar, the job texts and the sheets.

#include "bridge/TransferProgress.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace vantorell::CopyProgressText {

// A short label for a folder on this computer: the path with the home folder
// written "~", whole when it has fewer than five segments between slashes
// ("~/Downloads", "/Volumes/Disk/Photos"), else "…/" and its last two segments
// ("/a/b/c/d/e" gives "…/d/e").
QString computerLabel(const QUrl &url);

// A place on the phone: the phone's name and the path's folders joined by
// " › " ("Pixel 8 Pro › Music › Live"), the folders in their shown form; the
// root gives the name alone.
QString phoneLabel(const QString &phone, const QString &path);

// The time left for `remaining` bytes at `speed` bytes per second, in whole
// minutes or hours ("About 4 minutes left", "Less than a minute left"); no
// text without a speed above 1 byte per second or with nothing left.
std::optional<QString> timeLeft(qint64 remaining, std::optional<double> speed);

// One line of progress facts joined by " · ": the file in hand of the total
// ("3 of 10 files"), the bytes done of the total when the total is known
// ("1.5 MB of 10 MB") and the speed when one above 0 is given ("2 MB/s").
// A speed that is not a finite number is left out; one beyond what a 64-bit
// count holds is written as the largest such count.
QString facts(const TransferProgress &progress, std::optional<double> speed);

} // namespace vantorell::CopyProgressText
