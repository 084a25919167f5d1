// The icon view asks for the pictures of the tiles it shows; what it asked
// for tiles that scrolled out of sight before their turn is withdrawn, so
// a fast scroll through a big folder fetches only what stays in view.

#include "views/files/ListBrowserSupport.h"

#include "task/PhoneIO.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"

#include <QApplication>
#include <QScrollBar>
#include <QSemaphore>

using namespace vantorell;

namespace {

class TileGridThumbnailsTest : public vantorell::testing::FileViewTest {
protected:
  void dropViews() override {
    view.reset();
    other.reset();
  }

  // The ids of the photos whose tiles meet the viewport.
  std::vector<quint64> shownIds() const {
    std::vector<quint64> ids;
    const QRect port = view->viewport()->rect();
    for (int row = 0; row < view->rows()->rowCount(); ++row)
      if (view->visualRect(view->rows()->index(row)).intersects(port))
        ids.push_back(view->rows()->entry(row).id());
    return ids;
  }

  std::unique_ptr<IconBrowser> view;
  std::unique_ptr<IconBrowser> other; // a second window's view of the same folder
};

TEST_F(TileGridThumbnailsTest, PicturesAskedForTilesScrolledAwayAreNotFetched) {
  std::vector<QByteArray> paths;
  for (int k = 0; k < 150; ++k)
    paths.push_back(QStringLiteral("Pics/P%1.png").arg(k, 3, 10, QLatin1Char('0')).toUtf8());
  std::vector<ViewFile> files;
  for (const QByteArray &path : paths)
    files.emplace_back(path.constData(), true);
  openAt(viewFixture(files), QStringLiteral("/Pics"));

  // The pictures' pool is kept busy while the view paints and scrolls: the
  // first picture asked for starts (and waits), the others queue.
  QSemaphore gate;
  struct Opens {
    QSemaphore &gate;
    ~Opens() { gate.release(); } // also when a check below fails
  } opens{gate};
  PhoneIO::thumbnailsPool()->start([&gate] { gate.acquire(); });
  view = std::make_unique<IconBrowser>(model.get());
  view->setCaches(*thumbnails, *facts);
  view->resize(800, 300);
  view->show();
  QApplication::processEvents();
  const std::vector<quint64> top = shownIds();
  ASSERT_FALSE(top.empty());
  ASSERT_GT(thumbnails->pendingCount(), 0u);

  QScrollBar *bar = view->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  const std::vector<quint64> bottom = shownIds();
  ASSERT_FALSE(bottom.empty());
  EXPECT_LE(thumbnails->pendingCount(), bottom.size()) << "only the tiles in view wait for their picture";

  gate.release();
  for (int turn = 0; turn < 1000 && (thumbnails->working() || thumbnails->pendingCount() > 0); ++turn) {
    PhoneIO::thumbnailsPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
  }
  settleMedia();
  int topPictures = 0;
  for (quint64 id : top)
    if (std::find(bottom.begin(), bottom.end(), id) == bottom.end() && !thumbnails->image(id).isNull())
      ++topPictures;
  EXPECT_LE(topPictures, 1) << "only the fetch that had started when the view scrolled away";
  for (quint64 id : bottom)
    EXPECT_FALSE(thumbnails->image(id).isNull()) << id;
}

// Two windows on one folder share the cache: one scrolling away withdraws
// only what it asked for, and the tiles the other still shows get their
// pictures.
TEST_F(TileGridThumbnailsTest, AViewScrollingAwayLeavesTheOtherViewsPictures) {
  std::vector<QByteArray> paths;
  for (int k = 0; k < 150; ++k)
    paths.push_back(QStringLiteral("Pics/P%1.png").arg(k, 3, 10, QLatin1Char('0')).toUtf8());
  std::vector<ViewFile> files;
  for (const QByteArray &path : paths)
    files.emplace_back(path.constData(), true);
  openAt(viewFixture(files), QStringLiteral("/Pics"));

  QSemaphore gate;
  struct Opens {
    QSemaphore &gate;
    ~Opens() { gate.release(); }
  } opens{gate};
  PhoneIO::thumbnailsPool()->start([&gate] { gate.acquire(); });
  for (std::unique_ptr<IconBrowser> *made : {&view, &other}) {
    *made = std::make_unique<IconBrowser>(model.get());
    (*made)->setCaches(*thumbnails, *facts);
    (*made)->resize(800, 300);
    (*made)->show();
  }
  QApplication::processEvents();
  const std::vector<quint64> top = shownIds();
  ASSERT_FALSE(top.empty());

  QScrollBar *bar = view->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  ASSERT_EQ(other->verticalScrollBar()->value(), 0);

  gate.release();
  for (int turn = 0; turn < 1000 && (thumbnails->working() || thumbnails->pendingCount() > 0); ++turn) {
    PhoneIO::thumbnailsPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
  }
  settleMedia();
  for (quint64 id : top)
    EXPECT_FALSE(thumbnails->image(id).isNull()) << "the other window still shows " << id;
}

} // namespace
