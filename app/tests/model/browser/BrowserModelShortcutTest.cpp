// Shortcut listings over the storages of the phone, and the new-photo marks.

#include "BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/private/ShortcutWalk.h"

#include <QFile>

using namespace vantorell;
using vantorell::testing::BrowserModelTest;
using vantorell::testing::waitUntil;

namespace {

const QStringList kShortcutFiles{"DCIM/Camera/a.jpg",      "sd:DCIM/Camera/b.jpg",   "DCIM/.nomedia",
                                 "DCIM/song.mp3",          "Movies/clip.mp4",        "Pictures/Screenshots/s.png",
                                 "DCIM/Screenshots/t.png", "Download/sub/inner.txt", "Download/file.jpg",
                                 "Documents/notes.txt",    "Music/tune.mp3"};

} // namespace

TEST_F(BrowserModelTest, ShortcutsGatherTheirFoldersOnEveryStorage) {
  openWindow(fixtureWith(kShortcutFiles, true));
  ASSERT_EQ(center->phone()->storages.size(), 2u);
  Prefs::setShowHidden(true); // ".nomedia" stays out all the same
  const struct {
    Shortcut shortcut;
    QStringList names;
  } cases[] = {
      {Shortcut::photos, {"a.jpg", "b.jpg", "clip.mp4", "s.png", "t.png"}},
      {Shortcut::screenshots, {"s.png", "t.png"}},
      {Shortcut::downloads, {"sub", "file.jpg"}},
      {Shortcut::documents, {"notes.txt"}},
  };
  for (const auto &c : cases) {
    model->go(Location::shortcut(c.shortcut));
    settle();
    EXPECT_EQ(namesOf(EntryOrder::sorted((*model->rows().items()), SortKey::name, true)), c.names)
        << rawValue(c.shortcut).toStdString();
    EXPECT_FALSE(model->listing().loading());
  }
  EXPECT_EQ(calls.count("shortcut"), 4);
}

TEST_F(BrowserModelTest, AShortcutWalkStopsAfterFourHundredListingsPerRoot) {
  QStringList files;
  for (int i = 0; i < 401; ++i)
    files << QStringLiteral("DCIM/f%1/a.jpg").arg(i, 3, 10, QLatin1Char('0'));
  files << "Pictures/p.jpg";
  openWindow(fixtureWith(files));
  const std::shared_ptr<ConnectedPhone> phone = center->phone();
  const std::vector<Entry> found = ShortcutWalk::list(*phone->device, phone->storages, Shortcut::photos);
  // "/DCIM" itself and 399 of its folders are read; the next root is walked
  // all the same.
  EXPECT_EQ(found.size(), 400u);
  EXPECT_EQ(found.back().name, "p.jpg");
  EXPECT_EQ(found.front().path, "/DCIM/f400/a.jpg") << "depth first, the last folder listed first";

  // A phone without any of the roots gives an empty listing.
  EXPECT_TRUE(ShortcutWalk::list(*phone->device, phone->storages, Shortcut::documents).empty());
}

TEST_F(BrowserModelTest, NewPhotosAreMarkedOnlyInThePhotosShortcut) {
  openWindow(); // three photos and videos, none imported
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  EXPECT_EQ((*model->rows().items()).size(), 3u);
  EXPECT_EQ(model->newPhotos().newKeys().size(), 3);
  EXPECT_TRUE(
      model->newPhotos().newKeys().contains(QStringLiteral("%1:/DCIM/Camera/IMG_0001.jpg").arg(firstStorage())));
  EXPECT_EQ(center->newCount(), 3);
  for (const Entry &entry : (*model->rows().items()))
    EXPECT_TRUE(model->newPhotos().isNew(entry)) << entry.path.toStdString();
  EXPECT_EQ(model->countLine(), QString::fromUtf8("3 photos and videos \u00b7 3 new"));
  model->arrangement().setPhotoFilter(EntryArrangement::PhotoFilter::new_);
  EXPECT_EQ(model->rows().entries().size(), 3u);

  model->go(folder("/DCIM/Camera"));
  settle();
  ASSERT_EQ((*model->rows().items()).size(), 1u);
  EXPECT_FALSE(model->newPhotos().isNew((*model->rows().items()).front())) << "no marks outside the photos shortcut";
  EXPECT_EQ(model->newPhotos().newKeys().size(), 3) << "kept when leaving";

  // Marks read for a place the window has left never land.
  calls.hold("pending");
  calls.fail("pending", PhoneError(5, "disconnected", "The phone was disconnected"));
  model->goBack();
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  model->go(folder("/"));
  ASSERT_TRUE(waitUntil([&] { return !model->listing().loading(); }));
  calls.release();
  settle();
  EXPECT_EQ(model->newPhotos().newKeys().size(), 3);
  EXPECT_EQ(center->newCount(), 3);

  // A failed query clears the marks, and leaves the count unknown: not 0,
  // which would claim that everything is imported. The phone's failure is
  // not the import history's.
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  EXPECT_TRUE(model->newPhotos().newKeys().isEmpty());
  EXPECT_EQ(center->newCount(), std::nullopt);
  EXPECT_EQ(center->historyProblem(), std::nullopt);
  EXPECT_EQ(model->listing().readError(), std::nullopt);
  EXPECT_EQ(model->countLine(), "3 photos and videos");
}
