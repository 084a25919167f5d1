// How jobs are worded: titles, details, the rename note and the backup facts.
#include "model/jobs/TransferJobTexts.h"
#include "model/notices/TransferJobCards.h"

#include "bridge/TransferReport.h"

#include "support/FakeClock.h"
#include "support/SnapshotJob.h"

#include <gtest/gtest.h>

#include <QDir>

#include <limits>
#include <tuple>

namespace vantorell {
namespace {

using TextsState = JobSnapshot::State;
using TextsDirection = TransferJob::Direction;

using testing::setSnapshot;
using testing::snapshotJob;

// A transfer report with the copied rows first and the skipped ones after them, one byte each, and
// an empty list of failures. textsFiles(8, 2) marks rows 0 to 7 copied and rows 8 and 9 skipped.
Json textsFiles(int copied, int skipped) {
  Json files = Json::array();
  for (int k = 0; k < copied + skipped; ++k)
    files.push_back({{"source", "/f" + std::to_string(k)},
                     {"destination", "/tmp/f" + std::to_string(k)},
                     {"bytes", 1},
                     {"outcome", k < copied ? "copied" : "skipped"}});
  return Json{{"files", files}, {"failed", Json::array()}};
}

TEST(TransferJobTexts, PercentIsExactEvenWhereDoublesRoundDown) {
  // 29 × 100 / 100 in doubles is 28.999…
  EXPECT_EQ(TransferJobTexts::wholePercent(29, 100), 29);
  // Rounded down, not to the nearest: 99.9 must not read as 100 while something is left to copy.
  EXPECT_EQ(TransferJobTexts::wholePercent(999, 1000), 99);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Multiplying this count by 100 would overflow 64 bits, and as doubles both numbers round to the
  // same value, which would give 100.
  EXPECT_EQ(TransferJobTexts::wholePercent(kMax - 1, kMax), 99);
  EXPECT_EQ(TransferJobTexts::wholePercent(kMax, kMax), 100);
  // With a total of 0 there is no share to tell, so the answer is empty, not 0 or 100.
  EXPECT_EQ(TransferJobTexts::wholePercent(1, 0), std::nullopt);
}

TEST(TransferJobTexts, TitlesAndDetails) {
  testing::FakeClock clock;
  auto copy = snapshotJob(TextsDirection::toComputer);
  // Ten of ten files are done, yet the title says 8: it counts the copied rows of the report, and
  // the skipped ones go to the detail. Skipping alone is not a problem.
  setSnapshot(*copy, TextsState::completed, 10, 10, textsFiles(8, 2));
  EXPECT_EQ(TransferJobTexts::title(*copy), QStringLiteral("Copied 8 files to L"));
  EXPECT_EQ(TransferJobTexts::detail(*copy), QStringLiteral("2 skipped (same name)"));
  EXPECT_FALSE(TransferJobTexts::hasProblems(*copy));

  // Every file skipped: nothing was copied, and the notice says why and stays.
  for (const TextsDirection direction : {TextsDirection::toComputer, TextsDirection::toPhone}) {
    // Run for both directions, since the wording and the card's tone must not depend on which way
    // the files went.
    auto skipped = snapshotJob(direction);
    setSnapshot(*skipped, TextsState::completed, 2, 2, textsFiles(0, 2));
    EXPECT_EQ(TransferJobTexts::title(*skipped), QStringLiteral("Nothing copied to L"));
    const ToastItem card = TransferJobCards::card(*skipped);
    EXPECT_EQ(card.title, QStringLiteral("Nothing copied to L"));
    EXPECT_EQ(card.detail, QStringLiteral("2 skipped (same name)"));
    EXPECT_NE(card.tone, ToastTone::success);
  }

  // Names already taken at the destination: the notice says what became of
  // them.
  auto sameNames = snapshotJob(TextsDirection::toPhone, 1, TransferJob::Lane::up);
  // The rows differ in destination and outcome, the two things the wording is made from.
  const auto file = [](const char *destination, const char *outcome) {
    return Json{{"source", "/s"}, {"destination", destination}, {"bytes", 1}, {"outcome", outcome}};
  };
  // Renamed and replaced files were written too, so the title counts all three. The detail names
  // the renamed file by the last part of its destination, which is the name it now has.
  setSnapshot(*sameNames, TextsState::completed, 3, 3,
              Json{{"files",
                    {file("/Documents/a 2.txt", "renamed"), file("/Documents/b.txt", "replaced"),
                     file("/Documents/c.txt", "copied")}},
                   {"failed", Json::array()}});
  EXPECT_EQ(TransferJobTexts::title(*sameNames), QStringLiteral("Copied 3 files to L"));
  EXPECT_EQ(TransferJobTexts::detail(*sameNames),
            QString::fromUtf8("1 kept as \u201Ca 2.txt\u201D (same name) \u00B7 1 replaced (same name)"));
  // The card takes its detail from the same text, so the notice and the job's own line cannot tell
  // different stories.
  EXPECT_EQ(TransferJobCards::card(*sameNames).detail, TransferJobTexts::detail(*sameNames));
  EXPECT_EQ(TransferJobCards::card(*copy).detail, TransferJobTexts::detail(*copy)) << "2 skipped";

  auto stopped = snapshotJob(TextsDirection::toComputer);
  // There is no report here, so the 3 comes from the progress of the snapshot, 3 of 10.
  setSnapshot(*stopped, TextsState::cancelled, 3, 10);
  EXPECT_EQ(TransferJobTexts::title(*stopped), QStringLiteral("Stopped: 3 files copied to L"));

  // No snapshot is set, so the job is still queued and its detail says what it waits for. The lane
  // decides the wording: the up lane waits for a copy to the phone, the helper's default lane just
  // for the copy above.
  auto waiting = snapshotJob(TextsDirection::toPhone, 1, TransferJob::Lane::up);
  EXPECT_EQ(TransferJobTexts::detail(*waiting), QStringLiteral("Waiting for the copy to the phone above"));
  EXPECT_EQ(TransferJobTexts::detail(*snapshotJob(TextsDirection::importNew)),
            QStringLiteral("Waiting for the copy above"));

  auto failed = snapshotJob(TextsDirection::toComputer);
  setSnapshot(*failed, TextsState::failed, 10, 10);
  EXPECT_EQ(TransferJobTexts::title(*failed), QStringLiteral("0 of 10 files didn't copy to L"));
  EXPECT_EQ(TransferJobTexts::failedCount(*failed), 1);
  // The snapshots from here on are copies of the one before with a new error, so the error is what
  // changes the detail.
  JobSnapshot gone = failed->snapshot();
  // The message is a filler that must not appear: for a lost connection the detail is worded from
  // the kind of error and the phone's name.
  gone.error = PhoneError(5, "disconnected", "anything");
  failed->setSnapshot(gone);
  EXPECT_EQ(TransferJobTexts::detail(*failed), QStringLiteral("Pixel was disconnected. Reconnect to continue."));
  // A full disk says so in the user's words, whatever the system said.
  JobSnapshot full = failed->snapshot();
  full.error = PhoneError(11, "io", "No space left on device (os error 28)");
  // The reason is what marks the full disk; the system's own message, with its error number, is
  // replaced by a plain sentence.
  full.error->reason = QStringLiteral("disk_full");
  failed->setSnapshot(full);
  EXPECT_EQ(TransferJobTexts::detail(*failed), QStringLiteral("The computer's disk is full"));
  // A used-up quota is no full disk: the core's sentence says so.
  JobSnapshot quota = failed->snapshot();
  // Code, kind and reason equal those of the full disk above, so the message is what tells a quota
  // apart, and it is then shown unchanged.
  quota.error = PhoneError(11, "io", "Your share of “m” is used up. Free up space, then try again.");
  quota.error->reason = QStringLiteral("disk_full");
  failed->setSnapshot(quota);
  EXPECT_EQ(TransferJobTexts::detail(*failed), quota.error->message);

  // A copy that ended before its files were counted (a folder it couldn't
  // make) counts the items it was asked for, and its detail is the core's
  // words of what to do.
  for (const auto &[direction, request, title] :
       {std::tuple{TextsDirection::toComputer,
                   JobRequest(DownloadRequest{.paths = {"/DCIM/a.jpg", "/DCIM/b.jpg", "/Music"}}),
                   "Didn't copy 3 items to L"},
        std::tuple{TextsDirection::toPhone, JobRequest(UploadRequest{.sources = {"/tmp/a.txt"}}),
                   "Didn't copy 1 item to L"},
        std::tuple{TextsDirection::importNew, JobRequest(ImportRequest{}), "Didn't copy to L"}}) {
    // Built by hand because the request matters here: with no files counted, the title takes its
    // number from the request, 3 paths or 1 source. An import request names no items, so its title
    // has no number.
    TransferJob::Fixed fixed;
    fixed.direction = direction;
    fixed.destinationLabel = QStringLiteral("L");
    fixed.noun = QStringLiteral("file");
    fixed.request = request;
    auto early = std::make_shared<TransferJob>(std::move(fixed));
    // Zero of zero: the copy ended before a total was known, which is what sends the title to the
    // request.
    setSnapshot(*early, TextsState::failed, 0, 0);
    JobSnapshot refused = early->snapshot();
    refused.error = PhoneError(11, "io",
                               "This computer's disk can only be read now. Make it writable or choose another "
                               "folder, then try again.");
    refused.error->reason = QStringLiteral("drive_error");
    early->setSnapshot(refused);
    EXPECT_EQ(TransferJobTexts::title(*early), QString::fromUtf8(title));
    EXPECT_EQ(TransferJobTexts::detail(*early), refused.error->message);
  }

  auto refused = snapshotJob(TextsDirection::toPhone, 1, TransferJob::Lane::up);
  // Refused files are kept on the job and are not part of the snapshot's counts: 2 copied and 1
  // refused make the 3 in the title, and the one refused is enough for hasProblems() on a
  // completed job.
  refused->setRefused({"big.mkv"});
  setSnapshot(*refused, TextsState::completed, 2, 2, textsFiles(2, 0));
  EXPECT_EQ(TransferJobTexts::title(*refused), QStringLiteral("1 of 3 files didn't copy to L"));
  EXPECT_TRUE(TransferJobTexts::hasProblems(*refused));
  EXPECT_TRUE(TransferJobTexts::detail(*refused)->contains("FAT32"));
}

TEST(TransferJobTexts, RenameNote) {
  // Turns each name into a row whose original_name is set, which is what marks a file as renamed;
  // source and destination do not matter to the note.
  const auto note = [](std::vector<const char *> names) {
    Json files = Json::array();
    for (const char *name : names)
      files.push_back({{"source", "/a"}, {"destination", "/b"}, {"bytes", 1}, {"original_name", name}});
    return TransferJobTexts::renameNote(TransferReport(Decoder::read<JSONValue>(Json{{"files", files}})));
  };
  // The colon occurs in both names but is listed once, while the number at the front counts names,
  // not characters.
  EXPECT_EQ(note({"a:b", "c?d:e"}), QStringLiteral("2 names were changed: the phone doesn't allow ‘:’, ‘?’ in names"));
  // Nothing in this name explains the change, so the note falls back to a general wording and does
  // not show an empty list.
  EXPECT_EQ(note({"plain"}), QStringLiteral("1 name was changed: the phone doesn't allow some characters in names"));
  EXPECT_EQ(note({}), std::nullopt);
}

// Names kept exactly on disk that a file manager shows as something else
// (reversed, blank) are counted once each, files and the folders made for
// them alike; skipped files wrote nothing.
TEST(TransferJobTexts, DisguisedNamesWrittenAreCountedInOneLine) {
  // The second argument is the folder copied into. It holds a direction character itself, but it
  // was there before the copy, so names are looked at from below it.
  const auto note = [](std::vector<std::pair<std::string, std::string>> written) {
    Json files = Json::array();
    for (const auto &[destination, outcome] : written)
      files.push_back({{"source", "/a"}, {"destination", destination}, {"bytes", 1}, {"outcome", outcome}});
    return TransferJobTexts::disguisedNote(TransferReport(Decoder::read<JSONValue>(Json{{"files", files}})),
                                           QStringLiteral("/home/al/Down\u202Eloads"));
  };
  // The four are the evil name, the folder Stuff with its direction character, the wide blank and
  // the plain blank. The folder appears in three rows and counts once. Hebrew letters are ordinary
  // text, notes.txt is plain, and the skipped row wrote nothing.
  EXPECT_EQ(note({{"/home/al/Down\u202Eloads/evil\u202Etxt.exe", "copied"},
                  {"/home/al/Down\u202Eloads/Stuff\u2067/\u3000", "copied"},
                  {"/home/al/Down\u202Eloads/Stuff\u2067/ ", "renamed"},
                  {"/home/al/Down\u202Eloads/Stuff\u2067/notes.txt", "replaced"},
                  {"/home/al/Down\u202Eloads/שלום.txt", "copied"},
                  {"/home/al/Down\u202Eloads/\u2069", "skipped"}}),
            QStringLiteral("4 names hold invisible or direction characters; they were kept as the phone has them"));
  EXPECT_EQ(note({{"/home/al/Down\u202Eloads/a/b\u200Fc.jpg", "copied"}}),
            QStringLiteral("1 name holds invisible or direction characters; it was kept as the phone has it"));
  // The target folder alone holds a direction character here, so there is no note.
  EXPECT_EQ(note({{"/home/al/Down\u202Eloads/a/b.jpg", "copied"}}), std::nullopt);
}

// A backup waiting for its phone names the program that holds it, when one
// does.
TEST(TransferJobTexts, AWaitingBackupNamesWhoHoldsThePhone) {
  testing::FakeClock clock;
  auto waiting = snapshotJob(TextsDirection::backup);
  // The state is failed, as for a backup that broke off; setWaiting() is what turns the facts from
  // an ended backup into a waiting one.
  setSnapshot(*waiting, TextsState::failed, 1, 2);
  waiting->setWaiting(TransferJob::Waiting::unplugged);
  EXPECT_EQ(TransferJobTexts::backupFacts(*waiting, std::nullopt).state.kind,
            BackupRules::JobFacts::State::Case::waitingUnplugged);
  // The job is unchanged and still marked unplugged: the text passed in takes precedence and
  // becomes the state's text.
  const auto busy = TransferJobTexts::backupFacts(*waiting, QStringLiteral("Quit Other App."));
  EXPECT_EQ(busy.state.kind, BackupRules::JobFacts::State::Case::waitingBusy);
  EXPECT_EQ(busy.state.text, QStringLiteral("Quit Other App."));
}

// A backup stopped by its drive keeps the core's words of what the drive
// is: a used-up quota is not told as a full disk, and a full disk is.
TEST(TransferJobTexts, ABackupStoppedByAUsedUpQuotaSaysSo) {
  testing::FakeClock clock;
  using Case = BackupRules::JobFacts::State::Case;
  auto stopped = snapshotJob(TextsDirection::backup);
  setSnapshot(*stopped, TextsState::failed, 1, 2);
  const QString share = QStringLiteral("Your share of “m” is used up. Free up space, then back up again.");
  // The three errors share code, kind and reason, so the message alone decides between stopped and
  // diskFull. One quota message is a full sentence and the other a short one, and both must be
  // recognised.
  for (const auto &[message, kind] :
       {std::pair{share, Case::stopped}, std::pair{QStringLiteral("The disk quota is used up"), Case::stopped},
        std::pair{QStringLiteral("“m” is full"), Case::diskFull}}) {
    // The same job is reused, so each pass replaces the whole error and nothing of the earlier one
    // is left to sway the result.
    JobSnapshot snapshot = stopped->snapshot();
    snapshot.error = PhoneError(11, "io", message);
    snapshot.error->reason = QStringLiteral("disk_full");
    stopped->setSnapshot(snapshot);
    const auto facts = TransferJobTexts::backupFacts(*stopped, std::nullopt);
    EXPECT_EQ(facts.state.kind, kind) << message.toStdString();
    if (kind == Case::stopped) {
      EXPECT_EQ(facts.state.text, message);
      // The line shown to the user is the message word for word, with no general sentence put in
      // its place.
      EXPECT_EQ(BackupRules::detail(facts, clock.wallNow()), message);
    }
  }
}

// An import whose photos were copied but whose history couldn't be saved
// says both, naming the data folder and what is wrong with it in words.
TEST(TransferJobTexts, AnImportWhoseHistoryCouldNotBeSaved) {
  testing::FakeClock clock;
  // The data folder is placed under the real home folder, because the wording shortens that part
  // to ~ and a fixed path would not be shortened on another machine.
  const QString home = QDir::homePath();
  const std::string data = (home + QStringLiteral("/.local/share/Vantorell")).toStdString();
  // Reason and message go into the report's history_problem; copied and skipped decide the first
  // half of the title.
  struct Case {
    const char *reason;
    const char *message;
    int copied;
    int skipped;
    QString title;
  };
  const QString but = QStringLiteral(", but the import history couldn't be saved: ");
  // The reason picks the wording, except that the two disk_full cases are told apart by their
  // message. For "other" the message itself is used, without its "(os error 5)" and with the
  // folder in brackets. With 0 copied and 3 skipped the title opens with "Nothing new to import".
  const Case cases[] = {
      {"read_only", "Read-only file system (os error 30)", 4, 0,
       QStringLiteral("4 photos and videos copied") + but + "~/.local/share/Vantorell is on a read-only disk"},
      {"disk_full", "The disk is full", 1, 0,
       QStringLiteral("1 photo and video copied") + but + "the disk that holds ~/.local/share/Vantorell is full"},
      // A used-up quota leaves the disk with room: the user's share of it is used up.
      {"disk_full", "The disk quota is used up", 1, 0,
       QStringLiteral("1 photo and video copied") + but +
           "your share of the disk that holds ~/.local/share/Vantorell is used up"},
      {"no_permission", "Permission denied (os error 13)", 2, 1,
       QStringLiteral("2 photos and videos copied") + but + "Vantorell may not write in ~/.local/share/Vantorell"},
      {"other", "Input/output error (os error 5)", 0, 3,
       QStringLiteral("Nothing new to import") + but + "Input/output error (~/.local/share/Vantorell)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    // An import's report is nested: the file rows sit under "transfer", and the trouble with the
    // history stands beside them, so the copy can be complete and the history still fail.
    Json report{{"transfer", textsFiles(c.copied, c.skipped)},
                {"found", c.copied + c.skipped},
                {"already_imported", 0},
                {"history_problem", {{"folder", data}, {"reason", c.reason}, {"message", c.message}}}};
    // Made by hand, since the title is built from the noun and "photo and video" has to become
    // "photos and videos" for more than one.
    const auto import = [&] {
      TransferJob::Fixed f;
      f.id = 1;
      f.coreId = 1;
      f.direction = TextsDirection::importNew;
      f.destinationLabel = QStringLiteral("imp");
      f.noun = QStringLiteral("photo and video");
      return std::make_shared<TransferJob>(std::move(f));
    }();
    setSnapshot(*import, TextsState::completed, c.copied + c.skipped, c.copied + c.skipped, report);
    EXPECT_EQ(TransferJobTexts::title(*import), c.title);
    // No file failed here; the unsaved history alone counts as a problem and keeps the card from
    // the success tone.
    EXPECT_TRUE(TransferJobTexts::hasProblems(*import));
    EXPECT_NE(TransferJobCards::card(*import).tone, ToastTone::success);
  }

  // With failures the title counts those, and the detail tells of the history.
  auto failing = snapshotJob(TextsDirection::importNew);
  Json files = textsFiles(2, 0);
  // Replaces the empty list from textsFiles(): 2 copied rows and 1 failure make the "1 of 3" of
  // the title.
  files["failed"] = Json::array({{{"source", "/DCIM/b.jpg"}, {"error", {{"message", "The phone stopped answering"}}}}});
  setSnapshot(*failing, TextsState::completed, 3, 3,
              Json{{"transfer", files},
                   {"history_problem", {{"folder", data}, {"reason", "read_only"}, {"message", "Read-only"}}}});
  EXPECT_EQ(TransferJobTexts::title(*failing), QStringLiteral("1 of 3 files didn't copy to L"));
  // The end of the detail is checked, where the history's sentence stands on its own and so starts
  // with a capital, unlike the clause joined to the titles above.
  EXPECT_TRUE(TransferJobTexts::detail(*failing)->endsWith(
      QStringLiteral("The import history couldn't be saved: ~/.local/share/Vantorell is on a read-only disk")));
}

} // namespace
} // namespace vantorell
