/*
 * Checks how a backup folder's manifest and file list are read, from JSON text built in memory and
 * from files written to a temporary folder. Two readings of the manifest are set against each
 * other: the full decode, which gives up on a malformed run, and the head, which takes version,
 * phone key and name even where other members are broken. The JSON builders produce one valid
 * document, and the cases damage a single spot of it by text replacement, so a failure points to
 * that spot. The last test goes through the folder functions, first without the files and then
 * with them.
 */
#include "model/backuprules/BackupManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

using namespace vantorell;

namespace {

// A run as the core writes it; `extra` is spliced in as further members.
QByteArray manifestRunJson(const char *extra = "") {
  // `extra` lands right after the "failed" array and before the closing brace, so it has to begin
  // with a comma, as in `,"stopped":null`.
  return QByteArray(R"({"started":100,"finished":400,"state":"completed","found":13,"found_bytes":5000,)"
                    R"("copied":3,"copied_bytes":900,"replaced":1,"unchanged":10,"missing":0,"missing_bytes":0,)"
                    R"("failed_count":1,"failed":[{"storage_id":65537,"path":"/DCIM/a.jpg",)"
                    R"("error":{"code":11,"kind":"io","message":"Disk error","reason":"disk_full"}}])") +
         extra + "}";
}

// A null `runs` leaves the "runs" member out altogether, while "[]" writes an empty list; the
// decoder treats these two differently. `device` is inserted as raw JSON.
QByteArray manifestJson(const QByteArray &runs, const char *device = R"({"key":"G|P|S","serial":"S","name":"Pixel"})") {
  return QByteArray(R"({"version":1,"app":"Vantorell","created":5,"storages":[],"device":)") + device +
         (runs.isNull() ? QByteArray() : QByteArray(R"(,"runs":)") + runs) + "}";
}

// Returns void because ASSERT_TRUE can't be used in a function that returns a value. The file is
// closed, and its bytes flushed, when `file` goes out of scope, so a caller can read it straight
// away.
void writeBackupFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

} // namespace

TEST(BackupManifestTest, DecodesTheCoresManifestStrictly) {
  const auto manifest = BackupManifest::decode(manifestJson("[" + manifestRunJson(R"(,"stopped":null)") + "]"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, 1);
  EXPECT_EQ(manifest->device, (BackupManifest::Device{"G|P|S", QStringLiteral("S"), "Pixel"}));
  ASSERT_EQ(manifest->runs.size(), 1u);
  const BackupManifest::Run &run = manifest->runs[0];
  EXPECT_EQ(run.foundBytes, 5000);
  EXPECT_EQ(run.failedCount, 1);
  ASSERT_EQ(run.failed.size(), 1u);
  EXPECT_EQ(run.failed[0].storageId, 65537u);
  EXPECT_EQ(run.failed[0].error.reason, QStringLiteral("disk_full"));
  EXPECT_FALSE(run.stopped) << "a null \"stopped\" is no error";

  struct Case {
    const char *what;
    QByteArray json;
    bool decodes;
  };
  // The replaced text must match the builder's spelling to the letter: QByteArray::replace changes
  // nothing when it finds no match, and the case would then decode.
  const QByteArray noFailedCount = manifestRunJson().replace(R"("failed_count":1,)", "");
  // An empty run list decodes but a missing one doesn't, and a higher version is no obstacle here.
  // An error needs its message but can do without a reason. Counts must be whole numbers that fit
  // 64 bits: 1.5, 1e300 and the text "13" each make the whole manifest unreadable, not just their
  // run.
  const Case cases[] = {
      {"empty runs", manifestJson("[]"), true},
      {"no serial", manifestJson("[]", R"({"key":"k","name":""})"), true},
      {"version 2", manifestJson("[]").replace(R"("version":1)", R"("version":2)"), true},
      {"stopped with an error",
       manifestJson("[" + manifestRunJson(R"(,"stopped":{"code":5,"kind":"disconnected","message":"Gone"})") + "]"),
       true},
      {"no runs", manifestJson(QByteArray()), false},
      {"found_bytes without failed_count", manifestJson("[" + noFailedCount + "]"), false},
      {"stopped without its message", manifestJson("[" + manifestRunJson(R"(,"stopped":{"code":5,"kind":"x"})") + "]"),
       false},
      {"a fraction", manifestJson("[" + manifestRunJson().replace(R"("found":13)", R"("found":1.5)") + "]"), false},
      {"beyond 64 bits", manifestJson("[" + manifestRunJson().replace(R"("found":13)", R"("found":1e300)") + "]"),
       false},
      {"a count as text", manifestJson("[" + manifestRunJson().replace(R"("found":13)", R"("found":"13")") + "]"),
       false},
      {"cut off", manifestJson("[]").chopped(3), false},
      {"a list", "[1,2]", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupManifest::decode(c.json).has_value(), c.decodes) << c.what;
}

// The storages tell which storage had which number at the last run; a list
// that doesn't read leaves the manifest as readable as without it.
TEST(BackupManifestTest, ReadsTheStoragesWhereTheyRead) {
  // Swaps the builder's empty storage list for the given JSON, which leaves the rest of the
  // manifest valid.
  const auto withStorages = [](const char *storages) {
    return manifestJson("[]").replace(R"("storages":[])", QByteArray(R"("storages":)") + storages);
  };
  // The first entry has no capacity and reads as 0. "folder" and the unknown member "more" have no
  // place in the expected identities and don't spoil the list.
  const auto manifest = BackupManifest::decode(withStorages(
      R"([{"id":65537,"description":"Internal shared storage","volume_label":"","folder":"Internal storage"},)"
      R"({"id":131073,"description":"SD card","volume_label":"3161-3431","capacity":64000000000,)"
      R"("folder":"SD card","more":1}])"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->storages, (std::vector<StorageIdentity>{{65537, "Internal shared storage", "", 0},
                                                              {131073, "SD card", "3161-3431", 64000000000}}));
  // An object instead of a list, an entry without an id and one with a negative id each leave the
  // list empty while the manifest itself still decodes.
  for (const char *unread : {R"({})", R"([{"description":"no id","folder":"a"}])", R"([{"id":-1,"folder":"a"}])"}) {
    const auto read = BackupManifest::decode(withStorages(unread));
    ASSERT_TRUE(read) << unread;
    EXPECT_TRUE(read->storages.empty()) << unread;
  }
}

TEST(BackupManifestTest, HeadReadsVersionKeyAndNameOfAnyObject) {
  using Head = BackupManifest::Head;
  struct Case {
    const char *json;
    std::optional<Head> head;
  };
  // A version given as text reads as 0, and one too large for 64 bits as INT64_MAX, so it still
  // counts as higher than any known version. The key 7 shows the dividing line: under version 2
  // the head survives with an empty key, but without a version above 1 the same key yields no
  // head, since a later format may tell its phone differently.
  const Case cases[] = {
      {"[1,2]", std::nullopt},
      {"not json", std::nullopt},
      {R"({"version":1,"device":{"key":"G|P|S"}})", Head{1, "G|P|S", ""}},
      {R"({"version":"1","device":{"key":"G|P|S","name":"Pixel"},"runs":"bad"})", Head{0, "G|P|S", "Pixel"}},
      {R"({"version":2,"device":{"key":"G|P|S","name":"Pixel"},"runs":"bad"})", Head{2, "G|P|S", "Pixel"}},
      {R"({"version":2,"device":{"key":7}})", Head{2, "", ""}},
      {R"({"version":1e300})", Head{INT64_MAX, "", ""}},
      {R"({"version":18446744073709551615})", Head{INT64_MAX, "", ""}},
      // A record whose phone isn't told as text names none: it is damaged.
      {R"({"version":1})", std::nullopt},
      {R"({"device":{"key":7,"name":"Pixel"}})", std::nullopt},
      {R"({"version":1,"device":{"key":"G|P|S","name":[]}})", std::nullopt},
      {R"({"version":1.5,"device":"x"})", std::nullopt},
      {R"({"version":-1e300})", std::nullopt},
      {R"({"version":[],"device":[],"storages":{},"runs":7})", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupManifest::headOf(c.json), c.head) << c.json;
}

TEST(BackupManifestTest, ReadsFilesOfAFolderAndNothingFromAFolderWithout) {
  QTemporaryDir folder;
  // With no manifest or file list on disk the readers return an empty result rather than fail.
  EXPECT_FALSE(BackupManifest::read(folder.path()));
  EXPECT_FALSE(BackupManifest::head(folder.path()));
  EXPECT_TRUE(BackupManifest::files(folder.path()).empty());

  writeBackupFile(folder.filePath(".vantorell/manifest.json"), manifestJson("[]"));
  // The blank line must not end the reading: /B comes after it and is expected. The last line
  // stops inside a string, as an interrupted write would leave it.
  writeBackupFile(folder.filePath(".vantorell/files.jsonl"), R"({"s":1,"p":"/A","z":1,"m":0,"l":"A","t":0})"
                                                             "\n\n"
                                                             R"({"s":1,"p":"/B","z":2,"l":"B","x":9})"
                                                             "\n"
                                                             R"({"s":1,"p":"/no-l","z":2})"
                                                             "\n"
                                                             R"({"s":1,"p":"/A2","z":3,"l":"A"})"
                                                             "\n"
                                                             R"({"s":1,"p":"/cut","z":3,"l":"C)");
  ASSERT_TRUE(BackupManifest::read(folder.path()));
  EXPECT_EQ(BackupManifest::head(folder.path()), (BackupManifest::Head{1, "G|P|S", "Pixel"}));
  // Both the first and the fourth entry have "A" as their "l", so they merge: path and size become
  // /A2 and 3, in the first position. The 9 of the /B line ends up as the last value, which is
  // nullopt where the line has none.
  const std::vector<BackupManifest::File> expected{{1, "/A2", 3, "A", std::nullopt}, {1, "/B", 2, "B", 9}};
  EXPECT_EQ(BackupManifest::files(folder.path()), expected)
      << "A keeps its place with its last values; lines without l or cut short are skipped";
}
