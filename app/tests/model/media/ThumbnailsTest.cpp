// The thumbnail cache over the simulated phone: which pictures are fetched,
// in which order and how often, what bad bytes give, the bound on the cache,
// answers that outlive their phone, and two photos of one name.

#include "MediaCacheSupport.h"

#include "model/media/Thumbnails.h"

#include <QBuffer>
#include <QSignalSpy>

namespace vantorell::testing {

// Writes two private settings of Thumbnails straight into the object. The probe lets a CallGate
// see each fetch, and the byte budget can be made small enough for a few pictures to fill it.
struct ThumbnailsAccess {
  static void setProbe(Thumbnails &thumbnails, std::function<void(std::string_view)> probe) {
    thumbnails.m_probe = std::move(probe);
  }
  // Only sets the limit and evicts nothing by itself, so set it before the pictures it is meant to
  // bound are stored.
  static void setByteBudget(Thumbnails &thumbnails, qint64 bytes) { thumbnails.m_byteBudget = bytes; }
};

} // namespace vantorell::testing

using namespace vantorell;
using namespace vantorell::testing;

namespace {

class ThumbnailsTest : public MediaCacheTest {
protected:
  // The probe goes in before a test opens a phone, so the call counts start from the first fetch.
  void SetUp() override { ThumbnailsAccess::setProbe(*thumbnails, calls.probe()); }
  // The gate opens first: a test that stopped early may have left a fetch held, and waiting for
  // the media pools would then not end. The cache goes before the base class tears down, because
  // it was built on the center.
  void TearDown() override {
    calls.release();
    settleMedia();
    thumbnails.reset();
    MediaCacheTest::TearDown();
  }

  // The ids named by imageChanged, in order.
  static std::vector<quint64> named(const QSignalSpy &spy) {
    // The signal comes both when a picture is stored and when one is evicted, so an id can appear
    // more than once.
    std::vector<quint64> ids;
    for (const QList<QVariant> &signal : spy)
      ids.push_back(signal.at(0).toULongLong());
    return ids;
  }
  // Lets the fetches run out, one after the other: each ends on the pool,
  // then its answer starts the next one on the main thread.
  void settleThumbnails() {
    // Each turn waits for the fetch on the pool and then delivers its posted answer, which starts
    // the next fetch, so 3001 requests need thousands of turns. Release held calls before coming
    // here, because waitForDone() has no time limit. The turn limit makes a chain that never runs
    // dry end in the failed expectation below instead of an endless loop.
    for (int turn = 0; turn < 100000 && (thumbnails->working() || thumbnails->pendingCount() > 0); ++turn) {
      PhoneIO::thumbnailsPool()->waitForDone();
      QCoreApplication::sendPostedEvents();
    }
    EXPECT_FALSE(thumbnails->working());
    settleMedia();
  }
  // Copies the ids, oldest stored first, so the result can be compared with a vector and does not
  // change with the cache.
  std::vector<quint64> order() const { return {thumbnails->order().begin(), thumbnails->order().end()}; }

  // Built while the fixture is constructed, before SetUp() runs, so the center must already exist
  // by then.
  std::unique_ptr<Thumbnails> thumbnails = std::make_unique<Thumbnails>(*center);
};

// PNG is lossless, so a decoded picture can be compared with the original in size and in pixels.
QByteArray thumbnailsPng(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// One bit per pixel keeps even 4000 x 3000 pixels at about 1.5 MB in memory, and the even fill
// compresses to a small PNG. The large pictures therefore test the limit on width and height, not
// the one on bytes.
QImage thumbnailsMono(int width, int height) {
  QImage image(width, height, QImage::Format_Mono);
  image.fill(0);
  return image;
}

} // namespace

TEST_F(ThumbnailsTest, PicturesAreFetchedOnceNewestRequestFirst) {
  const QString small = smallPicture();
  startReady(fixture({{"DCIM/A.png", small},
                      {"DCIM/B.png", small},
                      {"DCIM/C.png", small},
                      {"DCIM/notes.txt"},
                      {"DCIM/song.mp3"},
                      {"DCIM/Sub/D.png", small}}));
  // The map is not const because the tests look names up with operator[], which adds an empty
  // Entry for an unknown name. A name that does not match the fixture would not fail here.
  std::map<QString, Entry> dcim = listed("/DCIM");
  const quint64 a = dcim["A.png"].id(), b = dcim["B.png"].id(), c = dcim["C.png"].id();
  QSignalSpy changed(thumbnails.get(), &Thumbnails::imageChanged);

  // The first request starts at once; the later ones wait, the newest first.
  for (const char *name : {"A.png", "B.png", "C.png", "A.png", "notes.txt", "song.mp3", "Sub"})
    thumbnails->request(dcim[name]);
  // No race with the pool: the answer to A is handled on this thread, and no events are delivered
  // before settleThumbnails().
  EXPECT_TRUE(thumbnails->working());
  EXPECT_EQ(thumbnails->pendingCount(), 2u) << "the same photo twice, a text, a sound and a folder add nothing";
  settleThumbnails();

  // A was under way when B and C were queued. C is the newer of the two and goes first, which
  // gives a, c, b.
  EXPECT_EQ(named(changed), (std::vector<quint64>{a, c, b}));
  EXPECT_EQ(order(), (std::vector<quint64>{a, c, b}));
  EXPECT_EQ(thumbnails->image(dcim["A.png"]).size(), QSize(4, 3));
  for (const char *path : {"/DCIM/A.png", "/DCIM/B.png", "/DCIM/C.png"})
    EXPECT_EQ(calls.count(path), 1) << path;
  for (const char *path : {"/DCIM/notes.txt", "/DCIM/song.mp3", "/DCIM/Sub"})
    EXPECT_EQ(calls.count(path), 0) << path;
  EXPECT_FALSE(thumbnails->working());

  thumbnails->request(dcim["A.png"]);
  settleThumbnails();
  EXPECT_EQ(calls.count("/DCIM/A.png"), 1) << "a stored picture is not fetched again";

  // Forgetting empties the cache; the photo is then fetched again.
  QSignalSpy cleared(thumbnails.get(), &Thumbnails::imagesCleared);
  thumbnails->forgetAll();
  EXPECT_EQ(cleared.size(), 1);
  EXPECT_TRUE(thumbnails->image(a).isNull());
  EXPECT_TRUE(thumbnails->order().empty());
  // Forgetting must also clear the note that A was already fetched, or this request would be
  // ignored like the one before it.
  thumbnails->request(dcim["A.png"]);
  settleThumbnails();
  EXPECT_EQ(calls.count("/DCIM/A.png"), 2);
  EXPECT_FALSE(thumbnails->image(a).isNull());
}

TEST_F(ThumbnailsTest, WithNoPhoneOpenARequestIsNotRecorded) {
  startReady(fixture({{"DCIM/A.png", smallPicture()}}));
  const Entry photo = listed("/DCIM")["A.png"];
  center->disconnect();
  ASSERT_FALSE(center->phone());

  thumbnails->request(photo);
  EXPECT_FALSE(thumbnails->working());
  EXPECT_EQ(thumbnails->pendingCount(), 0u);

  center->connectAgain();
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  thumbnails->request(listed("/DCIM")["A.png"]);
  settleThumbnails();
  EXPECT_EQ(calls.count("/DCIM/A.png"), 1);
  // The Entry was listed before the disconnect. It still finds the picture because the simulated
  // phone gives the unchanged file the same id in the next session.
  EXPECT_FALSE(thumbnails->image(photo).isNull());
}

TEST_F(ThumbnailsTest, BytesThatAreNoSmallPictureGiveNone) {
  const QImage small = QImage(QSize(4, 3), QImage::Format_RGB32);
  const QByteArray png = thumbnailsPng(small);
  const QByteArray largest = thumbnailsPng(thumbnailsMono(2048, 2048));
  const QByteArray tooLarge = thumbnailsPng(thumbnailsMono(2049, 2048));
  QByteArray padded = png;
  // Brings the total to kMaxBytes + 1: a 100-byte PNG gets kMaxBytes - 99 zeros. The picture at
  // the front stays whole, so only the length can be the reason to refuse it.
  padded.append(Thumbnails::kMaxBytes - png.size() + 1, '\0');
  // The limit on each side is 2048 pixels inclusive, so 2049 x 2048 is refused. The huge case
  // claims 30000 x 30000 pixels, about 2.7 GB at three bytes each, but brings only 64 bytes of
  // them.
  const struct {
    const char *what;
    QByteArray bytes;
    QSize size; // invalid: no picture
  } cases[] = {
      {"a small picture", png, QSize(4, 3)},
      {"the largest picture", largest, QSize(2048, 2048)},
      {"one column more", tooLarge, QSize()},
      {"nothing", QByteArray(), QSize()},
      {"no picture at all", QByteArray("\xFF\xD8\xFF\xE0IMG.jpg\xFF\xD9"), QSize()},
      {"a picture cut short", png.left(png.size() / 2), QSize()},
      {"a picture claiming to be huge", QByteArray("P6\n30000 30000\n255\n") + QByteArray(64, 'x'), QSize()},
      {"more bytes than a thumbnail has", padded, QSize()},
  };
  for (const auto &c : cases) {
    const QImage image = Thumbnails::decode(c.bytes);
    // A null QImage reports a size of 0 x 0, while QSize() is -1 x -1, so a null image is mapped
    // to QSize() before the comparison.
    EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.size) << c.what;
  }

  // From the phone: a read that fails, a thumbnail that does not decode and
  // one too large give no picture, and are not asked for again.
  startReady(fixture({{"DCIM/gone.png", smallPicture()},
                      {"DCIM/made.jpg"},
                      {"DCIM/big.png", picture(QStringLiteral("big.png"), thumbnailsMono(4000, 3000))}}));
  // Listed before gone.png is removed, so the map keeps an Entry whose read then fails. The file
  // made.jpg has no picture source and holds only sample bytes.
  std::map<QString, Entry> dcim = listed("/DCIM");
  mock(R"({"cmd":"remove_file","path":"DCIM/gone.png"})");
  // The first round must settle before the second asks, so that the second meets a remembered
  // failure and not a request still waiting. The counts of 1 below show that it made no call.
  for (int round = 0; round < 2; ++round) {
    for (const char *name : {"gone.png", "made.jpg", "big.png"})
      thumbnails->request(dcim[name]);
    settleThumbnails();
  }
  for (const char *name : {"gone.png", "made.jpg", "big.png"}) {
    EXPECT_EQ(calls.count(("/DCIM/" + QString::fromUtf8(name)).toStdString()), 1) << name;
    EXPECT_TRUE(thumbnails->image(dcim[name]).isNull()) << name;
  }
  EXPECT_TRUE(thumbnails->order().empty());
}

TEST_F(ThumbnailsTest, PicturesAreScaledToTheLargestTileAndHeldToAByteBudget) {
  const QImage wide(1600, 1200, QImage::Format_RGB32);
  const QImage small(100, 50, QImage::Format_RGB32);
  // The longer side is brought down to the bound and the shape is kept: 1600 x 1200 at 400 is
  // divided by four, giving 400 x 300. Smaller pictures are not enlarged, and a side of 0 means no
  // bound.
  const struct {
    const char *what;
    QImage image;
    int side;
    QSize size;
  } cases[] = {
      {"wider than the tile", wide, 400, QSize(400, 300)},
      {"taller than the tile", wide.transformed(QTransform().rotate(90)), 400, QSize(300, 400)},
      {"smaller than the tile", small, 400, QSize(100, 50)},
      {"no bound", wide, 0, QSize(1600, 1200)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Thumbnails::decode(thumbnailsPng(c.image), c.side).size(), c.size) << c.what;
  EXPECT_GE(Thumbnails::largestSide(), 200);

  // From the phone: stored scaled, and the oldest go once the pixels pass
  // the budget.
  QImage big(1000, 1000, QImage::Format_RGB32);
  big.fill(Qt::blue);
  const QString picturePath = picture(QStringLiteral("square.png"), big);
  std::vector<PhoneFile> files;
  for (int n = 0; n < 5; ++n)
    files.push_back({QStringLiteral("DCIM/Square/s%1.png").arg(n), picturePath});
  startReady(fixture(files));
  std::map<QString, Entry> squares = listed("/DCIM/Square");
  // The source is 1000 x 1000, so the stored size of side x side expected below holds only while
  // largestSide() is at most 1000.
  const int side = Thumbnails::largestSide();
  // Four bytes per pixel, computed in 64 bits. With a side of 400, one picture takes 640000 bytes
  // and the budget for three is 1920000.
  const qint64 one = qint64{side} * side * 4;
  ThumbnailsAccess::setByteBudget(*thumbnails, 3 * one);
  std::vector<quint64> asked;
  // Settling after each request makes the order of storing equal the order of asking. Asked all at
  // once, s0 would be followed by s4, s3, s2 and s1.
  for (const auto &[name, entry] : squares) {
    thumbnails->request(entry);
    settleThumbnails();
    asked.push_back(entry.id());
  }
  EXPECT_EQ(thumbnails->image(asked.back()).size(), QSize(side, side));
  // The fourth and fifth pictures each push out one, s0 and then s1. A total equal to the budget
  // is allowed, so three pictures stay.
  EXPECT_EQ(order(), std::vector<quint64>(asked.end() - 3, asked.end()));
  EXPECT_EQ(thumbnails->bytes(), 3 * one);
  EXPECT_TRUE(thumbnails->image(asked.front()).isNull());
  thumbnails->forgetAll();
  EXPECT_EQ(thumbnails->bytes(), 0);
}

TEST_F(ThumbnailsTest, The3001stPictureDropsThe500Oldest) {
  const QString small = smallPicture();
  std::vector<PhoneFile> files;
  // Runs to kMaxPictures inclusive, from p0000.png to p3000.png, one more than the cache may hold.
  // The padded numbers make the order by name in the map the order by number.
  for (int n = 0; n <= Thumbnails::kMaxPictures; ++n)
    files.push_back({QStringLiteral("DCIM/Many/p%1.png").arg(n, 4, 10, QChar(u'0')), small});
  startReady(fixture(files));
  std::map<QString, Entry> many = listed("/DCIM/Many");
  ASSERT_EQ(many.size(), 3001u);
  QSignalSpy changed(thumbnails.get(), &Thumbnails::imageChanged);
  for (const auto &[name, entry] : many)
    thumbnails->request(entry);
  settleThumbnails();

  // 3001 stores, then the 500 oldest go.
  const std::vector<quint64> signalled = named(changed);
  ASSERT_EQ(signalled.size(), 3001u + 500u);
  // The order of storing is read from the signals because it is not the order of the names. p0000
  // starts at once and the rest follow newest first, p3000 down to p0001, so the 500 oldest are
  // p0000 and p3000 down to p2502.
  const std::vector<quint64> stored(signalled.begin(), signalled.begin() + 3001);
  const std::vector<quint64> evicted(stored.begin(), stored.begin() + 500);
  // The evictions are signalled after the last store, oldest first, so views can drop what they
  // show.
  EXPECT_EQ(std::vector<quint64>(signalled.begin() + 3001, signalled.end()), evicted);
  EXPECT_EQ(order(), std::vector<quint64>(stored.begin() + 500, stored.end()));
  EXPECT_EQ(order().size(), 2501u);
  for (quint64 id : evicted)
    ASSERT_TRUE(thumbnails->image(id).isNull());
  EXPECT_FALSE(thumbnails->image(stored.back()).isNull());

  // An evicted picture is fetched again when asked for.
  const auto first =
      std::find_if(many.begin(), many.end(), [&](const auto &item) { return item.second.id() == evicted[0]; });
  ASSERT_NE(first, many.end());
  thumbnails->request(first->second);
  settleThumbnails();
  EXPECT_EQ(calls.count(first->second.path.toStdString()), 2);
  // One more than the 2501 left, well under the bound, so nothing else is evicted. The picture
  // counts as the newest again, although it was once the oldest.
  EXPECT_EQ(thumbnails->order().size(), 2502u);
  EXPECT_EQ(thumbnails->order().back(), evicted[0]);
}

TEST_F(ThumbnailsTest, AFetchEndingAfterForgetAllKeepsItsIdInTheOrderOnce) {
  startReady(fixture({{"DCIM/A.png", smallPicture()}}));
  const Entry photo = listed("/DCIM")["A.png"];
  calls.hold("/DCIM/A.png");
  thumbnails->request(photo);
  // Waits until the fetch is really inside the held call, so that forgetAll() comes while it is
  // under way.
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));

  thumbnails->forgetAll();
  thumbnails->request(photo);
  // The forgotten fetch still occupies the single running place, so the new request for the same
  // photo has to wait. Two fetches of one id then end one after the other, and the id must not be
  // listed twice.
  EXPECT_EQ(thumbnails->pendingCount(), 1u);
  calls.release();
  settleThumbnails();

  EXPECT_EQ(calls.count("/DCIM/A.png"), 2);
  EXPECT_EQ(order(), std::vector<quint64>{photo.id()});
  EXPECT_FALSE(thumbnails->image(photo).isNull());
}

TEST_F(ThumbnailsTest, AnswersForAPhoneNoLongerOpenAreDropped) {
  const QString small = smallPicture();
  startReady(fixture({{"DCIM/A.png", small}, {"DCIM/B.png", small}}));
  std::map<QString, Entry> dcim = listed("/DCIM");
  thumbnails->request(dcim["B.png"]);
  settleThumbnails();
  ASSERT_FALSE(thumbnails->image(dcim["B.png"]).isNull());

  calls.hold("/DCIM/A.png");
  // B is already stored, and without this its second request would be ignored instead of waiting
  // behind A.
  thumbnails->forgetAll();
  thumbnails->request(dcim["A.png"]);
  thumbnails->request(dcim["B.png"]);
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));

  // The same phone on a new session: its ids may name other files now.
  QSignalSpy cleared(thumbnails.get(), &Thumbnails::imagesCleared);
  // An ASSERT inside reopen() only leaves reopen(), so the macro is needed to stop this test as
  // well.
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_GE(cleared.size(), 1);
  EXPECT_EQ(thumbnails->pendingCount(), 0u);
  // Released only once the new session is open, so the answer to A surely arrives after the change
  // of phone.
  calls.release();
  settleThumbnails();
  EXPECT_TRUE(thumbnails->image(dcim["A.png"]).isNull()) << "the answer came from the phone that was closed";
  EXPECT_TRUE(thumbnails->order().empty());
  // The one call is the fetch that stored B at the start of the test.
  EXPECT_EQ(calls.count("/DCIM/B.png"), 1) << "the waiting request of the closed phone never ran";

  std::map<QString, Entry> again = listed("/DCIM");
  thumbnails->request(again["A.png"]);
  settleThumbnails();
  EXPECT_EQ(calls.count("/DCIM/A.png"), 2);
  EXPECT_FALSE(thumbnails->image(again["A.png"]).isNull());
}

// A folder may hold two photos of one name: each is fetched as itself, by its
// handle, and keeps its own picture.
TEST_F(ThumbnailsTest, TwoPhotosOfOneNameEachGetTheirOwnPicture) {
  QImage red(4, 3, QImage::Format_RGB32), blue(40, 30, QImage::Format_RGB32);
  red.fill(Qt::red);
  blue.fill(Qt::blue);
  const QString redFile = picture(QStringLiteral("red.png"), red), blueFile = picture(QStringLiteral("blue.png"), blue);
  // The file size is what tells the two photos apart further down, so the fixture is of no use if
  // both PNG files have the same length.
  ASSERT_NE(QFileInfo(redFile).size(), QFileInfo(blueFile).size());
  startReady(fixture({{"DCIM/Twins/shot.png", redFile}, {"DCIM/Twins/shot.png", blueFile}}));
  const std::vector<Entry> shots = listedAll(QStringLiteral("/DCIM/Twins"));
  ASSERT_EQ(shots.size(), 2u);
  ASSERT_NE(shots[0].id(), shots[1].id());
  // Asked in either order, the second asked is not served the first's picture.
  for (int round = 0; round < 2; ++round) {
    // Empties the cache so that the second round fetches both photos again, this time in the
    // opposite order.
    thumbnails->forgetAll();
    thumbnails->request(shots[round]);
    thumbnails->request(shots[1 - round]);
    settleThumbnails();
    for (const Entry &shot : shots) {
      // Told apart by their sizes in bytes, which the listing gives.
      const QImage &expected = shot.size == QFileInfo(redFile).size() ? red : blue;
      const QImage image = thumbnails->image(shot);
      ASSERT_FALSE(image.isNull()) << round;
      EXPECT_EQ(image.size(), expected.size()) << round << " " << shot.handle;
      EXPECT_EQ(image.pixelColor(0, 0), expected.pixelColor(0, 0)) << round << " " << shot.handle;
    }
  }
  // Two photos in two rounds. The gate counts by path, so both photos fall under one key.
  EXPECT_EQ(calls.count("/DCIM/Twins/shot.png"), 4);
}

// Rounding to the nearest second, halves up, comes before the choice of format: 3599499 ms is
// 59:59, but 3599500 ms rounds to 3600 seconds and shows as 1:00:00. Negative lengths show as
// 0:00.
TEST(DurationTextTest, MinutesBelowAnHourHoursFromOne) {
  const struct {
    std::int64_t ms;
    const char *text;
  } cases[] = {
      {0, "0:00"},          {499, "0:00"},          {500, "0:01"},      {12400, "0:12"},      {12500, "0:13"},
      {59500, "1:00"},      {245000, "4:05"},       {3599499, "59:59"}, {3599500, "1:00:00"}, {3600000, "1:00:00"},
      {3723000, "1:02:03"}, {36000000, "10:00:00"}, {-5000, "0:00"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(durationText(c.ms), QString::fromUtf8(c.text)) << c.ms;
}

// The views withdraw what they asked for tiles that scrolled away: a request
// not yet started is dropped and never fetched, one under way still ends,
// and a withdrawn photo asked for again is fetched then.
TEST_F(ThumbnailsTest, AWithdrawnRequestIsNotFetched) {
  const QString small = smallPicture();
  startReady(fixture({{"DCIM/A.png", small}, {"DCIM/B.png", small}, {"DCIM/C.png", small}, {"DCIM/D.png", small}}));
  std::map<QString, Entry> dcim = listed("/DCIM");
  // Serves only as the identity of an asker, so a plain QObject is enough.
  const QObject view;
  calls.hold("/DCIM/A.png");
  for (const char *name : {"A.png", "B.png", "C.png", "D.png"})
    thumbnails->request(dcim[name], &view);
  ASSERT_TRUE(thumbnails->working());
  ASSERT_EQ(thumbnails->pendingCount(), 3u);

  // A is named too but is already being fetched, so only B and D leave the queue and C remains.
  thumbnails->withdraw({dcim["A.png"].id(), dcim["B.png"].id(), dcim["D.png"].id()}, &view);
  EXPECT_EQ(thumbnails->pendingCount(), 1u) << "the fetch under way is not a pending request";
  calls.release();
  settleThumbnails();
  EXPECT_EQ(calls.count("/DCIM/A.png"), 1);
  EXPECT_EQ(calls.count("/DCIM/C.png"), 1);
  for (const char *path : {"/DCIM/B.png", "/DCIM/D.png"})
    EXPECT_EQ(calls.count(path), 0) << path;
  EXPECT_FALSE(thumbnails->image(dcim["A.png"]).isNull());
  EXPECT_TRUE(thumbnails->image(dcim["B.png"]).isNull());

  // Withdrawing must leave no mark that B was dealt with, or this request would be ignored.
  thumbnails->request(dcim["B.png"]);
  settleThumbnails();
  EXPECT_EQ(calls.count("/DCIM/B.png"), 1);
  EXPECT_FALSE(thumbnails->image(dcim["B.png"]).isNull());
}

// The cache is shared by every window: a request goes only when every view
// that asked for it has withdrawn it.
TEST_F(ThumbnailsTest, ARequestStaysWhileAnotherAskerWantsIt) {
  const QString small = smallPicture();
  startReady(fixture({{"DCIM/A.png", small}, {"DCIM/B.png", small}, {"DCIM/C.png", small}}));
  std::map<QString, Entry> dcim = listed("/DCIM");
  const QObject first;
  const QObject second;
  // Holding A keeps B and C in the queue while their askers come and go.
  calls.hold("/DCIM/A.png");
  thumbnails->request(dcim["A.png"], &first);
  for (const QObject *asker : {&first, &second})
    for (const char *name : {"B.png", "C.png"})
      thumbnails->request(dcim[name], asker);
  ASSERT_EQ(thumbnails->pendingCount(), 2u) << "one request per picture, however many ask";

  thumbnails->withdraw({dcim["B.png"].id(), dcim["C.png"].id()}, &first);
  EXPECT_EQ(thumbnails->pendingCount(), 2u) << "the second asker still wants both";
  thumbnails->withdraw({dcim["C.png"].id()}, &second);
  EXPECT_EQ(thumbnails->pendingCount(), 1u);
  // The first asker has already given up B. If withdrawals were merely counted, this one would use
  // up the second asker's claim and drop the request.
  thumbnails->withdraw({dcim["B.png"].id()}, &first);
  EXPECT_EQ(thumbnails->pendingCount(), 1u) << "a second withdrawal by one asker counts once";

  calls.release();
  settleThumbnails();
  EXPECT_FALSE(thumbnails->image(dcim["B.png"]).isNull());
  EXPECT_TRUE(thumbnails->image(dcim["C.png"]).isNull());
  EXPECT_EQ(calls.count("/DCIM/C.png"), 0);
}
