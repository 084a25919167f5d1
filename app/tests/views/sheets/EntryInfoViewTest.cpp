// The item info: its rows for folders and files, sizes, dates, dimensions,
// folder and storage, what it follows of the open phone and the thumbnail
// cache, and a picture of it with a thumbnail.
#include "views/files/ListBrowserSupport.h"

#include "model/text/Formatting.h"
#include "views/design/Theme.h"
#include "views/sheets/EntryInfoView.h"
#include "views/sheets/SheetDialog.h"

#include <QLabel>

namespace vantorell::testing {
namespace {

// Each test builds an Entry, by hand or from the phone's listing, and reads the rows back by
// label. A row that isn't shown has no value at all, which differs from a row showing a dash.
class EntryInfoViewTest : public FileViewTest {
protected:
  // The view is built over *center and *thumbnails and must not outlive them.
  void dropViews() override { view.reset(); }

  void openPhone() { openAt(viewFixture({ViewFile("DCIM/a.jpg", true), ViewFile("DCIM/Camera/b.txt")}), "/DCIM"); }

  // The fixture holds one view at a time, so a pointer from an earlier call is dead after the next
  // one.
  EntryInfoView *show(const Entry &entry) {
    view = std::make_unique<EntryInfoView>(entry, *center, *thumbnails);
    return view.get();
  }

  // Dates and dimensions stay unset, so their rows are missing unless a test fills them in. The
  // name is what follows the last slash: /DCIM/Camera gives Camera.
  Entry item(const QString &path, bool folder = false, qint64 size = 0) const {
    Entry entry;
    entry.handle = 7;
    entry.storageId = firstStorage();
    entry.path = path;
    entry.name = path.section(QLatin1Char('/'), -1);
    entry.isFolder = folder;
    entry.size = size;
    entry.kind = folder ? QStringLiteral("folder") : QStringLiteral("image");
    return entry;
  }

  std::unique_ptr<EntryInfoView> view;
};

TEST_F(EntryInfoViewTest, AFolderHasNoSizeAndAFileShowsBothSizes) {
  openPhone();
  // A size is passed on purpose: a folder must not show it.
  EntryInfoView *folder = show(item("/DCIM/Camera", true, 4096));
  EXPECT_EQ(folder->width(), EntryInfoView::kWidth);
  // Dates the phone doesn't give have no row (no "Created —").
  EXPECT_EQ(folder->labels(), (QStringList{"Kind", "Where", "Storage"}));
  EXPECT_EQ(folder->value("Kind"), "Folder");
  EXPECT_EQ(folder->value("Storage"), "Internal storage");
  EXPECT_EQ(folder->symbol(), "folder.fill");
  EXPECT_EQ(folder->symbolColor(), SheetDialog::amber().resolve(folder));
  EXPECT_FALSE(folder->showsThumbnail());

  struct Case {
    qint64 size;
    QString shown;
  };
  // Below 1000 the short and the exact form read the same, and an empty file still has its Size
  // row.
  const std::vector<Case> cases = {
      {1'234'567, byteString(1'234'567) + " (1,234,567 bytes)"},
      {999, "999 bytes (999 bytes)"},
      {0, "0 bytes (0 bytes)"},
  };
  for (const Case &c : cases) {
    EntryInfoView *file = show(item("/DCIM/a.jpg", false, c.size));
    EXPECT_EQ(file->value("Size"), c.shown);
    // A photo's date taken shows once read, when the file says one.
    EXPECT_EQ(file->labels(), (QStringList{"Kind", "Size", "Where", "Storage"}));
  }
  // The view of the last case is still held by the fixture, so it is checked here after the loop.
  EXPECT_EQ(view->symbol(), "photo");
  EXPECT_EQ(view->symbolColor(), Theme::secondaryLabel(view.get()));
}

TEST_F(EntryInfoViewTest, KindDatesDimensionsAndWhere) {
  openPhone();
  Entry entry = item("/DCIM/Camera/IMG_1.jpg");
  entry.kind = QStringLiteral("sOME kind");
  entry.created = 1'720'000'000; // 3 Jul 2024, 09:46:40 UTC
  entry.width = 4000;
  entry.height = 3000;
  EntryInfoView *info = show(entry);
  // Each word gets a capital and the rest goes to lower case, whatever the entry's own spelling.
  EXPECT_EQ(info->value("Kind"), "Some Kind");
  EXPECT_TRUE(info->value("Created").value_or(QString()).startsWith("Jul 3, 2024"))
      << info->value("Created")->toStdString();
  // 9:46 is the UTC time, so this passes only where the view shows dates in UTC.
  EXPECT_TRUE(info->value("Created").value_or(QString()).contains("9:46"));
  EXPECT_EQ(info->value("Modified"), std::nullopt) << "not given, not shown";
  EXPECT_EQ(info->value("Dimensions"), "4000 × 3000");
  EXPECT_EQ(info->value("Where"), "/DCIM/Camera");
  EXPECT_EQ(info->nameLabel()->text(), "IMG_1.jpg");
  EXPECT_EQ(info->nameLabel()->textFormat(), Qt::PlainText);

  entry.height.reset();
  // One side alone is not enough for the row.
  EXPECT_EQ(show(entry)->value("Dimensions"), std::nullopt);

  struct Case {
    QString path;
    QString where;
  };
  // The last slash and what follows it are cut off. With nothing left, or no slash at all, the
  // place is the root, so IMG_1.jpg gives / and /DCIM/ gives /DCIM.
  for (const Case &c : std::vector<Case>{
           {"/DCIM/Camera/IMG_1.jpg", "/DCIM/Camera"}, {"/IMG_1.jpg", "/"}, {"IMG_1.jpg", "/"}, {"/DCIM/", "/DCIM"}})
    EXPECT_EQ(EntryInfoView::whereText(c.path), c.where) << c.path.toStdString();
}

TEST_F(EntryInfoViewTest, TheStorageFollowsTheOpenPhone) {
  openPhone();
  Entry elsewhere = item("/DCIM/a.jpg");
  // No storage of this phone has this id; the row stays and shows a dash.
  elsewhere.storageId = 0x00990001;
  EXPECT_EQ(show(elsewhere)->value("Storage"), "—");
  EntryInfoView *info = show(item("/DCIM/a.jpg"));
  EXPECT_EQ(info->value("Storage"), "Internal storage");
  // The view already on screen has to change by itself, without being built again.
  PhoneCenterAccess::setPhone(*center, nullptr);
  EXPECT_EQ(info->value("Storage"), "—");
}

TEST_F(EntryInfoViewTest, PictureWithAThumbnail) {
  openPhone();
  // The thumbnail is fetched from the phone, so this entry comes from its listing rather than from
  // item() with its made-up handle.
  const Entry photo = listed(QStringLiteral("a.jpg"));
  EntryInfoView *info = show(photo);
  EXPECT_FALSE(info->showsThumbnail());
  // It asks for nothing itself; a thumbnail that arrives shows.
  settleMedia();
  EXPECT_EQ(thumbnails->pendingCount(), 0u);
  EXPECT_FALSE(info->showsThumbnail());
  // The request comes from outside the view, which has to notice the arrival in the cache.
  thumbnails->request(photo);
  settleMedia();
  ASSERT_FALSE(thumbnails->image(photo).isNull());
  EXPECT_TRUE(info->showsThumbnail());

  // The view was never laid out in a window, so it takes its proper size before it is drawn.
  info->adjustSize();
  const QImage picture = info->grab().toImage();
  // Also shows that one point is one pixel here, which the position below depends on.
  EXPECT_EQ(picture.width(), EntryInfoView::kWidth);
  // The small red picture fills the middle of its 64-point square.
  const QColor middle = picture.pixelColor(16 + EntryInfoView::kPicture / 2, picture.height() > 0 ? 16 + 32 : 0);
  // The limits are loose, so small colour shifts from scaling or compression don't matter.
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.green(), 60);
  if (const QByteArray where = qgetenv("VANTORELL_SHEET_PICTURES"); !where.isEmpty())
    picture.save(QString::fromLocal8Bit(where) + "/entry-info.png");

  // Emptying the cache must bring the symbol back in the view that is already open.
  thumbnails->forgetAll();
  EXPECT_FALSE(info->showsThumbnail());
}

} // namespace
} // namespace vantorell::testing
