/*
 * Pins the exact wording BackupRules produces for the backup screens: day names, job titles and
 * details, history lines, captions and the footer. The tests build plain fact structs, pass them
 * with an explicit now and time zone, and compare the returned text, so no phone, drive or window
 * takes part. Small helpers supply a filled-in default and each case changes what it is about.
 * Sizes are expected through byteString, which leaves the number format to that function and ties
 * down the words around it.
 */
#include "model/backuprules/BackupRules.h"

#include "model/text/DateText.h"
#include "model/text/Formatting.h"
#include "support/ScopedLocale.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

using namespace vantorell;
using TextsJobFacts = BackupRules::JobFacts;
using TextsJobState = BackupRules::JobFacts::State;

namespace {

// An invalid zone is what QTimeZone gives for an unknown id, for instance on a system without time
// zone data; the first test asserts that both are valid before using them.
const QTimeZone kTextsLondon("Europe/London");
const QTimeZone kTextsTokyo("Asia/Tokyo");

// Takes wall clock time in the zone, so the same hour and minute in two zones are different
// instants.
QDateTime textsAt(int y, int m, int d, int h, int min, const QTimeZone &zone) {
  return QDateTime(QDate(y, m, d), QTime(h, min), zone);
}

// Builds the facts of one job in the given state with no state text. The change runs last and can
// therefore replace a default, as the disk-full case does with the volume name.
TextsJobFacts textsJob(TextsJobState::Case state, const std::function<void(TextsJobFacts &)> &change = {}) {
  TextsJobFacts facts;
  facts.state = {state, {}};
  facts.phone = "Pixel 8 Pro";
  facts.label = "~/Phone Backups/Pixel";
  facts.volume = "T7";
  if (change)
    change(facts);
  return facts;
}

} // namespace

// Distance is counted in dates and not in spans of 24 hours. From 23:50 on 28 March to 00:30 on 30
// March only 23 hours 40 minutes pass, because London skips an hour, yet two midnights lie between
// them and the answer is the date, not yesterday.
TEST(BackupRulesTextsTest, DaysCountCalendarDaysOfTheGivenZone) {
  ASSERT_TRUE(kTextsLondon.isValid() && kTextsTokyo.isValid());
  struct Case {
    QDateTime date;
    QDateTime now;
    // The zone that decides where a day begins, which need not be the zone of the two times. 23:00
    // and 00:30 in Tokyo are 14:00 and 15:30 UTC on the same 3 November, so the pair reads
    // yesterday in Tokyo and today in UTC.
    QTimeZone zone;
    const char *day;
  };
  // Clocks in London go forward on 29 March 2026; Tokyo is 9 hours east of UTC.
  const Case cases[] = {
      {textsAt(2026, 3, 30, 0, 5, kTextsLondon), textsAt(2026, 3, 30, 0, 30, kTextsLondon), kTextsLondon, "today"},
      {textsAt(2026, 3, 29, 0, 10, kTextsLondon), textsAt(2026, 3, 30, 0, 30, kTextsLondon), kTextsLondon, "yesterday"},
      {textsAt(2026, 3, 28, 23, 50, kTextsLondon), textsAt(2026, 3, 30, 0, 30, kTextsLondon), kTextsLondon, "28 Mar"},
      {textsAt(2026, 11, 3, 23, 0, kTextsTokyo), textsAt(2026, 11, 4, 0, 30, kTextsTokyo), kTextsTokyo, "yesterday"},
      {textsAt(2026, 11, 3, 23, 0, kTextsTokyo), textsAt(2026, 11, 4, 0, 30, kTextsTokyo), QTimeZone::utc(), "today"},
      {textsAt(2026, 11, 4, 0, 10, kTextsTokyo), textsAt(2026, 11, 4, 0, 30, kTextsTokyo), kTextsTokyo, "today"},
      {textsAt(2026, 11, 3, 10, 0, kTextsTokyo), textsAt(2026, 11, 5, 0, 30, kTextsTokyo), kTextsTokyo, "3 Nov"},
      {textsAt(2025, 11, 3, 10, 0, kTextsTokyo), textsAt(2026, 1, 5, 0, 30, kTextsTokyo), kTextsTokyo, "3 Nov 2025"},
      // A clock that was a century ahead wrote the date: it counts as now.
      {textsAt(2126, 12, 16, 10, 0, kTextsTokyo), textsAt(2026, 1, 5, 0, 30, kTextsTokyo), kTextsTokyo, "today"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::day(c.date, c.now, c.zone), QString::fromUtf8(c.day))
        << c.date.toString(Qt::ISODate).toStdString();
  // Lies in the year after the date checked first below, so that date is written with its year.
  const QDateTime later = textsAt(2026, 1, 5, 0, 30, kTextsTokyo);
  // In the user's locale, as every date of the application (British here).
  const vantorell::testing::ScopedLocale british(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_EQ(BackupRules::dayAndTime(textsAt(2025, 11, 3, 14, 5, kTextsTokyo), later, kTextsTokyo), "3 Nov 2025, 14:05");
  // A run a clock set ahead dated is shown at now, wherever its date is shown.
  EXPECT_EQ(BackupRules::dayAndTime(textsAt(2126, 12, 16, 10, 0, kTextsTokyo), later, kTextsTokyo),
            "5 Jan 2026, 00:30");
}

TEST(BackupRulesTextsTest, JobTitlesAndDetails) {
  const QDateTime now = textsAt(2026, 11, 4, 12, 0, kTextsLondon);
  using C = TextsJobState::Case;
  struct Case {
    TextsJobFacts facts;
    QString title;
    // Null means the job has no second line at all, as while copying without further facts; an
    // empty string would be a different result.
    std::optional<QString> detail;
  };
  // The rows are grouped by state, and several states appear twice to show which facts change the
  // wording: a stopped job says where the copied files stay only when at least one was copied, and
  // a waiting job leaves out the count when there is no total.
  const Case cases[] = {
      {textsJob(C::cancelled,
                [](TextsJobFacts &f) {
                  f.filesDone = 214;
                  f.filesTotal = 312;
                }),
       "Backup stopped: 214 of 312 files copied",
       "They stay in ~/Phone Backups/Pixel. The next backup continues from here."},
      {textsJob(C::cancelled, [](TextsJobFacts &f) { f.filesTotal = 312; }), "Backup stopped: 0 of 312 files copied",
       "Nothing was copied to ~/Phone Backups/Pixel."},
      {textsJob(C::waitingUnplugged,
                [](TextsJobFacts &f) {
                  // With a total known, the progress sentence is added after the request to plug
                  // the phone in; the next row has no total and ends after that request.
                  f.filesDone = 214;
                  f.filesTotal = 312;
                }),
       "Backup of Pixel 8 Pro is waiting",
       "Pixel 8 Pro was disconnected. Plug it in again and the backup continues. 214 of 312 files are copied."},
      {textsJob(C::waitingUnplugged), "Backup of Pixel 8 Pro is waiting",
       "Pixel 8 Pro was disconnected. Plug it in again and the backup continues."},
      {textsJob(C::waitingLocked, [](TextsJobFacts &f) { f.filesTotal = 1; }), "Backup of Pixel 8 Pro is waiting",
       "Unlock Pixel 8 Pro and the backup continues. 0 of 1 file is copied."},
      {textsJob(C::waitingBusy, [](TextsJobFacts &f) { f.state.text = "Quit Photos."; }),
       "Backup of Pixel 8 Pro is waiting", "Quit Photos."},
      {textsJob(C::scanning, [](TextsJobFacts &f) { f.checked = 40; }), "Backing up to ~/Phone Backups/Pixel",
       QStringLiteral("Looking for new files\u2026 40 checked")},
      {textsJob(C::copying), "Backing up to ~/Phone Backups/Pixel", std::nullopt},
      {textsJob(C::paused,
                [](TextsJobFacts &f) {
                  f.filesDone = 2;
                  f.filesTotal = 3;
                }),
       "Backing up to ~/Phone Backups/Pixel", QStringLiteral("Paused \u00B7 2 of 3 files copied")},
      {textsJob(C::done,
                [](TextsJobFacts &f) {
                  // A finished job is described by what it copied, 312 files here, and not by
                  // filesDone and filesTotal, which this case leaves alone.
                  f.copied = 312;
                  f.copiedBytes = 5000;
                  f.replaced = 3;
                }),
       "Backed up 312 files to ~/Phone Backups/Pixel",
       QStringLiteral("Finished \u00B7 ") + byteString(5000) + QStringLiteral(" \u00B7 3 older versions kept")},
      {textsJob(C::done,
                [](TextsJobFacts &f) {
                  // One file and one older version: both nouns have to switch to the singular,
                  // independently of each other.
                  f.copied = 1;
                  f.copiedBytes = 5;
                  f.replaced = 1;
                }),
       "Backed up 1 file to ~/Phone Backups/Pixel",
       QStringLiteral("Finished \u00B7 ") + byteString(5) + QStringLiteral(" \u00B7 1 older version kept")},
      {textsJob(C::done,
                [](TextsJobFacts &f) {
                  // The total in the title is a sum, 309 copied plus 3 failed, since filesTotal
                  // isn't set here. A failure also takes over the detail, where the first
                  // failure's text stands in place of the size.
                  f.copied = 309;
                  f.failed = 3;
                  f.firstFailure = "Disk error";
                }),
       "3 of 312 files weren't backed up", QStringLiteral("Finished \u00B7 Disk error")},
      {textsJob(C::done, [&](TextsJobFacts &f) { f.previousBackup = now.addSecs(-3600); }),
       "Everything on Pixel 8 Pro is backed up", QStringLiteral("Finished \u00B7 nothing new since today")},
      {textsJob(C::done), "Everything on Pixel 8 Pro is backed up", QStringLiteral("Finished \u00B7 nothing new")},
      {textsJob(C::diskFull,
                [](TextsJobFacts &f) {
                  // The volume is named as it is when full, while a drive that went away is put in
                  // quotation marks in the next row.
                  f.volume = "Macintosh HD";
                  f.filesTotal = 2;
                }),
       "Backup stopped: Macintosh HD is full", "0 of 2 files are copied. Free up space, then back up again."},
      {textsJob(C::driveGone, [](TextsJobFacts &f) { f.filesTotal = 2; }), "Backup stopped: “T7” was disconnected",
       "0 of 2 files are copied. Connect it, then back up again."},
      {textsJob(C::folderGone, [](TextsJobFacts &f) { f.filesTotal = 2; }), "Backup stopped",
       "The backup folder was moved or deleted. 0 of 2 files are copied."},
      {textsJob(C::stopped, [](TextsJobFacts &f) { f.state.text = "The phone was disconnected"; }), "Backup stopped",
       "The phone was disconnected"},
  };
  // Title and detail are two calls on the same facts and have to agree with each other. The detail
  // alone needs now and a zone, because it can name the day of the previous backup.
  for (const Case &c : cases) {
    EXPECT_EQ(BackupRules::title(c.facts), c.title);
    EXPECT_EQ(BackupRules::detail(c.facts, now, kTextsLondon), c.detail) << c.title.toStdString();
  }

  // With a finish time set, the detail opens with it; the table's finished jobs have none and say
  // just Finished. The expected time comes from DateText::time, so the check holds whatever clock
  // format that gives.
  const QDateTime finished = textsAt(2026, 11, 4, 9, 15, kTextsLondon);
  const TextsJobFacts done = textsJob(C::done, [&](TextsJobFacts &f) { f.finished = finished; });
  EXPECT_EQ(BackupRules::detail(done, now, kTextsLondon),
            "Finished " + DateText::time(finished, kTextsLondon) + QStringLiteral(" \u00B7 nothing new"));
}

TEST(BackupRulesTextsTest, HistoryLinesOfRuns) {
  // For a disconnected, locked or silent phone the history line uses the phone's name and its own
  // wording, not the error's message: the locked case carries the message x and nothing of it
  // appears.
  const PhoneError disconnected(5, "disconnected", "The phone was disconnected");
  PhoneError full(11, "io", "The disk is full");
  full.reason = "disk_full";
  // Shares code 11 and io with the error above and differs in reason and message. The expected
  // line says that the backup folder went away and doesn't repeat Gone.
  PhoneError gone(11, "io", "Gone");
  gone.reason = "destination_missing";
  // Makes a run whose length is the second argument: the start is fixed at 1000, so -500 yields a
  // finish before the start. The counts are the same in each run unless a case changes them
  // afterwards.
  auto run = [](const char *state, std::int64_t seconds, std::int64_t failed, std::optional<PhoneError> stopped = {}) {
    BackupManifest::Run r;
    r.state = state;
    r.started = 1000;
    r.finished = 1000 + seconds;
    r.copied = 312;
    r.copiedBytes = 4000;
    r.unchanged = 0;
    // Smaller than the 312 copied, so stopped runs read 312 of 40 files. The line prints the two
    // counts as recorded and doesn't cap one by the other.
    r.found = 40;
    r.failedCount = failed;
    r.stopped = stopped;
    return r;
  };
  // A stopped run counts files that were already backed up as dealt with: 5 copied and 7 unchanged
  // give 12 of 40. It has no error attached, which is what makes the line say that the user
  // stopped it.
  BackupManifest::Run twelve = run("stopped", 0, 0);
  twelve.copied = 5;
  twelve.unchanged = 7;
  const QString sizes = QStringLiteral("312 files \u00B7 ") + byteString(4000) + QStringLiteral(" \u00B7 ");
  struct Case {
    BackupManifest::Run run;
    QString line;
  };
  // Lengths round to the nearest minute, with 29 seconds still under a minute and 30 seconds
  // already 1 minute; a finish before the start also reads as under a minute. When files failed,
  // their number takes the place of the length.
  const Case cases[] = {
      {run("completed", 240, 0), sizes + "4 minutes"},
      {run("completed", 29, 0), sizes + "under a minute"},
      {run("completed", 30, 0), sizes + "1 minute"},
      {run("completed", -500, 0), sizes + "under a minute"},
      {run("completed", 30, 1), sizes + "1 file wasn't copied"},
      {run("completed", 30, 3), sizes + "3 files weren't copied"},
      {twelve, QStringLiteral("Stopped: stopped by you \u00B7 12 of 40 files")},
      {run("cancelled", 0, 0, disconnected),
       QStringLiteral("Stopped: Pixel 8 Pro was disconnected \u00B7 312 of 40 files")},
      {run("stopped", 0, 0, PhoneError(3, "locked", "x")),
       QStringLiteral("Stopped: Pixel 8 Pro was locked \u00B7 312 of 40 files")},
      {run("stopped", 0, 0, PhoneError(6, "timeout", "The phone didn't answer in time")),
       QStringLiteral("Stopped: Pixel 8 Pro didn't answer \u00B7 312 of 40 files")},
      {run("stopped", 0, 0, full), QStringLiteral("Stopped: The disk is full \u00B7 312 of 40 files")},
      {run("stopped", 0, 0, gone), QStringLiteral("Stopped: the backup folder went away \u00B7 312 of 40 files")},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::runLine(c.run, "Pixel 8 Pro"), c.line);

  // The difference between these two times doesn't fit in 64 bits, and overflow of a signed
  // subtraction is undefined in C++. The text itself is left open; what matters is that a line
  // comes back.
  BackupManifest::Run extreme = run("completed", 0, 0);
  extreme.started = INT64_MIN;
  extreme.finished = INT64_MAX;
  EXPECT_FALSE(BackupRules::runLine(extreme, "P").isEmpty()) << "no overflow";
}

TEST(BackupRulesTextsTest, CaptionsAndRecordLines) {
  const QDateTime now = textsAt(2026, 11, 4, 12, 0, kTextsLondon);
  using Destination = BackupRules::Destination;
  // The braces fill the record by position, so a field added in the middle of BackupRecord means
  // changing this list. The folder lies under the home folder, which the captions shorten to a
  // tilde.
  BackupRecord record{"S",          "k",          "Pixel",     QDir::homePath() + "/Old Backups",
                      {},           {},           {},          std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt};
  // Copied before lastRun is filled in, which is why this record has no run and the copy taken two
  // lines on has one. Moving the assignment up would make the two the same.
  const std::optional<BackupRecord> noRun = record;
  // Noon the day before. A completed run is described by the 312 and the 5000; once the state is
  // changed to stopped, the line reads 10 of 312 files.
  record.lastRun = BackupRecord::LastRun{now.addSecs(-86400), "completed", 10, 500, 312, 5000, 0};
  const std::optional<BackupRecord> withRun = record;
  const QString here = QDir::homePath() + "/New";
  const QString earlier = QStringLiteral("A new backup starts in this folder. The earlier one stays in ~/Old Backups.");

  // Without a known date the caption falls back to naming the folder; with one it names the day.
  EXPECT_EQ(BackupRules::caption(Destination::continues(std::nullopt), withRun, here, now, kTextsLondon),
            "Continues the backup in this folder.");
  EXPECT_EQ(BackupRules::caption(Destination::continues(now), withRun, here, now, kTextsLondon),
            "Continues the backup from today.");
  // An earlier backup in another folder outweighs what the chosen folder contains: empty or not,
  // the user is told where the earlier one stays. Without an earlier run the two destinations
  // differ again.
  EXPECT_EQ(BackupRules::caption(Destination::fresh(), withRun, here, now, kTextsLondon), earlier);
  EXPECT_EQ(BackupRules::caption(Destination::notEmpty(), withRun, here, now, kTextsLondon), earlier);
  EXPECT_EQ(BackupRules::caption(Destination::fresh(), noRun, here, now, kTextsLondon), std::nullopt);
  EXPECT_EQ(BackupRules::caption(Destination::notEmpty(), noRun, here, now, kTextsLondon),
            "Files already in this folder are kept.");
  // The trailing dot names the folder the record already has. Comparing the paths as plain text
  // would find them different and announce a new backup beside itself.
  EXPECT_EQ(BackupRules::caption(Destination::fresh(), withRun, record.folder + "/.", now, kTextsLondon), std::nullopt);
  EXPECT_EQ(BackupRules::caption(Destination::newer(), withRun, here, now, kTextsLondon), std::nullopt);

  // The last-backup line is left out both without a record and with a record that has no run,
  // whereas the settings line has words for the missing record.
  EXPECT_EQ(BackupRules::lastLine(std::nullopt, now, kTextsLondon), std::nullopt);
  EXPECT_EQ(BackupRules::lastLine(noRun, now, kTextsLondon), std::nullopt);
  EXPECT_EQ(BackupRules::lastLine(withRun, now, kTextsLondon),
            QStringLiteral("Last backup yesterday \u00B7 312 files \u00B7 ") + byteString(5000));
  EXPECT_EQ(BackupRules::settingsLine(std::nullopt, now, kTextsLondon), "Never backed up");
  EXPECT_EQ(BackupRules::settingsLine(withRun, now, kTextsLondon),
            QStringLiteral("Last backup yesterday \u00B7 ") + byteString(5000));
  // Changes the local record; withRun holds its own copy and keeps the completed state. An
  // unfinished run shows progress in the longer line and loses its size in the settings line.
  record.lastRun->state = "stopped";
  EXPECT_EQ(BackupRules::lastLine(record, now, kTextsLondon),
            QStringLiteral("Last backup yesterday, not finished \u00B7 10 of 312 files"));
  EXPECT_EQ(BackupRules::settingsLine(record, now, kTextsLondon), "Last backup yesterday, not finished");
}

// The footer's order of precedence and its room rule, without a sheet.
TEST(BackupRulesTextsTest, FooterPrecedenceAndRoom) {
  using Scan = BackupRules::FooterFacts::Scan;
  const QDateTime now = textsAt(2026, 11, 13, 12, 0, kTextsLondon);
  // Starts from facts that allow a backup: a finished count, one new file and plenty of room. Each
  // case then changes what it tests, so a disabled button or an error comes from that change.
  const auto footerOf = [&](const std::function<void(BackupRules::FooterFacts &)> &change) {
    BackupRules::FooterFacts facts;
    facts.scan = Scan::done;
    // In order: files, bytes, then the files and bytes still to copy. The last two matter for a
    // later backup, while a fresh one is described by the first two.
    facts.totals = BackupRules::Totals{1, 1'000, 1, 1'000};
    facts.free = 10'000'000'000;
    facts.volume = "T7";
    change(facts);
    return BackupRules::footer(facts, now, kTextsLondon);
  };
  // The star requires that a gone folder has a message; reading an empty optional would be
  // undefined.
  const QString gone = *BackupRules::blocks(BackupRules::Destination::folderGone());

  // A blocked folder outranks a failed count; a gone folder is offered again
  // only once the count is done.
  BackupRules::Footer footer = footerOf([](auto &f) {
    // Two problems at once. The folder's message has to win, because trying the count again
    // wouldn't make this folder usable.
    f.destination = BackupRules::Destination::newer();
    f.scan = Scan::failed;
    f.scanError = "The phone didn't answer.";
  });
  EXPECT_EQ(footer.error, BackupRules::blocks(BackupRules::Destination::newer()));
  EXPECT_FALSE(footer.enabled);
  // Unlike a newer backup, a gone folder shows its error and still leaves the button enabled,
  // under another label.
  footer = footerOf([](auto &f) { f.destination = BackupRules::Destination::folderGone(); });
  EXPECT_EQ(footer.error, gone);
  EXPECT_EQ(footer.primary, "Back Up Again");
  EXPECT_TRUE(footer.enabled);
  footer = footerOf([](auto &f) {
    f.destination = BackupRules::Destination::folderGone();
    f.scan = Scan::counting;
  });
  EXPECT_EQ(footer.primary, "Back Up Now");
  EXPECT_FALSE(footer.enabled);

  // A memory card kept apart from another of its make and size is said,
  // before the free room.
  footer = footerOf([](auto &f) { f.otherCards = {{"SD card 2", "SD card"}}; });
  // The pair names this card's folder first and the other card's second. The expected text appends
  // the note of the unchanged facts, so both parts must appear, in this order.
  EXPECT_EQ(footer.note, QStringLiteral("This memory card isn't the one backed up in “SD card”: its files are backed "
                                        "up apart, in “SD card 2”. ") +
                             *footerOf([](auto &) {}).note);
  EXPECT_TRUE(footer.enabled);

  // A failed count can be tried again; with nothing ticked there is nothing
  // to start, even while counting.
  footer = footerOf([](auto &f) {
    // Here the error is the scan's own text and the button changes its meaning: it is enabled to
    // repeat the count, not to start a backup.
    f.scan = Scan::failed;
    f.scanError = "The phone didn't answer.";
  });
  EXPECT_EQ(footer.error, "The phone didn't answer.");
  EXPECT_EQ(footer.primary, "Try Again");
  EXPECT_TRUE(footer.enabled);
  footer = footerOf([](auto &f) {
    // Both facts are set together to show that the missing tick wins: the status asks for a folder
    // and the footer doesn't report counting, though the scan is still running.
    f.scan = Scan::counting;
    f.nothingTicked = true;
  });
  EXPECT_EQ(footer.status, "Tick at least one folder");
  EXPECT_FALSE(footer.counting);

  // Nothing new: the day of the backup it compares with, said of that backup.
  for (const auto &[last, said] : {std::pair{textsAt(2026, 11, 13, 9, 0, kTextsLondon), "today's backup"},
                                   std::pair{textsAt(2026, 11, 12, 9, 0, kTextsLondon), "yesterday's backup"},
                                   std::pair{textsAt(2026, 11, 3, 9, 0, kTextsLondon), "the backup on 3 Nov"}}) {
    // Nothing left to copy in a later backup gives this status. Today and yesterday become
    // possessives, while an older date needs the form with on.
    footer = footerOf([&](auto &f) {
      f.fresh = false;
      f.totals = BackupRules::Totals{1, 1'000, 0, 0};
      f.lastBackup = last;
    });
    EXPECT_EQ(footer.status, QStringLiteral("Everything is backed up. Nothing has changed since ") +
                                 QString::fromUtf8(said) + QStringLiteral("."));
  }
  // With a folder left out, it is what was chosen that is backed up.
  footer = footerOf([&](auto &f) {
    f.fresh = false;
    f.someUnticked = true;
    f.totals = BackupRules::Totals{1, 1'000, 0, 0};
    f.lastBackup = textsAt(2026, 11, 13, 9, 0, kTextsLondon);
  });
  EXPECT_EQ(footer.status, "Everything you chose is backed up. Nothing has changed since today's backup.");

  // No count at all (a forgotten backup) never reads as counting: it asks
  // for a folder.
  footer = footerOf([](auto &f) { f.scan = Scan::idle; });
  EXPECT_EQ(footer.status, "Choose a folder for the backup.");
  EXPECT_EQ(footer.help, footer.status);
  EXPECT_FALSE(footer.counting);
  EXPECT_FALSE(footer.enabled);

  // Room: what the backup copies plus the allowance, at the edge and beyond
  // any sum that fits.
  const std::int64_t edge = 10'000'000'000 - BackupRules::kSpaceAllowance;
  // Needed bytes plus the allowance equal the free space exactly, and that is enough; one byte
  // more is refused below. With an allowance of 500'000'000, the amount the error names, the edge
  // is 9'500'000'000. The zeros for what is new don't matter, as a fresh backup is weighed by its
  // full total.
  footer = footerOf([&](auto &f) { f.totals = BackupRules::Totals{2, edge, 0, 0}; });
  EXPECT_EQ(footer.error, std::nullopt);
  EXPECT_EQ(footer.status, "2 files · " + byteString(edge));
  EXPECT_EQ(footer.note, byteString(10'000'000'000) + " free on T7");
  footer = footerOf([&](auto &f) { f.totals = BackupRules::Totals{2, edge + 1, 0, 0}; });
  EXPECT_EQ(footer.error, "Not enough room: " + byteString(edge + 1) + " needed, " + byteString(10'000'000'000) +
                              " free on T7, and a backup leaves " + byteString(500'000'000) +
                              " free. Choose another folder or untick folders.");
  EXPECT_FALSE(footer.enabled);
  footer = footerOf([](auto &f) {
    // Adding the allowance to this total would overflow, and a sum that wrapped to a negative
    // number would seem to fit. The free space is one byte below the total, so the answer has to
    // be no room.
    f.totals = BackupRules::Totals{1, std::numeric_limits<std::int64_t>::max(), 0, 0};
    f.free = std::numeric_limits<std::int64_t>::max() - 1;
  });
  EXPECT_TRUE(footer.error);
  EXPECT_FALSE(footer.enabled);

  // A later backup weighs only what is new; without a known free space there
  // is no note and no room check.
  footer = footerOf([](auto &f) {
    f.fresh = false;
    // The status must name 1 file and 1'000 bytes, not the 5 files and 900'000'000'000 bytes of
    // the whole phone selection.
    f.totals = BackupRules::Totals{5, 900'000'000'000, 1, 1'000};
    f.free.reset();
  });
  EXPECT_EQ(footer.status, "1 new or changed file · " + byteString(1'000));
  EXPECT_EQ(footer.note, std::nullopt);
  EXPECT_TRUE(footer.enabled);
}

// A count whose files include some of unknown size says so wherever it shows
// a total: the checklist row of the top folder, the footer's status and its
// room check; files of unknown size add nothing to the sums.
TEST(BackupRulesTextsTest, TotalsWithFilesOfUnknownSizeSaySo) {
  using Row = BackupScan::Row;
  const QString unknown = QStringLiteral(" (some sizes unknown)");
  struct Case {
    const char *name;
    // A row lists storage, path, files, bytes, files to copy, bytes to copy, whether it is
    // excluded and how many sizes are unknown.
    std::vector<Row> rows;
    bool fresh;
    std::int64_t free;
    QString row;
    // Null where the footer shows an error in its place, as in the case without room.
    std::optional<QString> status;
    std::optional<QString> error;
  };
  // In the subfolder case /DCIM and /DCIM/Camera become one folder: 1 + 2 files, 1'000 + 2'000
  // bytes and one unknown size. In the last case 200'000'000 bytes alone would fit into
  // 600'000'000, but with the 500'000'000 to be left free they come to 700'000'000.
  const std::vector<Case> cases{
      {"all sizes known",
       {{65537, "/DCIM/Camera", 2, 2'000, 2, 2'000, false, 0}},
       true,
       10'000'000'000,
       byteString(2'000),
       "2 files · " + byteString(2'000),
       std::nullopt},
      {"one unknown in a subfolder",
       {{65537, "/DCIM", 1, 1'000, 1, 1'000, false, 0}, {65537, "/DCIM/Camera", 2, 2'000, 2, 2'000, false, 1}},
       true,
       10'000'000'000,
       byteString(3'000) + unknown,
       "3 files · " + byteString(3'000) + unknown,
       std::nullopt},
      {"every size unknown",
       {{65537, "/Movies", 2, 0, 2, 0, false, 2}},
       true,
       10'000'000'000,
       "Size unknown",
       "2 files · Size unknown",
       std::nullopt},
      {"later backup",
       {{65537, "/DCIM", 5, 9'000, 2, 1'000, false, 1}},
       false,
       10'000'000'000,
       byteString(9'000) + unknown,
       "2 new or changed files · " + byteString(1'000) + unknown,
       std::nullopt},
      {"no room",
       {{65537, "/DCIM", 2, 200'000'000, 2, 200'000'000, false, 1}},
       true,
       600'000'000,
       byteString(200'000'000) + unknown,
       std::nullopt,
       "Not enough room: " + byteString(200'000'000) + " needed" + unknown + ", " + byteString(600'000'000) +
           " free on T7, and a backup leaves " + byteString(500'000'000) +
           " free. Choose another folder or untick folders."},
  };
  for (const Case &c : cases) {
    const std::vector<BackupFolder> folders = BackupRules::folders(c.rows, {});
    // Stops the test here when the rows didn't merge into one top folder, since the lines below
    // read folders[0].
    ASSERT_EQ(folders.size(), 1u) << c.name;
    // The number of files is needed beside the unknown ones: 2 unknown of 2 means there is no size
    // to show, while 1 of 3 shows the known sum with a remark.
    EXPECT_EQ(BackupRules::sizeText(folders[0].bytes, folders[0].files, folders[0].unknownSizes), c.row) << c.name;
    BackupRules::FooterFacts facts;
    facts.scan = BackupRules::FooterFacts::Scan::done;
    facts.fresh = c.fresh;
    // Totals come from the merged folders, not from the raw rows, so the row text and the footer
    // are checked on the same numbers.
    facts.totals = BackupRules::totals(folders, {});
    facts.free = c.free;
    facts.volume = "T7";
    const BackupRules::Footer footer = BackupRules::footer(facts, textsAt(2026, 11, 13, 12, 0, kTextsLondon));
    EXPECT_EQ(footer.status, c.status) << c.name;
    EXPECT_EQ(footer.error, c.error) << c.name;
  }
}
