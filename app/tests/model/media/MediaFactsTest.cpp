// The media facts over the simulated phone: each question once per phone,
// what each kind of entry is asked, a change of phone, and two photos of one
// name.

#include "MediaCacheSupport.h"

#include "model/media/MediaFacts.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <set>

namespace vantorell::testing {

struct MediaFactsAccess {
  static void setProbe(MediaFacts &facts, std::function<void(std::string_view)> probe) {
    facts.m_probe = std::move(probe);
  }
};

} // namespace vantorell::testing

using namespace vantorell;
using namespace vantorell::testing;

namespace {

class MediaFactsTest : public MediaCacheTest {
protected:
  static constexpr qint64 kTaken = 1700000000;

  void SetUp() override { MediaFactsAccess::setProbe(*facts, calls.probe()); }
  void TearDown() override {
    calls.release();
    settleMedia();
    facts.reset();
    MediaCacheTest::TearDown();
  }

  static QByteArray factsFixture() {
    PhoneFile photo("DCIM/Camera/a.jpg");
    photo.taken = kTaken;
    PhoneFile clip("Movies/clip.mp4");
    clip.durationMs = 245000;
    return fixture({photo, "DCIM/Camera/b.jpg", "DCIM/Camera/notes.txt", clip});
  }

  std::unique_ptr<MediaFacts> facts = std::make_unique<MediaFacts>(*center);
};

} // namespace

TEST_F(MediaFactsTest, EachQuestionIsAskedOncePerPhone) {
  startReady(factsFixture());
  const Entry dcim = listed("/")["DCIM"];
  const Entry camera = listed("/DCIM")["Camera"];
  std::map<QString, Entry> files = listed("/DCIM/Camera");
  const Entry clip = listed("/Movies")["clip.mp4"];
  Entry missing = files["b.jpg"];
  missing.handle = 0x7fff;
  missing.path = "/DCIM/Camera/missing.jpg";
  QSignalSpy counts(facts.get(), &MediaFacts::countChanged);
  QSignalSpy taken(facts.get(), &MediaFacts::takenChanged);
  QSignalSpy durations(facts.get(), &MediaFacts::durationChanged);

  // Two tiles of one folder ask once; both learn of the answer.
  EXPECT_EQ(facts->count(camera), std::nullopt);
  EXPECT_EQ(facts->count(camera), std::nullopt);
  EXPECT_EQ(facts->count(dcim), std::nullopt);
  EXPECT_EQ(facts->count(files["a.jpg"]), std::nullopt);
  EXPECT_EQ(facts->takenDate(files["a.jpg"]), std::nullopt);
  facts->readMediaInfo(clip);
  facts->readMediaInfo(clip);
  facts->readMediaInfo(camera);
  facts->readMediaInfo(files["notes.txt"]);
  facts->readMediaInfo(missing);
  settleMedia();

  EXPECT_EQ(facts->count(camera), 3);
  EXPECT_EQ(facts->count(dcim), 1);
  EXPECT_EQ(counts.size(), 2);
  EXPECT_EQ(counts.at(0).at(0).toULongLong(), camera.id());
  EXPECT_EQ(facts->takenDate(files["a.jpg"]), QDateTime::fromSecsSinceEpoch(kTaken, QTimeZone::utc()));
  EXPECT_EQ(facts->duration(clip.id()), 245000);
  EXPECT_EQ(facts->durations().size(), 1);
  EXPECT_EQ(durations.size(), 1);
  EXPECT_EQ(taken.size(), 2) << "the photo, and the clip by its creation date";
  EXPECT_EQ(facts->takenDate(missing), std::nullopt) << "a failed read stores nothing";
  EXPECT_EQ(calls.count("c/DCIM/Camera"), 1);
  EXPECT_EQ(calls.count("t/Movies/clip.mp4"), 1);
  EXPECT_EQ(calls.count("t/DCIM/Camera/a.jpg"), 1);
  EXPECT_EQ(calls.count("t/DCIM/Camera/missing.jpg"), 1);
  EXPECT_EQ(calls.count("c/DCIM/Camera/a.jpg"), 0) << "a file has no count";
  EXPECT_EQ(calls.count("t/DCIM/Camera"), 0) << "a folder has no media facts";
  EXPECT_EQ(calls.count("t/DCIM/Camera/notes.txt"), 0);

  // Nothing is asked again on this phone, answered or not.
  facts->count(camera);
  facts->readMediaInfo(missing);
  facts->takenDate(files["a.jpg"]);
  settleMedia();
  EXPECT_EQ(calls.count("c/DCIM/Camera"), 1);
  EXPECT_EQ(calls.count("t/DCIM/Camera/missing.jpg"), 1);
  EXPECT_EQ(calls.count("t/DCIM/Camera/a.jpg"), 1);

  // A phone change empties them; the new session is asked afresh.
  QSignalSpy cleared(facts.get(), &MediaFacts::factsCleared);
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_GE(cleared.size(), 1);
  EXPECT_TRUE(facts->durations().isEmpty());
  EXPECT_EQ(facts->count(listed("/DCIM")["Camera"]), std::nullopt);
  EXPECT_EQ(facts->takenDate(listed("/DCIM/Camera")["a.jpg"]), std::nullopt);
  settleMedia();
  EXPECT_EQ(calls.count("c/DCIM/Camera"), 2);
  EXPECT_EQ(facts->count(camera), 3);
  EXPECT_EQ(facts->takenDate(files["a.jpg"]), QDateTime::fromSecsSinceEpoch(kTaken, QTimeZone::utc()));
}

TEST_F(MediaFactsTest, AnswersForAPhoneNoLongerOpenAreDropped) {
  startReady(factsFixture());
  const Entry camera = listed("/DCIM")["Camera"];
  const Entry clip = listed("/Movies")["clip.mp4"];
  calls.hold("c/DCIM/Camera");
  facts->count(camera);
  facts->readMediaInfo(clip);
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));

  ASSERT_NO_FATAL_FAILURE(reopen());
  calls.release();
  settleMedia();
  EXPECT_EQ(calls.count("t/Movies/clip.mp4"), 1) << "asked before the change, answered after it";
  EXPECT_EQ(facts->duration(clip.id()), std::nullopt);
  EXPECT_EQ(facts->count(camera), std::nullopt);
  settleMedia();
  EXPECT_EQ(calls.count("c/DCIM/Camera"), 2);
  EXPECT_EQ(facts->count(camera), 3);
}

TEST_F(MediaFactsTest, WithNoPhoneOpenAQuestionWaitsForTheNextPhone) {
  startReady(factsFixture());
  const Entry camera = listed("/DCIM")["Camera"];
  center->disconnect();
  ASSERT_FALSE(center->phone());
  EXPECT_EQ(facts->count(camera), std::nullopt);
  settleMedia();
  EXPECT_EQ(calls.count("c/DCIM/Camera"), 0);

  center->connectAgain();
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  EXPECT_EQ(facts->count(camera), std::nullopt);
  settleMedia();
  EXPECT_EQ(facts->count(camera), 3);
  EXPECT_EQ(calls.count("c/DCIM/Camera"), 1);
}

// A folder's count follows its content: forgotten when the phone's content
// changes and on Refresh, an answer asked before that is dropped, and the
// next look asks again.
TEST_F(MediaFactsTest, FolderCountsAreAskedAgainAfterAChangeOrRefresh) {
  startReady(factsFixture());
  const Entry camera = listed("/DCIM")["Camera"];
  facts->count(camera);
  settleMedia();
  ASSERT_EQ(facts->count(camera), 3);
  const Entry clip = listed("/Movies")["clip.mp4"];
  facts->readMediaInfo(clip);
  settleMedia();

  mock(R"({"cmd":"add_file","path":"DCIM/Camera/c.jpg","size":10})");
  ASSERT_TRUE(waitUntil([&] { return !facts->count(camera); }));
  settleMedia();
  EXPECT_EQ(facts->count(camera), 4);
  EXPECT_EQ(calls.count("c/DCIM/Camera"), 2);
  EXPECT_EQ(facts->duration(clip.id()), 245000) << "other facts stay";

  // An answer on its way when Refresh forgets the counts is dropped.
  QSignalSpy cleared(facts.get(), &MediaFacts::factsCleared);
  facts->forgetCounts();
  EXPECT_EQ(cleared.size(), 1);
  calls.hold("c/DCIM/Camera");
  EXPECT_EQ(facts->count(camera), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return calls.waiting() == 1; }));
  facts->forgetCounts();
  calls.release();
  settleMedia();
  EXPECT_EQ(facts->count(camera), std::nullopt);
  settleMedia();
  EXPECT_EQ(facts->count(camera), 4);
  EXPECT_EQ(calls.count("c/DCIM/Camera"), 4);
}

// A folder may hold two photos of one name: each is asked as itself, by its
// handle, and keeps its own date.
TEST_F(MediaFactsTest, TwoPhotosOfOneNameEachGetTheirOwnDate) {
  PhoneFile first("DCIM/Twins/shot.jpg"), second("DCIM/Twins/shot.jpg");
  first.modified = 1600000000;
  second.modified = 1650000000;
  startReady(fixture({first, second}));
  const std::vector<Entry> shots = listedAll(QStringLiteral("/DCIM/Twins"));
  ASSERT_EQ(shots.size(), 2u);
  ASSERT_NE(shots[0].id(), shots[1].id());
  QSignalSpy taken(facts.get(), &MediaFacts::takenChanged);
  for (const Entry &shot : shots)
    EXPECT_EQ(facts->takenDate(shot), std::nullopt);
  settleMedia();

  EXPECT_EQ(taken.size(), 2);
  EXPECT_EQ(calls.count("t/DCIM/Twins/shot.jpg"), 2);
  std::set<qint64> dates;
  for (const Entry &shot : shots) {
    // Neither has an EXIF date: each is dated by its own creation time, which
    // the phone gives as its modification time.
    ASSERT_TRUE(shot.modified);
    EXPECT_EQ(facts->takenDate(shot), QDateTime::fromSecsSinceEpoch(*shot.modified, QTimeZone::utc())) << shot.handle;
    dates.insert(*shot.modified);
  }
  EXPECT_EQ(dates, (std::set<qint64>{1600000000, 1650000000}));
}
