// The same-name scan against the simulated phone and a temporary folder: the
// paths it tests are the ones the copy writes.
#include "views/sheets/SheetsSupport.h"

#include "model/transfer/ConflictScan.h"

namespace vantorell::testing {
namespace {

// Runs the scan with the temporary folder as destination and flattens its questions to strings, so
// that a whole result compares in one step.
class ConflictScanTest : public SheetsTest {
protected:
  static inline const QByteArray kScanFixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                                R"({"path":"DCIM/Camera/2024/a.jpg","size":1},)"
                                                R"({"path":"DCIM/Camera/b.jpg","size":1},)"
                                                R"({"path":"DCIM/Camera/.hidden.jpg","size":1},)"
                                                R"({"path":"Music/x.mp3","size":1},)"
                                                R"({"path":"Download/saved.jpg","size":1}]})";

  // Needs the phone that openWindow brings, so a test opens the window with its fixture before it
  // scans.
  std::vector<ConflictQueue::Question> scan(const std::vector<Entry> &entries) {
    return finish(ConflictScan::questions(entries, QUrl::fromLocalFile(computer.path()), center->phone()));
  }
  // One string holds both ends of a question, the phone's path and the local path in the way, so a
  // right file matched to a wrong place fails too.
  static QStringList pathsOf(const std::vector<ConflictQueue::Question> &questions) {
    QStringList paths;
    for (const auto &question : questions)
      paths << question.entry.path + " -> " + question.existing.toLocalFile();
    return paths;
  }
};

TEST_F(ConflictScanTest, AsksAboutEveryFileWhosePlaceIsTaken) {
  openWindow(kScanFixture);
  const QString d = computer.path();
  struct Case {
    const char *what;
    QStringList present; // below the destination; a trailing "/" makes a folder
    std::vector<QString> selected;
    QStringList questions;
  };
  const std::vector<Case> cases = {
      {"a file deep in a folder",
       {"Camera/2024/a.jpg"},
       {"/DCIM/Camera"},
       {"/DCIM/Camera/2024/a.jpg -> " + d + "/Camera/2024/a.jpg"}},
      {"a folder at the root", {"Music/x.mp3"}, {"/Music"}, {"/Music/x.mp3 -> " + d + "/Music/x.mp3"}},
      {"a file blocked by a folder",
       {"saved.jpg/"},
       {"/Download/saved.jpg"},
       {"/Download/saved.jpg -> " + d + "/saved.jpg"}},
      {"a folder whose name alone exists", {"Camera/"}, {"/DCIM/Camera"}, {}},
      {"a failing walk, then a good entry",
       {"saved.jpg"},
       {"/DCIM/Gone", "/Download/saved.jpg"},
       {"/Download/saved.jpg -> " + d + "/saved.jpg"}},
      {"hidden files",
       {"Camera/.hidden.jpg", "Camera/b.jpg"},
       {"/DCIM/Camera"},
       {"/DCIM/Camera/.hidden.jpg -> " + d + "/Camera/.hidden.jpg", "/DCIM/Camera/b.jpg -> " + d + "/Camera/b.jpg"}},
      {"nothing taken", {}, {"/DCIM/Camera", "/Music/x.mp3"}, {}},
      {"nothing selected", {"saved.jpg"}, {}, {}},
  };
  // Each case starts from an emptied destination; files left by the case before would raise
  // questions of their own.
  for (const Case &c : cases) {
    QDir(d).removeRecursively();
    QDir().mkpath(d);
    for (const QString &item : c.present) {
      if (item.endsWith('/'))
        QDir().mkpath(d + "/" + item);
      else
        makeFile(d, item);
    }
    std::vector<Entry> selected;
    // "/DCIM/Gone" isn't in the fixture, so its entry is made by hand as a folder. Its walk fails,
    // and the entry after it must still get its question.
    for (const QString &path : c.selected)
      selected.push_back(path == "/DCIM/Gone" ? phoneEntry(path, true) : phoneItem(path));
    QStringList found = pathsOf(scan(selected));
    // The order of the questions isn't tested. The expected lists are written in sorted order,
    // such as ".hidden.jpg" before "b.jpg".
    found.sort();
    EXPECT_EQ(found, c.questions) << c.what;
  }
}

TEST_F(ConflictScanTest, AsksAboutALongNameWhereItsShortenedCopyLands) {
  // 300 bytes of UTF-8, too long for a local name: the copy writes it
  // shortened to 254 bytes, its extension kept.
  const QString longName = QString(148, QChar(0xE9)) + ".jpg";
  // Each é takes two bytes, so 125 of them and ".jpg" make 254. One more would make 256, over the
  // 255 bytes that common file systems allow in a name.
  const QString shortName = QString(125, QChar(0xE9)) + ".jpg";
  ASSERT_EQ(longName.toUtf8().size(), 300);
  // The long name stands in two places: one file is selected itself, the other is found by walking
  // its folder. Both ways must shorten it alike.
  openWindow(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"Download/)" +
             longName.toUtf8() + R"(","size":1},{"path":"DCIM/Camera/)" + longName.toUtf8() + R"(","size":1}]})");
  const QString d = computer.path();
  // Only the shortened names exist here, so a scan that tested the phone's full name would find
  // nothing taken.
  makeFile(d, shortName);
  makeFile(d, "Camera/" + shortName);
  QStringList found = pathsOf(scan({phoneItem("/Download/" + longName), phoneItem("/DCIM/Camera")}));
  found.sort();
  EXPECT_EQ(found, QStringList({"/DCIM/Camera/" + longName + " -> " + d + "/Camera/" + shortName,
                                "/Download/" + longName + " -> " + d + "/" + shortName}));
}

TEST_F(ConflictScanTest, TestsTheLocalNamesTheCopyWrites) {
  const QString d = computer.path() + "/into";
  QDir().mkpath(d);
  // The folder above the destination exists, as does "." inside it: a raw
  // name would ask about them; the copy writes "_".
  Entry dots = phoneEntry("/Download/..");
  // The name is set by hand, so the result doesn't depend on what phoneEntry takes from such a
  // path.
  dots.name = "..";
  EXPECT_EQ(ConflictScan::fileTarget(dots, d), d + "/_");
  Entry dot = phoneEntry("/Download/.");
  dot.name = ".";
  Entry empty = phoneEntry("/Download/");
  // An empty name would point at the destination folder itself, which exists.
  empty.name = "";
  Entry nul = phoneEntry("/Download/a");
  nul.name = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
  EXPECT_EQ(ConflictScan::fileTarget(dot, d), d + "/_");
  EXPECT_EQ(ConflictScan::fileTarget(empty, d), d + "/_");
  EXPECT_EQ(ConflictScan::fileTarget(nul, d), d + "/a_b");

  // Walked below a folder named "..": every part goes through the rule.
  Entry folder = phoneEntry("/x/..", true);
  folder.name = "..";
  Entry walked = phoneEntry("/x/../../a.jpg");
  // Without the folder's own path "/x/..", the walked path leaves "../a.jpg". The folder's name
  // gives the first "_", the inner ".." the second.
  EXPECT_EQ(ConflictScan::walkedTarget(folder, walked, d), d + "/_/_/a.jpg");
  Entry deeper = phoneEntry("/x/../sub/./b.jpg");
  EXPECT_EQ(ConflictScan::walkedTarget(folder, deeper, d), d + "/_/sub/_/b.jpg");

  // Paths that do not lie below the selected folder are skipped.
  const Entry camera = phoneEntry("/DCIM/Camera", true);
  // "/DCIM/CameraRoll" begins with the same letters as "/DCIM/Camera" but is another folder, so
  // comparing text without the separator would let it in. An empty result means skipped.
  EXPECT_EQ(ConflictScan::walkedTarget(camera, phoneEntry("/DCIM/CameraRoll/a.jpg"), d), "");
  EXPECT_EQ(ConflictScan::walkedTarget(camera, phoneEntry("/Other/a.jpg"), d), "");
  // The folder's own path with a slash leaves no name below it, so there is no file to place.
  EXPECT_EQ(ConflictScan::walkedTarget(camera, phoneEntry("/DCIM/Camera/"), d), "");

  // Only what the copy would really overwrite becomes a question.
  makeFile(d, "_/_/a.jpg");
  // Of the three entries, the first has its target taken, the second lies outside the folder, and
  // the third would land on "_/_/missing.jpg", which doesn't exist.
  const auto questions = ConflictScan::folderQuestions(
      folder, {walked, phoneEntry("/Other/a.jpg"), phoneEntry("/x/../../missing.jpg")}, d);
  // An ASSERT, because the lines below read the first element.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].existing.toLocalFile(), d + "/_/_/a.jpg");
  EXPECT_EQ(questions[0].entry.path, walked.path);
  // With ".." resolved, the target would be "into", the folder made at the top of this test, and
  // would raise a question. Under the rule it is "Camera/_/into", where nothing stands.
  EXPECT_TRUE(ConflictScan::folderQuestions(camera, {phoneEntry("/DCIM/Camera/../into")}, computer.path()).empty());
}

} // namespace
} // namespace vantorell::testing
