/*
 * Checks what a chosen backup folder means for a phone and how default backup folders are named.
 * The verdict is computed from the phone's key, an optional record of an earlier backup and a set
 * of facts about the folder, all passed in as plain values, so most cases touch no disk. The rules
 * have an order: a missing drive is reported before a missing folder, and a folder that can't be
 * written to before a backup that could be continued. A verdict then either blocks with a sentence
 * or lets the backup go ahead. One test derives the facts from a made-up mount table, to join the
 * volume lookup to the rules.
 */
#include "model/backuprules/BackupRules.h"

#include "model/phone/PhoneKey.h"
#include "platform/SystemVolumePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace vantorell;
using Verdict = BackupRules::Destination;
using VerdictFacts = BackupRules::FolderFacts;

namespace {

// The parts are make, model and serial, separated by "|"; the rules compare them separately when
// the serial isn't known.
const QString kDestinationKey = QStringLiteral("Google|Pixel 8|SER1");
const QString kDestinationFolder = QStringLiteral("/media/alice/T7/Backups");

// `withRun` decides whether a vanished folder counts as gone: without a last run there is no
// backup to miss.
BackupRecord destinationRecord(const QString &folder, bool withRun) {
  BackupRecord record{
      "SER1",       kDestinationKey, "Pixel 8",    folder,      QStringLiteral("UUID-T7"), QStringLiteral("My T7"), {},
      std::nullopt, std::nullopt,    std::nullopt, std::nullopt};
  if (withRun)
    record.lastRun =
        BackupRecord::LastRun{QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), "completed", 1, 1, 1, 1, 0};
  return record;
}

// The record of a backup on the file system mounted at `mountPoint`, on a
// drive without a volume UUID (a tmpfs, say).
BackupRecord mountedRecord(const QString &mountPoint, const QString &folder = QString()) {
  // cleanPath drops a trailing slash, so the mount point "/srv/backup/" gives the folder
  // "/srv/backup/Pixel".
  BackupRecord record =
      destinationRecord(folder.isEmpty() ? QDir::cleanPath(mountPoint) + QStringLiteral("/Pixel") : folder, true);
  // With no UUID to look up among the mounted volumes, the rules have just the mount point to tell
  // whether the drive is there.
  record.volumeUUID.reset();
  record.volumeName.reset();
  record.fileSystem = QStringLiteral("0:52");
  record.mountPoint = mountPoint;
  return record;
}

// A record of a run into the folder it knows by `identity`.
BackupRecord identifiedRecord(const QString &identity) {
  // Based on a record with a run, since a changed identity is meant to lead to the verdict that
  // the folder is gone.
  BackupRecord record = destinationRecord(kDestinationFolder, true);
  record.folderIdentity = identity;
  return record;
}

VerdictFacts destinationFacts(const std::function<void(VerdictFacts &)> &change) {
  VerdictFacts facts;
  // The volume of destinationRecord counts as mounted from the start, so the drive rules stay
  // quiet unless a case changes this.
  facts.mounted = {QStringLiteral("UUID-T7")};
  change(facts);
  return facts;
}

} // namespace

TEST(BackupRulesDestinationTest, TheFirstRuleThatAppliesDecides) {
  const QDateTime last = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  const BackupManifest::Head ours{1, kDestinationKey, "Pixel 8"};
  // The same key in two Unicode spellings: E followed by a combining accent, and the single letter
  // É.
  const QString decomposedKey = QStringLiteral("Google|Pixel 8|SE\u0301R1"),
                composedKey = QStringLiteral("Google|Pixel 8|S\u00C9R1");
  struct Case {
    const char *what;
    std::optional<BackupRecord> record;
    VerdictFacts facts;
    Verdict expected;
    // Being last and having defaults, folder and key can be left out by the cases that don't need
    // their own.
    QString folder = kDestinationFolder;
    QString key = kDestinationKey;
  };
  // Facts a case doesn't set keep their defaults: the folder doesn't exist, counts as empty and
  // can be written to, and its volume is mounted. That makes a bare set of facts without a record
  // a fresh backup.
  const Case cases[] = {
      {"never inspected", std::nullopt, VerdictFacts{}, Verdict::fresh()},
      {"unmounted drive, no record", std::nullopt, destinationFacts([](VerdictFacts &f) {
         f.volumeName = "T7";
         f.volumeMounted = false;
       }),
       Verdict::driveMissing("T7")},
      {"unmounted drive, a record elsewhere", destinationRecord("/home/alice/B", true),
       destinationFacts([](VerdictFacts &f) {
         // The record is for a different folder, so it contributes neither its volume nor its
         // name, and the name comes from the facts.
         f.volumeName = "T7";
         f.volumeMounted = false;
       }),
       Verdict::driveMissing("T7")},
      {"unmounted, no name", std::nullopt, destinationFacts([](VerdictFacts &f) { f.volumeMounted = false; }),
       Verdict::driveMissing("the backup drive")},
      {"the record's volume is gone: its name wins", destinationRecord("/media/alice/./T7/x/../Backups", false),
       destinationFacts([](VerdictFacts &f) {
         // No volume is mounted any more, though volumeMounted wasn't touched: the record's UUID
         // alone reveals the missing drive. The record's path has "." and ".." in it and must be
         // cleaned before it equals the chosen folder.
         f.mounted.clear();
         f.volumeName = "T7";
       }),
       Verdict::driveMissing("My T7")},
      {"the record's volume among none mounted", destinationRecord(kDestinationFolder, false), VerdictFacts{},
       Verdict::driveMissing("My T7")},
      {"version 2 of this phone", std::nullopt, destinationFacts([](VerdictFacts &f) {
         // The key is this phone's own, so it is the version, 2, that stops the backup.
         f.manifest = BackupManifest::Head{2, kDestinationKey, ""};
       }),
       Verdict::newer()},
      {"another phone", std::nullopt, destinationFacts([](VerdictFacts &f) {
         f.manifest = BackupManifest::Head{1, "X|Y|Z", "Ann's"};
       }),
       Verdict::otherPhone("Ann's")},
      {"another phone without a name", std::nullopt, destinationFacts([](VerdictFacts &f) {
         // An empty name is replaced by general words, so that the sentence shown to the user
         // still reads.
         f.manifest = BackupManifest::Head{1, "X|Y|Z", ""};
       }),
       Verdict::otherPhone("another phone")},
      {"unwritable wins over continues", std::nullopt, destinationFacts([&](VerdictFacts &f) {
         // The manifest alone would give `continues`; the write problem is judged first, and its
         // text is passed on as it is.
         f.manifest = ours;
         f.writable = false;
         f.writeProblem = "No way.";
       }),
       Verdict::unwritable("No way.")},
      {"unwritable, the rule's own sentence", std::nullopt,
       destinationFacts([](VerdictFacts &f) { f.writable = false; }),
       Verdict::unwritable(QStringLiteral("You don't have permission to save in “Backups”."))},
      {"folder gone after a run", destinationRecord(kDestinationFolder, true), destinationFacts([](VerdictFacts &) {}),
       Verdict::folderGone()},
      {"folder gone needs a run", destinationRecord(kDestinationFolder, false), destinationFacts([](VerdictFacts &) {}),
       Verdict::fresh()},
      // The backup folder moved away and another one made, or brought, in
      // its place: the backup is gone from there as well.
      {"another folder in its place", identifiedRecord("2049:1200"), destinationFacts([](VerdictFacts &f) {
         // The identity is compared by what follows the colon: 1200 became 3400, so this is a
         // different folder under the same path.
         f.exists = true;
         f.identity = "2049:3400";
       }),
       Verdict::folderGone()},
      {"another folder in its place, not empty", identifiedRecord("2049:1200"), destinationFacts([](VerdictFacts &f) {
         // Without the identity check this would be reported as a folder with files in it.
         f.exists = true;
         f.isEmpty = false;
         f.identity = "2049:3400";
       }),
       Verdict::folderGone()},
      {"another folder in its place that holds this phone's backup", identifiedRecord("2049:1200"),
       destinationFacts([&](VerdictFacts &f) {
         // A manifest with this phone's key outweighs the changed identity. No date is expected,
         // as the facts have no lastBackup.
         f.exists = true;
         f.isEmpty = false;
         f.manifest = ours;
         f.identity = "2049:3400";
       }),
       Verdict::continues(std::nullopt)},
      {"the folder itself, its drive plugged in again under another number", identifiedRecord("2049:1200"),
       destinationFacts([](VerdictFacts &f) {
         // Only the part before the colon changed, from 2049 to 2065, and the folder still counts
         // as the same one. It is empty and has no manifest, hence a fresh start and not a missing
         // folder.
         f.exists = true;
         f.identity = "2065:1200";
       }),
       Verdict::fresh()},
      {"another record's folder never is gone", destinationRecord("/home/alice/B", true),
       destinationFacts([](VerdictFacts &) {}), Verdict::fresh()},
      {"continues with a date", destinationRecord(kDestinationFolder, true), destinationFacts([&](VerdictFacts &f) {
         f.exists = true;
         f.isEmpty = false;
         f.manifest = ours;
         // The date in the verdict is taken from the facts.
         f.lastBackup = last;
       }),
       Verdict::continues(last)},
      {"continues without a completed run", std::nullopt, destinationFacts([&](VerdictFacts &f) {
         f.exists = true;
         f.manifest = ours;
       }),
       Verdict::continues(std::nullopt)},
      {"keys compare as composed text", std::nullopt, destinationFacts([&](VerdictFacts &f) {
         // The phone's key in this case is the composed spelling, so comparing the raw strings
         // would take the phone for another one.
         f.exists = true;
         f.manifest = BackupManifest::Head{1, decomposedKey, ""};
       }),
       Verdict::continues(std::nullopt), kDestinationFolder, composedKey},
      {"the drive left its mount folder on another file system", mountedRecord("/mnt/usb"),
       destinationFacts([](VerdictFacts &f) {
         // The folder exists, but it now lies on "/" and not on "/mnt/usb": what is seen there is
         // the bare mount folder beneath the unplugged drive.
         f.exists = true;
         f.volumeName = "usb";
         f.mountPoint = "/";
       }),
       Verdict::driveMissing("usb"), QStringLiteral("/mnt/usb/Pixel")},
      {"named after its mount point outside the removable roots", mountedRecord("/srv/backup/"),
       destinationFacts([](VerdictFacts &f) { f.mountPoint = "/srv"; }), Verdict::driveMissing("backup"),
       QStringLiteral("/srv/backup/Pixel")},
      {"the same file system", mountedRecord("/mnt/usb"), destinationFacts([&](VerdictFacts &f) {
         // The mount point agrees with the record's, so the check passes and the manifest decides.
         f.exists = true;
         f.manifest = ours;
         f.mountPoint = "/mnt/usb";
       }),
       Verdict::continues(std::nullopt), QStringLiteral("/mnt/usb/Pixel")},
      {"a record from before file systems were recorded", destinationRecord(kDestinationFolder, false),
       destinationFacts([](VerdictFacts &f) {
         // This record has no mount point, so "/" is nothing to compare with and must not be read
         // as a missing drive.
         f.exists = true;
         f.mountPoint = "/";
       }),
       Verdict::fresh()},
      {"another record's file system does not matter", mountedRecord("/mnt/usb", "/home/alice/B"),
       destinationFacts([](VerdictFacts &f) { f.mountPoint = "/"; }), Verdict::fresh()},
      {"an empty folder", std::nullopt, destinationFacts([](VerdictFacts &f) { f.exists = true; }), Verdict::fresh()},
      {"a folder with files", std::nullopt, destinationFacts([](VerdictFacts &f) {
         // Files without a manifest, and no run on record: the folder isn't taken for a backup.
         f.exists = true;
         f.isEmpty = false;
       }),
       Verdict::notEmpty()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::destination(c.folder, c.record, c.key, c.facts), c.expected) << c.what;
}

TEST(BackupRulesDestinationTest, BlockingSentences) {
  struct Case {
    Verdict destination;
    std::optional<QString> sentence;
  };
  // The unwritable verdict carries its own sentence. `notEmpty` has none, so it doesn't block,
  // just like `fresh` and `continues`.
  const Case cases[] = {
      {Verdict::driveMissing("T7"), QStringLiteral("The backup is on “T7”, which isn't connected. Connect it, or "
                                                   "choose another folder to start a new backup.")},
      {Verdict::newer(), QStringLiteral("This backup was made by a newer Vantorell. Update Vantorell to continue it.")},
      {Verdict::otherPhone("Ann's"), QStringLiteral("This folder holds the backup of Ann's. Choose another folder.")},
      {Verdict::unwritable("Whatever it says"), QStringLiteral("Whatever it says")},
      {Verdict::folderGone(),
       QStringLiteral("The backup folder was moved or deleted. Choose where it is now, or back up "
                      "again to start over here.")},
      {Verdict::continues(std::nullopt), std::nullopt},
      {Verdict::fresh(), std::nullopt},
      {Verdict::notEmpty(), std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::blocks(c.destination), c.sentence);
}

TEST(BackupRulesDestinationTest, APhoneWithoutAnMtpSerialContinuesItsOwnBackup) {
  // The core names such a phone by its USB serial in the manifest.
  const QString key = phoneKey("Google", "Pixel 8", "", QStringLiteral("USB-0042"));
  EXPECT_EQ(key, "Google|Pixel 8|USB-0042");
  // The MTP serial comes first when there is one; the USB serial merely fills in for an empty one.
  EXPECT_EQ(phoneKey("Google", "Pixel 8", "MTP-1", QStringLiteral("USB-0042")), "Google|Pixel 8|MTP-1");
  // With neither serial the separator stays, so the key still has three parts, the last one empty.
  EXPECT_EQ(phoneKey("Google", "Pixel 8", "", std::nullopt), "Google|Pixel 8|");
  const VerdictFacts facts = destinationFacts([](VerdictFacts &f) {
    f.exists = true;
    f.manifest = BackupManifest::Head{1, "Google|Pixel 8|USB-0042", "Pixel 8"};
  });
  // No record is passed, so the match rests entirely on the key in the manifest.
  EXPECT_EQ(BackupRules::destination(kDestinationFolder, std::nullopt, key, facts), Verdict::continues(std::nullopt));
}

// Runs the real volume lookup on a mount table given as text, so that the same folder can be seen
// with and without its drive.
TEST(BackupRulesDestinationTest, AnEmptyLeftoverMountPointIsAMissingDrive) {
  QTemporaryDir root;
  const QString media = root.path() + "/media/";
  const QString folder = media + "T7/Backups";
  ASSERT_TRUE(QDir().mkpath(folder)) << "the folder an unplugged drive leaves behind";
  // `media` takes the place of the system's folder for removable drives. The inner lambda copies
  // the table, because the returned object may call it after the argument is gone. The by-uuid
  // folder isn't created.
  auto volumesWith = [&](const QByteArray &mountInfo) {
    return SystemVolumePaths({{media}, [mountInfo] { return mountInfo; }, root.path() + "/by-uuid"});
  };
  // The folder exists both times, so the difference between the two verdicts comes from the mount
  // state alone.
  auto verdict = [&](const VolumePaths &volumes) {
    VerdictFacts facts;
    facts.exists = true;
    const std::optional<VolumePaths::Volume> volume = volumes.volumeOf(folder);
    facts.volumeName = volume ? std::optional(volume->name) : std::nullopt;
    facts.volumeMounted = volumes.isVolumeMounted(folder);
    return BackupRules::destination(folder, std::nullopt, kDestinationKey, facts);
  };
  // Only "/" is mounted here. The name T7 therefore has to come from the folder's path below the
  // removable root, not from a mounted volume.
  const QByteArray rootOnly = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  EXPECT_EQ(verdict(volumesWith(rootOnly)), Verdict::driveMissing("T7"));
  // Adds a mount at the T7 folder. encodeName gives the path in the file system's own bytes, as a
  // mount table has it.
  const QByteArray plugged = rootOnly + "90 22 8:17 / " + QFile::encodeName(media) + "T7 rw - exfat /dev/sdb1 rw\n";
  EXPECT_EQ(verdict(volumesWith(plugged)), Verdict::fresh());
}

TEST(BackupRulesDestinationTest, FolderNamesAreSafeAsOneFolder) {
  struct Case {
    QString name;
    QString folder;
  };
  // Separators, control characters and line breaks each become "_", with "\r\n" counting as one.
  // Outer spaces are trimmed before outer dots, and not again: ". Pixel.8 ." keeps the spaces its
  // dots had covered. Invisible characters are dropped, so a name made of nothing else ends up
  // empty and becomes "Phone", while a lone U+202E is replaced and leaves "_". Right-to-left
  // letters themselves are kept.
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
      // A file manager shows the name as it is: what reorders or ends a
      // line shows as "_", what is invisible goes.
      {"Pixel \u202Eenohp", "Pixel _enohp"},
      {"a\u2067b\u2069c\u200Ed\u061Ce\tf\u001Bg", "a_b_c_d_e_f_g"},
      {"Pi\u200Bx\u200Del\uFEFF\u00AD 8", "Pixel 8"},
      {"\u3164\u200B", "Phone"},
      {"\u202E", "_"},
      {"שלום 8", "שלום 8"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::folderName(c.name), c.folder) << c.name.toStdString();
  EXPECT_EQ(BackupRules::defaultParent(), QDir::homePath() + "/Phone Backups");
}

// While a phone tells no serial, its key is a fallback: a backup of its make
// and model under another serial may be its own and is not refused, one of
// another make or model still is. A known serial decides alone.
TEST(BackupRulesDestinationTest, AFallbackKeyRefusesOnlyAnotherModel) {
  struct Case {
    const char *what;
    QString keyThere;
    QString phoneKey;
    bool serialKnown;
    bool mayBeThis;
  };
  // Without a known serial just make and model are compared, so "Google|Pixel 8|" may be the phone
  // of "Google|Pixel 8|SER1" but "Google|Pixel 9|" may not. With a known one, SER2 is enough to
  // refuse.
  const Case cases[] = {
      {"the same key", kDestinationKey, kDestinationKey, true, true},
      {"another serial, known", kDestinationKey, "Google|Pixel 8|SER2", true, false},
      {"no serial now", kDestinationKey, "Google|Pixel 8|", false, true},
      {"the USB serial now", kDestinationKey, "Google|Pixel 8|VUSB0001", false, true},
      {"another model, no serial now", kDestinationKey, "Google|Pixel 9|", false, false},
      {"another maker, no serial now", kDestinationKey, "Goggle|Pixel 8|", false, false},
      {"make and model compare as composed text", "Caf\u00E9|P|1", "Cafe\u0301|P|", false, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BackupRules::mayBeThisPhone(c.keyThere, c.phoneKey, c.serialKnown), c.mayBeThis) << c.what;
    const VerdictFacts facts = destinationFacts([&](VerdictFacts &f) {
      f.exists = true;
      f.manifest = BackupManifest::Head{1, c.keyThere, "Pixel 8"};
    });
    // The verdict has to agree with mayBeThisPhone: where the phone may be this one the backup
    // continues, otherwise the name in the manifest is reported as the other phone's.
    EXPECT_EQ(BackupRules::destination(kDestinationFolder, std::nullopt, c.phoneKey, facts, c.serialKnown),
              c.mayBeThis ? Verdict::continues(std::nullopt) : Verdict::otherPhone("Pixel 8"))
        << c.what;
  }
}

TEST(BackupRulesDestinationTest, AFirstBackupAvoidsAnotherPhonesFolder) {
  struct Case {
    const char *why;
    QString name;
    QString serial;
    std::optional<QString> keyThere;
    QString folder;
  };
  // The suffix is added only when the folder holds another key and there is a serial to take it
  // from. It is the serial's last four characters, or all of a shorter one: "2A11FDH3F2A" gives
  // "3F2A". In "AB/CD" these are "B/CD", where the slash has to be replaced as well, or it would
  // make a subfolder.
  const Case cases[] = {
      {"nothing there", "Pixel 8", "2A11FDH3F2A", std::nullopt, "/b/Pixel 8"},
      {"this phone's backup", "Pixel 8", "2A11FDH3F2A", kDestinationKey, "/b/Pixel 8"},
      {"another phone's backup", "Pixel 8", "2A11FDH3F2A", QStringLiteral("Other|Model|9"), "/b/Pixel 8 (3F2A)"},
      {"a short serial", "Pixel 8", "F2A", QStringLiteral("Other|Model|9"), "/b/Pixel 8 (F2A)"},
      {"no serial to tell them apart", "Pixel 8", "", QStringLiteral("Other|Model|9"), "/b/Pixel 8"},
      {"the suffix made safe too", "Pixel/8", "AB/CD", QStringLiteral("Other|Model|9"), "/b/Pixel_8 (B_CD)"},
  };
  // The serial argument serves the suffix; whether the backup is this phone's is judged by the two
  // keys.
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::defaultFolder("/b", c.name, c.serial, kDestinationKey, c.keyThere), c.folder) << c.why;
}

// Earlier versions kept the hidden characters of a phone's name in its
// backup folder's name: those folders are where to look for its backup.
TEST(BackupRulesDestinationTest, EarlierFoldersKeepTheHiddenCharacters) {
  // A name without hidden characters has no differing earlier folder, so there is nothing further
  // to look for.
  EXPECT_EQ(BackupRules::earlierDefaultFolders("/b", "Pixel 8", "2A11FDH3F2A"), QStringList());
  // Both forms are given, plain and with the serial's suffix, because either could have been used.
  EXPECT_EQ(BackupRules::earlierDefaultFolders("/b", "Pixel \u202Eenohp", "2A11FDH3F2A"),
            (QStringList{"/b/Pixel \u202Eenohp", "/b/Pixel \u202Eenohp (3F2A)"}));
  // No serial means no suffix, which leaves the plain form.
  EXPECT_EQ(BackupRules::earlierDefaultFolders("/b", "Pi\u200Bxel", ""), QStringList{"/b/Pi\u200Bxel"});
  // Only the suffix holds one.
  EXPECT_EQ(BackupRules::earlierDefaultFolders("/b", "Pixel", "AB\u202E1"), QStringList{"/b/Pixel (AB\u202E1)"});
}
