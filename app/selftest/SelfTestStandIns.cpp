/*
 * Answers import and backup questions from the arguments alone, apart from the system's locale and
 * time zone, which shape some of the wording. The functions don't call one another and keep no
 * changing state, so they can be called in any order. The footer is a chain of early returns in
 * which the first condition that holds decides the text and the button. The current time is passed
 * in, so results that depend on it can be repeated.
 */
#include "selftest/SelfTestStandIns.h"

#include "model/backup/BackupSheetModel.h"
#include "views/design/Formatting.h"

#include <QLocale>
#include <QTimeZone>

namespace vantorell::SelfTestStandIns {

QStringList importFolders() {
  return {QStringLiteral("DCIM"), QStringLiteral("Pictures"), QStringLiteral("Movies"), QStringLiteral("Screenshots")};
}

// The name is lowered before the lookup, so entries in the list must be lower case or they never
// match: "LOST.DIR" is found as "lost.dir".
bool alwaysLeftOut(const QString &name) {
  static const QStringList names{QStringLiteral(".thumbnails"), QStringLiteral(".thumbs"),
                                 QStringLiteral(".cache"),      QStringLiteral("cache"),
                                 QStringLiteral(".trash"),      QStringLiteral(".recycle"),
                                 QStringLiteral(".recyclebin"), QStringLiteral("$recycle.bin"),
                                 QStringLiteral("lost.dir"),    QStringLiteral("system volume information"),
                                 QStringLiteral(".android_secure")};
  const QString lower = name.toLower();
  // The prefix covers names with a suffix, such as ".Trash-1000"; the bare ".trash" comes from the
  // list.
  return names.contains(lower) || lower.startsWith(QLatin1String(".trash-"));
}

QString defaultFolder(const QString &parent, const QString &name, const QString &serial, const QString &key,
                      const std::optional<QString> &existingKey) {
  // The suffix is added only when a backup with another key is there and a serial is known. With
  // the name "Pixel" and the serial "ABCD1234", folderName() receives "Pixel (1234)"; a serial
  // shorter than four characters is used whole.
  if (existingKey && *existingKey != key && !serial.isEmpty())
    return parent + QLatin1Char('/') +
           BackupRules::folderName(name + QStringLiteral(" (") + serial.right(4) + QLatin1Char(')'));
  return parent + QLatin1Char('/') + BackupRules::folderName(name);
}

// The order of the branches is the rule: a blocked destination hides a failed scan, and that hides
// an empty selection. Moving a branch changes which message wins when several conditions hold.
BackupRules::Footer footer(const FooterInputs &in) {
  using Scan = FooterInputs::Scan;
  BackupRules::Footer footer;
  footer.primary = QStringLiteral("Back Up Now");
  const QString note =
      in.free ? byteString(*in.free) + QStringLiteral(" free on ") + in.volume : QString();
  if (const std::optional<QString> text = BackupRules::blocks(in.destination)) {
    footer.error = text;
    footer.help = text;
    // The error stays visible, but a finished scan lets the user start over although the old
    // folder is gone.
    if (in.destination.kind() == BackupRules::Destination::Case::folderGone && in.scan == Scan::finished) {
      footer.primary = QStringLiteral("Back Up Again");
      footer.enabled = true;
    }
    return footer;
  }
  if (in.scan == Scan::failed) {
    footer.error = in.scanMessage;
    footer.primary = QStringLiteral("Try Again");
    footer.enabled = true;
    return footer;
  }
  if (in.nothingTicked) {
    footer.status = QStringLiteral("Tick at least one folder");
    footer.help = footer.status;
    return footer;
  }
  // Idle is shown like counting with a count of 0, so a stale number from an earlier scan can't
  // appear.
  if (in.scan != Scan::finished) {
    const std::int64_t counted = in.scan == Scan::counting ? in.counted : 0;
    footer.status = (in.firstBackup ? QStringLiteral("Counting files… ") : QStringLiteral("Looking for new files… ")) +
                    QLocale().toString(qlonglong(counted)) +
                    (in.firstBackup ? QStringLiteral(" so far") : QStringLiteral(" checked"));
    footer.counting = true;
    footer.help = QStringLiteral("Still counting the phone's files");
    return footer;
  }
  // A first backup is excluded, because having nothing to copy then doesn't mean that something
  // was backed up before.
  if (!in.firstBackup && in.totals.toCopyFiles == 0) {
    QString status = QStringLiteral("Everything is backed up.");
    if (in.lastBackup)
      status += QStringLiteral(" Nothing changed since ") +
                BackupRules::day(*in.lastBackup, in.now, QTimeZone::systemTimeZone()) + QLatin1Char('.');
    footer.status = status;
    footer.primary = QStringLiteral("Done");
    footer.enabled = true;
    footer.nothingNew = true;
    return footer;
  }
  // A first backup needs room for everything, a later one just for new and changed files. The
  // allowance is added for the comparison but not shown in the message, and an unknown free space
  // skips the test.
  const std::int64_t needed = in.firstBackup ? in.totals.bytes : in.totals.toCopyBytes;
  if (in.free && *in.free < needed + BackupSheetModel::kSpaceAllowance) {
    const QString text = QStringLiteral("Not enough room: ") + byteString(needed) + QStringLiteral(" needed, ") +
                         byteString(*in.free) + QStringLiteral(" free on ") + in.volume +
                         QStringLiteral(". Choose another folder or untick folders.");
    footer.error = text;
    footer.help = text;
    return footer;
  }
  const std::int64_t files = in.firstBackup ? in.totals.files : in.totals.toCopyFiles;
  const QString noun = in.firstBackup ? QStringLiteral("file") : QStringLiteral("new or changed file");
  footer.status = QLocale().toString(qlonglong(files)) + QLatin1Char(' ') + (files == 1 ? noun : plural(noun)) +
                  QStringLiteral(" · ") + byteString(needed);
  if (in.free)
    footer.note = note;
  footer.enabled = true;
  return footer;
}

std::optional<std::int64_t> dueReminder(const std::optional<BackupRecord> &record, int every,
                                        const std::optional<QDateTime> &snoozedUntil, bool running,
                                        const QDateTime &now) {
  if (running || every < 1 || !record || !record->lastCompleted)
    return std::nullopt;
  if (snoozedUntil && *snoozedUntil > now)
    return std::nullopt;
  // Integer division drops part days: with `every` at 7, 604,799 seconds give 6 and no reminder,
  // 604,800 give 7. A completion time in the future gives zero or less, which stays below `every`.
  const std::int64_t days = record->lastCompleted->msecsTo(now) / 1000 / 86400;
  if (days < every)
    return std::nullopt;
  return days;
}

} // namespace vantorell::SelfTestStandIns
