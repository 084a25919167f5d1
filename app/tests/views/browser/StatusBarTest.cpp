// The bar along the bottom of a browser window.
#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"

#include "model/jobs/TransferJob.h"
#include "model/text/Formatting.h"
#include "views/browser/StatusBar.h"

#include <QPushButton>
#include <QTest>

#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Bytes are fixed at 250 of 1000 whatever the file counts say, so a progress of 0.25 can only come
// from the bytes.
std::shared_ptr<TransferJob> statusBarJob(JobSnapshot::State state, std::int64_t filesDone, std::int64_t filesTotal,
                                          std::optional<double> speed, bool hidden = false) {
  auto job = std::make_shared<TransferJob>(TransferJob::Fixed{});
  JobSnapshot snapshot;
  snapshot.state = state;
  snapshot.progress.filesDone = filesDone;
  snapshot.progress.filesTotal = filesTotal;
  snapshot.progress.bytesDone = 250;
  snapshot.progress.bytesTotal = 1000;
  job->setSnapshot(snapshot);
  job->setSpeed(speed);
  job->setHidden(hidden);
  return job;
}

// Name and path are built from the handle, so different handles give different files, all in the
// root of one storage.
Entry statusBarEntry(std::uint32_t handle, std::int64_t size) {
  Entry entry;
  entry.handle = handle;
  entry.storageId = 0x10001;
  entry.name = QStringLiteral("file%1.txt").arg(handle);
  entry.path = QStringLiteral("/") + entry.name;
  entry.size = size;
  return entry;
}

class StatusBarTest : public BrowserModelTest {
protected:
  // The bar was built from a raw model pointer and a reference to the centre, so it goes before
  // the base class tears down.
  void TearDown() override {
    bar.reset();
    BrowserModelTest::TearDown();
  }
  // The window must be opened first, because model and center are dereferenced here. The callback
  // reads jobs at the time of each call, so a test can assign a new list and then call refresh().
  void openBar(const QByteArray &fixture) {
    openWindow(fixture);
    bar = std::make_unique<StatusBar>(model.get(), *center, [this] { return jobs; });
    bar->resize(700, StatusBar::barHeight);
    bar->show();
  }
  ScopedLocale english;
  std::vector<std::shared_ptr<TransferJob>> jobs;
  // Declared after jobs, which its callback reads, so member destruction would also take the bar
  // first.
  std::unique_ptr<StatusBar> bar;
};

} // namespace

TEST_F(StatusBarTest, CountsWhatTheWindowHoldsAndSelects) {
  openBar(fixtureWith({"Solo/a.txt", "sd:Music/song.mp3"}, true));
  model->go(folder(QStringLiteral("/Solo")));
  settle();
  EXPECT_EQ(bar->statusText(), QStringLiteral("1 item"));
  EXPECT_FALSE(bar->showsWarning());
  const Storage internal = center->phone()->storages.front();
  EXPECT_EQ(bar->storageText(), storageSpaceText(internal.free, internal.capacity));
  EXPECT_EQ(bar->storageName(), QStringLiteral("Internal storage"));
  EXPECT_EQ(bar->storageSymbol(), QStringLiteral("internaldrive"));

  std::vector<Entry> five;
  for (std::uint32_t i = 1; i <= 5; ++i)
    five.push_back(statusBarEntry(i, i == 2 ? 1000 : i == 4 ? 2500 : 7));
  BrowserModelAccess::setEntries(*model, five);
  // Indices 1 and 3 are handles 2 and 4, with 1000 + 2500 = 3500 bytes. The other three hold 7
  // bytes each, so adding up the whole folder would give 3521 instead.
  model->selection().setIds({five[1].id(), five[3].id()});
  EXPECT_EQ(bar->statusText(), QStringLiteral("2 of 5 items selected \u00B7 ") + byteString(3500));

  // A rename problem replaces the whole status text while it is set, even with a selection
  // present; clearing it ends the warning.
  model->edits().setRenameProblem(QStringLiteral("The name \u201Ca\u201D is already taken."));
  EXPECT_TRUE(bar->showsWarning());
  EXPECT_EQ(bar->statusText(), QStringLiteral("The name \u201Ca\u201D is already taken."));
  model->edits().setRenameProblem(std::nullopt);
  EXPECT_FALSE(bar->showsWarning());

  // The storage of the folder shown; in a shortcut, the first storage.
  const Storage sd = center->phone()->storages.back();
  // If back() were the internal storage again, the checks below could not tell the two apart.
  ASSERT_TRUE(sd.removable);
  model->go(Location::folder(sd.id, QStringLiteral("/Music")));
  settle();
  EXPECT_EQ(bar->storageSymbol(), QStringLiteral("sdcard"));
  EXPECT_EQ(bar->storageName(), sd.name());
  // Coming from the card, a bar that merely kept its last storage would fail here.
  model->go(Location::shortcut(Shortcut::downloads));
  settle();
  EXPECT_EQ(bar->storageName(), QStringLiteral("Internal storage"));
}

TEST_F(StatusBarTest, ShowsTheFirstRunningTransferInsteadOfTheStorage) {
  openBar(fixtureWith({"Solo/a.txt"}));
  // A paused job leaves the storage in view, even though it has a speed.
  jobs = {statusBarJob(JobSnapshot::State::paused, 0, 4, 1e6)};
  bar->refresh();
  EXPECT_FALSE(bar->transferButton());
  EXPECT_EQ(bar->storageName(), QStringLiteral("Internal storage"));

  // The first job runs but is hidden and the second is only queued, so the choice falls on index
  // 2. Index 3 runs too, but comes later.
  jobs = {statusBarJob(JobSnapshot::State::running, 0, 9, 1e6, true),
          statusBarJob(JobSnapshot::State::queued, 0, 1, {}), statusBarJob(JobSnapshot::State::running, 2, 12, 4.2e6),
          statusBarJob(JobSnapshot::State::running, 0, 1, {})};
  bar->refresh();
  ASSERT_TRUE(bar->transferButton());
  // With 2 files done the third is under way, hence "3 of 12"; 4.2e6 bytes a second reads as 4.2
  // MB/s.
  EXPECT_EQ(bar->transferLabel(), QStringLiteral("3 of 12 files \u00B7 4.2 MB/s"));
  EXPECT_EQ(bar->transferButton()->toolTip(), QStringLiteral("Open Transfers"));
  EXPECT_EQ(bar->transferButton()->accessibleName(), bar->transferLabel());
  EXPECT_EQ(bar->storageName(), QString());
  // 250 / 1000 bytes; going by files, 2 / 12 would give about 0.17.
  EXPECT_DOUBLE_EQ(StatusBar::transferProgress(*jobs[2]), 0.25);
  // Without a speed the separator goes as well, and a total of one takes the singular.
  EXPECT_EQ(StatusBar::transferText(*jobs[3]), QStringLiteral("1 of 1 file"));

  QTest::mouseClick(bar->transferButton(), Qt::LeftButton);
  EXPECT_TRUE(model->showTransfers());

  // Laid out to the bar's height, with its hairline along the top.
  settle();
  // The grabbed image is in device pixels, so at a ratio of 2 it is twice as high as the bar.
  const QImage image = bar->grab().toImage();
  EXPECT_EQ(image.height(), StatusBar::barHeight * int(image.devicePixelRatio()));
  EXPECT_NE(image.pixelColor(5, 0), image.pixelColor(5, image.height() / 2));
  EXPECT_LE(bar->transferButton()->geometry().right(), bar->width() - 12);
  // The button holds its bar and all its words.
  EXPECT_GE(bar->transferButton()->width(), bar->transferButton()->layout()->sizeHint().width());
}
