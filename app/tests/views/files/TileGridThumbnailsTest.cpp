// The icon view asks for the pictures of the tiles it shows; what it asked
// for tiles that scrolled out of sight before their turn is withdrawn, so
// a fast scroll through a big folder fetches only what stays in view. The
// tiles draw the pictures as the thumbnails' worker scaled them for their size.

#include "views/files/ListBrowserSupport.h"

#include "task/PhoneIO.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/TileDelegate.h"

#include <QApplication>
#include <QScrollBar>
#include <QSemaphore>

#include <tuple>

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

namespace {

// The pure red pixels on the line through the middle of a tile's box: the
// width the picture shows at.
int redAcross(const QImage &shot, const QRect &box) {
  int red = 0;
  for (int x = box.left(); x <= box.right(); ++x)
    if (shot.pixelColor(x, box.center().y()) == QColor(Qt::red))
      ++red;
  return red;
}

} // namespace

// A tile draws its picture as the thumbnails' worker scaled it for the
// tile's size on the screen, made with the fetch. When the tiles change size
// the worker is asked for the new size; until it answers, the tile shows the
// thumbnail at that new size (never the old picture, never an empty tile),
// then the picture made for it.
TEST_F(TileGridThumbnailsTest, TilesGetPicturesScaledForTheirSizeByTheWorker) {
  // The picture box, inset 6 on each side, in device pixels.
  for (const auto &[tile, ratio, side] :
       std::vector<std::tuple<qreal, qreal, int>>{{112, 1, 100}, {112, 2, 200}, {80, 1.5, 102}}) {
    const Thumbnails::Fit fit = TileDelegate::pictureFit(tile, ratio);
    EXPECT_EQ(fit.pixels, QSize(side, side)) << tile << " at " << ratio;
    EXPECT_EQ(fit.ratio, ratio);
  }

  openAt(viewFixture({{"Pics/a.png", true}, {"Pics/b.png", true}, {"Pics/c.png", true}}), QStringLiteral("/Pics"));
  view = std::make_unique<IconBrowser>(model.get());
  view->setCaches(*thumbnails, *facts);
  view->resize(800, 300);
  view->show();
  QApplication::processEvents();
  ASSERT_EQ(view->rows()->rowCount(), 3);
  const qreal ratio = view->devicePixelRatioF();
  // The fixture's pictures are 4 by 3.
  const auto expected = [&](qreal tile) {
    const int side = qRound((tile - 12) * ratio);
    return QSize(4, 3).scaled(side, side, Qt::KeepAspectRatio);
  };
  const auto allMadeFor = [&](qreal tile) {
    for (int row = 0; row < 3; ++row) {
      const QImage picture = view->look(view->rows()->index(row)).picture;
      if (picture.size() != expected(tile) || picture.devicePixelRatio() != ratio)
        return false;
    }
    return true;
  };
  const qreal first = view->tileSize();
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return allMadeFor(first); }));

  // The worker is held while the tiles grow.
  QSemaphore gate;
  struct Opens {
    QSemaphore &gate;
    ~Opens() { gate.release(); }
  } opens{gate};
  PhoneIO::thumbnailsPool()->start([&gate] { gate.acquire(); });
  const qreal grown = first + 48;
  model->setTileSize(grown);
  QApplication::processEvents();
  ASSERT_EQ(view->tileSize(), grown);
  ASSERT_NE(expected(grown), expected(first));
  const QImage waiting = view->viewport()->grab().toImage();
  for (int row = 0; row < 3; ++row) {
    const QModelIndex index = view->rows()->index(row);
    EXPECT_TRUE(view->look(index).picture.isNull()) << "made on the main thread";
    EXPECT_NEAR(redAcross(waiting, view->boxRect(index)), expected(grown).width() / ratio, 1) << row;
  }

  gate.release();
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return allMadeFor(grown); }));
  const QImage made = view->viewport()->grab().toImage();
  for (int row = 0; row < 3; ++row)
    EXPECT_NEAR(redAcross(made, view->boxRect(view->rows()->index(row))), expected(grown).width() / ratio, 1) << row;
}
