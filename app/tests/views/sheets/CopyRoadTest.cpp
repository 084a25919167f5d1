// A copy to this computer from end to end: the copy sheet, the same-name
// scan over the simulated phone, the conflict dialog, and the transfer
// center's job that writes the files.
#include "model/browser/WindowSheets.h"
#include "views/sheets/SheetsSupport.h"

#include "model/Prefs.h"
#include "model/transfer/CopySheetModel.h"
#include "model/transfer/TransferCenter.h"
#include "views/sheets/ConflictDialog.h"
#include "views/sheets/CopyToComputerSheet.h"

#include "support/FakeBackupAwake.h"
#include "support/FakeNotifications.h"
#include "support/FakeReveal.h"
#include "support/FakeTaskbarSink.h"

namespace vantorell::testing {
namespace {

// Makes one real transfer center the shared one in place of the sheets'
// fake, for its lifetime.
class InstalledCenter {
public:
  InstalledCenter(TransferCenter &center, TransferCenterInterface &previous) : previous_(previous) {
    TransferCenterInterface::setShared(&center);
  }
  ~InstalledCenter() { TransferCenterInterface::setShared(&previous_); }
  InstalledCenter(const InstalledCenter &) = delete;
  InstalledCenter &operator=(const InstalledCenter &) = delete;

private:
  TransferCenterInterface &previous_;
};

class CopyRoadTest : public SheetsTest {
protected:
  void TearDown() override {
    if (center->phone())
      realTransfers.detach(center->phone()->id);
    SheetsTest::TearDown();
  }

  FakeNotifications notifications;
  FakeBackupAwake awake;
  FakeTaskbarSink taskbar;
  FakeReveal reveal;
  TransferCenter realTransfers;
  InstalledCenter installed{realTransfers, transfers};
};

TEST_F(CopyRoadTest, ACopyRunsFromTheSheetThroughTheDialogToAJob) {
  openSheets(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"DCIM/Camera/a.jpg","size":5},{"path":"DCIM/Camera/b.jpg","size":7},)"
             R"({"path":"DCIM/Camera/c.jpg","size":9}]})");
  realTransfers.attach(center->phone());
  // Files selected one by one: the transfer center passes on the answers of
  // the selected items themselves.
  const QString target = computer.path() + "/Test Phone";
  makeFile(target, "a.jpg", 1);
  makeFile(target, "b.jpg", 2);

  Prefs::setCopyFolder(QUrl::fromLocalFile(computer.path()));
  model->sheets().setSheet(BrowserSheet::copyToComputer(
      {phoneItem("/DCIM/Camera/a.jpg"), phoneItem("/DCIM/Camera/b.jpg"), phoneItem("/DCIM/Camera/c.jpg")}));
  auto *sheet = shown<CopyToComputerSheet>();
  ASSERT_NE(sheet, nullptr);
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(model->status(), CopySheetModel::kChecking);
  settle();
  clock.advance(CopySheetModel::kDialogDelay);
  settle();
  auto *dialog = shown<ConflictDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "“a.jpg” already exists in Test Phone");
  QTest::mouseClick(dialog->replaceButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->title(), "“b.jpg” already exists in Test Phone");
  QTest::mouseClick(dialog->skipButton(), Qt::LeftButton);
  EXPECT_EQ(host->shown(), nullptr);

  ASSERT_EQ(realTransfers.jobs().size(), 1u);
  const auto job = realTransfers.jobs().front();
  ASSERT_TRUE(waitUntil([&] { return job->snapshot().isFinished(); }));
  EXPECT_EQ(job->snapshot().state, JobSnapshot::State::completed);
  EXPECT_EQ(QFileInfo(target + "/a.jpg").size(), 5); // replaced
  EXPECT_EQ(QFileInfo(target + "/b.jpg").size(), 2); // skipped
  EXPECT_EQ(QFileInfo(target + "/c.jpg").size(), 9); // had no question
}

} // namespace
} // namespace vantorell::testing
