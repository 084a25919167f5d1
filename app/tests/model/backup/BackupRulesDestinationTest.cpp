/*
 * Checks how a backup folder is judged before anything is written to it. A verdict is worked out
 * from the folder, the phone's saved record, the phone's key and a plain set of facts about the
 * disk, and a second step turns that verdict into a blocking sentence or into none. Most tests
 * fill in the facts by hand, so no drive is needed; one gets them from a made-up mount table over
 * a temporary folder. Phone keys and the folder names derived from phone names are checked here
 * too, since they decide whose backup a folder holds and where a new one goes.
 */
#include "model/backup/BackupRules.h"

#include "model/backup/PhoneKey.h"
#include "platform/SystemVolumePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace vantorell;
using Destination = BackupRules::Destination;
using Facts = BackupRules::FolderFacts;

namespace {

const QString kDestinationKey = QStringLiteral("Google|Pixel 8|SER1");
const QString kDestinationFolder = QStringLiteral("/media/alice/T7/Backups");

// The record carries both a volume id and a volume label, so a case can tell the label kept here
// from the name found on disk. withRun matters because a vanished folder counts as gone only if a
// run was recorded in it.
BackupRecord destinationRecord(const QString &folder, bool withRun) {
  BackupRecord record{"SER1", kDestinationKey, "Pixel 8", folder, QStringLiteral("UUID-T7"), QStringLiteral("My T7"),
                      {}, std::nullopt, std::nullopt};
  if (withRun)
    record.lastRun = BackupRecord::LastRun{QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), "completed", 1, 1, 1, 1, 0};
  return record;
}

// Starts with the record's volume mounted, so a case reaches the later rules unless it clears that
// set. A bare Facts{} has nothing mounted, which is why it gives a missing drive as soon as the
// record lies in the folder.
Facts withFacts(const std::function<void(Facts &)> &change) {
  Facts facts;
  facts.mounted = {QStringLiteral("UUID-T7")};
  change(facts);
  return facts;
}

} // namespace

TEST(BackupRulesDestinationTest, TheFirstRuleThatAppliesDecides) {
  const QDateTime last = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  const BackupManifest::Head ours{1, kDestinationKey, "Pixel 8"};
  // The same serial spelled two ways: E followed by a combining accent, and the single accented
  // letter. Compared unit by unit they differ, so the keys match only after composition.
  const QString decomposedKey = QStringLiteral("Google|Pixel 8|SE\u0301R1"), composedKey = QStringLiteral("Google|Pixel 8|S\u00C9R1");
  struct Case {
    const char *what;
    std::optional<BackupRecord> record;
    Facts facts;
    Destination expected;
    // Defaults at the end let a row leave out folder and key; only the row on composed text gives
    // its own.
    QString folder = kDestinationFolder;
    QString key = kDestinationKey;
  };
  // Rows run roughly in the order of the rules, and several set facts for two rules to fix which
  // one wins. With a manifest of this phone and writable false, the answer is unwritable, not
  // continues. A record counts only when its folder is the one judged, compared as a cleaned path:
  // /media/alice/./T7/x/../Backups is /media/alice/T7/Backups, so its label "My T7" beats the
  // found name "T7", while a record for /home/alice/B leaves "T7" standing.
  const Case cases[] = {
      {"never inspected", std::nullopt, Facts{}, Destination::fresh()},
      {"unmounted drive, no record", std::nullopt,
       withFacts([](Facts &f) { f.volumeName = "T7"; f.volumeMounted = false; }), Destination::driveMissing("T7")},
      {"unmounted drive, a record elsewhere", destinationRecord("/home/alice/B", true),
       withFacts([](Facts &f) { f.volumeName = "T7"; f.volumeMounted = false; }), Destination::driveMissing("T7")},
      {"unmounted, no name", std::nullopt, withFacts([](Facts &f) { f.volumeMounted = false; }),
       Destination::driveMissing("the backup drive")},
      {"the record's volume is gone: its name wins", destinationRecord("/media/alice/./T7/x/../Backups", false),
       withFacts([](Facts &f) { f.mounted.clear(); f.volumeName = "T7"; }), Destination::driveMissing("My T7")},
      {"the record's volume among none mounted", destinationRecord(kDestinationFolder, false), Facts{}, Destination::driveMissing("My T7")},
      {"version 2 of this phone", std::nullopt, withFacts([](Facts &f) { f.manifest = BackupManifest::Head{2, kDestinationKey, ""}; }),
       Destination::newer()},
      {"another phone", std::nullopt, withFacts([](Facts &f) { f.manifest = BackupManifest::Head{1, "X|Y|Z", "Ann's"}; }),
       Destination::otherPhone("Ann's")},
      {"another phone without a name", std::nullopt, withFacts([](Facts &f) { f.manifest = BackupManifest::Head{1, "X|Y|Z", ""}; }),
       Destination::otherPhone("another phone")},
      {"unwritable wins over continues", std::nullopt,
       withFacts([&](Facts &f) { f.manifest = ours; f.writable = false; f.writeProblem = "No way."; }), Destination::unwritable("No way.")},
      {"unwritable, the rule's own sentence", std::nullopt, withFacts([](Facts &f) { f.writable = false; }),
       Destination::unwritable(QStringLiteral("You don't have permission to save in “Backups”."))},
      {"folder gone after a run", destinationRecord(kDestinationFolder, true), withFacts([](Facts &) {}), Destination::folderGone()},
      {"folder gone needs a run", destinationRecord(kDestinationFolder, false), withFacts([](Facts &) {}), Destination::fresh()},
      {"another record's folder never is gone", destinationRecord("/home/alice/B", true), withFacts([](Facts &) {}),
       Destination::fresh()},
      {"continues with a date", destinationRecord(kDestinationFolder, true),
       withFacts([&](Facts &f) { f.exists = true; f.isEmpty = false; f.manifest = ours; f.lastBackup = last; }),
       Destination::continues(last)},
      {"continues without a completed run", std::nullopt, withFacts([&](Facts &f) { f.exists = true; f.manifest = ours; }),
       Destination::continues(std::nullopt)},
      {"keys compare as composed text", std::nullopt,
       withFacts([&](Facts &f) { f.exists = true; f.manifest = BackupManifest::Head{1, decomposedKey, ""}; }),
       Destination::continues(std::nullopt), kDestinationFolder, composedKey},
      {"an empty folder", std::nullopt, withFacts([](Facts &f) { f.exists = true; }), Destination::fresh()},
      {"a folder with files", std::nullopt, withFacts([](Facts &f) { f.exists = true; f.isEmpty = false; }),
       Destination::notEmpty()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::destination(c.folder, c.record, c.key, c.facts), c.expected) << c.what;
}

// A verdict without a sentence lets the backup go ahead; a folder that merely holds other files is
// among those. The unwritable text passes through unchanged, so whoever sets it must supply a
// whole sentence.
TEST(BackupRulesDestinationTest, BlockingSentences) {
  struct Case {
    Destination destination;
    std::optional<QString> sentence;
  };
  const Case cases[] = {
      {Destination::driveMissing("T7"),
       QStringLiteral("The backup is on “T7”, which isn't connected. Connect it, or choose another folder to start a new backup.")},
      {Destination::newer(), QStringLiteral("This backup was made by a newer Vantorell. Update Vantorell to continue it.")},
      {Destination::otherPhone("Ann's"), QStringLiteral("This folder holds the backup of Ann's. Choose another folder.")},
      {Destination::unwritable("Whatever it says"), QStringLiteral("Whatever it says")},
      {Destination::folderGone(), QStringLiteral("The backup folder was moved or deleted. Choose where it is now, or back up "
                                                 "again to start over here.")},
      {Destination::continues(std::nullopt), std::nullopt},
      {Destination::fresh(), std::nullopt},
      {Destination::notEmpty(), std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::blocks(c.destination), c.sentence);
}

TEST(BackupRulesDestinationTest, APhoneWithoutAnMtpSerialContinuesItsOwnBackup) {
  // The core names such a phone by its USB serial in the manifest.
  const QString key = phoneKey("Google", "Pixel 8", "", QStringLiteral("USB-0042"));
  EXPECT_EQ(key, "Google|Pixel 8|USB-0042");
  // The phone's own serial wins when there is one; the USB serial only fills an empty place.
  EXPECT_EQ(phoneKey("Google", "Pixel 8", "MTP-1", QStringLiteral("USB-0042")), "Google|Pixel 8|MTP-1");
  // With neither serial the last part stays empty but its separator remains, so the key still has
  // three parts.
  EXPECT_EQ(phoneKey("Google", "Pixel 8", "", std::nullopt), "Google|Pixel 8|");
  const Facts facts = withFacts([](Facts &f) {
    f.exists = true;
    f.manifest = BackupManifest::Head{1, "Google|Pixel 8|USB-0042", "Pixel 8"};
  });
  EXPECT_EQ(BackupRules::destination(kDestinationFolder, std::nullopt, key, facts), Destination::continues(std::nullopt));
}

// The folder exists and is empty, which alone would read as a fresh start. Only the mount table
// shows that the drive is absent and that a backup would land on the system disk.
TEST(BackupRulesDestinationTest, AnEmptyLeftoverMountPointIsAMissingDrive) {
  QTemporaryDir root;
  const QString media = root.path() + "/media/";
  const QString folder = media + "T7/Backups";
  ASSERT_TRUE(QDir().mkpath(folder)) << "the folder an unplugged drive leaves behind";
  // The inner lambda copies the text, because the parameter is gone by the time the volume object
  // asks for it.
  auto volumesWith = [&](const QByteArray &mountInfo) {
    return SystemVolumePaths({{media}, [mountInfo] { return mountInfo; }, root.path() + "/by-uuid"});
  };
  // Gathers the facts from the volume object and sets exists by hand, so the two verdicts below
  // differ only through the mount table.
  auto verdict = [&](const VolumePaths &volumes) {
    Facts facts;
    facts.exists = true;
    const std::optional<VolumePaths::Volume> volume = volumes.volumeOf(folder);
    facts.volumeName = volume ? std::optional(volume->name) : std::nullopt;
    facts.volumeMounted = volumes.isVolumeMounted(folder);
    return BackupRules::destination(folder, std::nullopt, kDestinationKey, facts);
  };
  const QByteArray rootOnly = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  EXPECT_EQ(verdict(volumesWith(rootOnly)), Destination::driveMissing("T7"));
  // Adds a mount exactly at the T7 folder. The path is encoded as file name bytes, as the table
  // holds bytes and not text.
  const QByteArray plugged = rootOnly + "90 22 8:17 / " + QFile::encodeName(media) + "T7 rw - exfat /dev/sdb1 rw\n";
  EXPECT_EQ(verdict(volumesWith(plugged)), Destination::fresh());
}

// Separators, line breaks and the null character become underscores, with \r\n giving a single
// one. Outer spaces go first and outer dots after them: "  Pixel 8.  " becomes "Pixel 8." and then
// "Pixel 8", whereas ". Pixel.8 ." loses its dots and keeps the spaces they covered. If nothing is
// left, the name is "Phone".
TEST(BackupRulesDestinationTest, FolderNamesAreSafeAsOneFolder) {
  struct Case {
    QString name;
    QString folder;
  };
  const Case cases[] = {
      {"Pixel 8 Pro", "Pixel 8 Pro"},
      {"a/b:c\\d", "a_b_c_d"},
      {"a\nb\r\nc\u2028d\u0085e", "a_b_c_d_e"},
      {QString("a") + QChar(0) + "b", "a_b"},
      {"  Pixel 8.  ", "Pixel 8"},
      {". Pixel.8 .", " Pixel.8 "},
      {"...", "Phone"},
      {"   ", "Phone"},
      {"", "Phone"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::folderName(c.name), c.folder) << c.name.toStdString();
  EXPECT_EQ(BackupRules::defaultParent(), QDir::homePath() + "/Phone Backups");
}
