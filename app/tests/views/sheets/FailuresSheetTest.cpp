// The failures sheet: its count line, names and message lines, the job it
// follows through the job list and the job's snapshots, and its one button.
#include "model/browser/WindowSheets.h"
#include "views/sheets/SheetsSupport.h"

#include "model/jobs/TransferJobTexts.h"
#include "views/sheets/FailuresSheet.h"

namespace vantorell::testing {
namespace {

// Drives the failures sheet the way the window does: a test fills the fake job list, sets a
// failures sheet for one job id on the window's sheet model, and reads back title, subtitle and
// entries. Reports are built as Json and reach the sheet only inside a job's snapshot, so
// replacing the snapshot is how a test changes what an open sheet shows. openSheets() comes first
// in each test, because the model, the host and the job list are used right after it. The later
// tests take the job away and close the sheet by key and by mouse.
class FailuresSheetTest : public SheetsTest {
protected:
  // A finished copy to this computer with local id `id` and `report` (none:
  // no report yet).
  static std::shared_ptr<TransferJob> failuresJob(std::uint64_t id, const Json &report) {
    // One number serves as local id and core id, so the id a test opens the sheet with is also the
    // one setReport() writes into the snapshot.
    TransferJob::Fixed fixed;
    fixed.id = id;
    fixed.coreId = id;
    fixed.direction = TransferJob::Direction::toComputer;
    fixed.phoneName = QStringLiteral("Test Phone");
    fixed.destinationLabel = QStringLiteral("~/Downloads");
    fixed.destination = QUrl::fromLocalFile(QStringLiteral("/tmp"));
    fixed.noun = QStringLiteral("file");
    auto job = std::make_shared<TransferJob>(std::move(fixed));
    setReport(*job, report);
    return job;
  }
  // Replaces the job's whole snapshot, so nothing of an earlier report survives. A null report
  // leaves the snapshot's report unset, yet the state is still completed. Called again on a job
  // already in the list, it acts as a live update.
  static void setReport(TransferJob &job, const Json &report) {
    JobSnapshot snapshot;
    snapshot.id = job.coreId();
    snapshot.kind = QStringLiteral("download");
    snapshot.state = JobSnapshot::State::completed;
    if (!report.is_null())
      snapshot.report = Decoder::read<JSONValue>(report);
    job.setSnapshot(snapshot);
  }
  // Leaves the code key out altogether when no code is given, instead of writing a null. The code
  // is a Json value so that cases can pass negative and floating numbers too.
  static Json failure(const char *source, const char *message, const Json &code = nullptr) {
    Json error = {{"kind", "io"}, {"message", message}};
    if (!code.is_null())
      error["mtp_code"] = code;
    return {{"source", source}, {"error", error}};
  }

  // Gives null when the sheet shown is not a failures sheet, so callers assert on it before use.
  FailuresSheet *openFailures(std::uint64_t id) {
    model->sheets().setSheet(BrowserSheet::failures(id));
    return shown<FailuresSheet>();
  }
};

TEST_F(FailuresSheetTest, ListsEachFailureWithItsMessageAndCode) {
  openSheets();
  // The codes probe the 32-bit range: 8201 is 0x2009 and is shown, 4294967295 is the largest that
  // still fits, 4294967296 is one too many and -1 is below zero. The last two keep their message
  // and lose only the code. The large ones are floating values, so a whole number in that form
  // must be accepted as well.
  const Json report = {
      {"files", Json::array()},
      {"failed", Json::array({failure("/DCIM/Camera/IMG_1.jpg", "The phone stopped answering", 8201),
                              failure("notes.txt", "Not found"), failure("/Music/a.mp3", "Access denied", 0xA80F),
                              failure("/b.jpg", "Too big", 4294967296.0), failure("/c.jpg", "Negative", -1),
                              failure("/d.jpg", "Largest", 4294967295.0)})}};
  const auto job = failuresJob(3, report);
  // The wanted job stands between two others, so taking the first or last job of the list would
  // fail.
  transfers.setJobs({failuresJob(1, nullptr), job, failuresJob(2, nullptr)});
  FailuresSheet *sheet = openFailures(3);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->title(), TransferJobTexts::title(*job));
  EXPECT_EQ(sheet->subtitle().value_or(QString()), "6 files didn't copy");
  // Entries keep the report's order. A name is what follows the last slash, and "notes.txt", which
  // has none, stays whole.
  const std::vector<FailuresSheet::Shown> expected = {
      {"IMG_1.jpg", "The phone stopped answering (0x2009)"},
      {"notes.txt", "Not found"},
      {"a.mp3", "Access denied (0xA80F)"},
      {"b.jpg", "Too big"},
      {"c.jpg", "Negative"},
      {"d.jpg", "Largest (0xFFFFFFFF)"},
  };
  EXPECT_EQ(sheet->shownEntries(), expected);
  // What a person reads: each name and message as plain text.
  QStringList texts;
  for (QLabel *label : sheet->scrollArea()->widget()->findChildren<QLabel *>())
    texts << label->text();
  EXPECT_TRUE(texts.contains("IMG_1.jpg"));
  EXPECT_TRUE(texts.contains("Access denied (0xA80F)"));
  EXPECT_EQ(sheet->defaultAction(), sheet->doneButton());
  EXPECT_EQ(sheet->doneButton()->text(), "Done");
}

TEST_F(FailuresSheetTest, CountsOneFileAndNoneWithoutAFailedList) {
  openSheets();
  struct Case {
    const char *what;
    Json report;
    QString subtitle;
    std::size_t entries;
  };
  // The last case puts the failed list one level down, under "transfer", and must count the same
  // as a list at the top. A missing list and a missing report both read as zero, not as an absent
  // subtitle.
  const std::vector<Case> cases = {
      {"one", {{"failed", Json::array({failure("/a.jpg", "Gone")})}}, "1 file didn't copy", 1},
      {"no list", {{"files", Json::array()}}, "0 files didn't copy", 0},
      {"no report", nullptr, "0 files didn't copy", 0},
      {"nested import report",
       {{"transfer", {{"failed", Json::array({failure("/a.jpg", "Gone")})}}}},
       "1 file didn't copy",
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    transfers.setJobs({failuresJob(5, c.report)});
    // Every case uses id 5, so the sheet is closed first and each case reads a newly opened one.
    model->sheets().setSheet(std::nullopt);
    FailuresSheet *sheet = openFailures(5);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->subtitle().value_or(QString()), c.subtitle);
    EXPECT_EQ(sheet->shownEntries().size(), c.entries);
  }
}

TEST_F(FailuresSheetTest, FollowsTheJobAndFallsBackWhenItIsCleared) {
  openSheets();
  const auto job = failuresJob(9, nullptr);
  transfers.setJobs({job});
  FailuresSheet *sheet = openFailures(9);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->shownEntries().empty());

  // A running job reports a failure: it shows at once.
  setReport(*job, {{"failed", Json::array({failure("/DCIM/x.jpg", "Gone")})}});
  EXPECT_EQ(sheet->subtitle().value_or(QString()), "1 file didn't copy");
  EXPECT_EQ(sheet->shownEntries(), (std::vector<FailuresSheet::Shown>{{"x.jpg", "Gone"}}));

  // Cleared from the list: "Transfer", no subtitle, nothing listed; a later
  // snapshot of the old job changes nothing.
  transfers.setJobs({});
  EXPECT_EQ(sheet->title(), "Transfer");
  EXPECT_EQ(sheet->subtitle(), std::nullopt);
  EXPECT_TRUE(sheet->shownEntries().empty());
  // The test's own pointer keeps the job alive after the list has dropped it, so this snapshot
  // really is delivered to the old job.
  setReport(*job, {{"failed", Json::array({failure("/DCIM/y.jpg", "Gone")})}});
  EXPECT_TRUE(sheet->shownEntries().empty());

  // Return runs Done, which closes it.
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(host->shown(), nullptr);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
}

TEST_F(FailuresSheetTest, AnUnknownJobShowsTransferAndDoneCloses) {
  openSheets();
  transfers.setJobs({failuresJob(1, {{"failed", Json::array({failure("/a.jpg", "Gone")})}})});
  // The list is not empty here, so the fallback comes from the id 42 matching nothing.
  FailuresSheet *sheet = openFailures(42);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->title(), "Transfer");
  EXPECT_EQ(sheet->subtitle(), std::nullopt);
  EXPECT_TRUE(sheet->shownEntries().empty());
  QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
  EXPECT_EQ(host->shown(), nullptr);
  EXPECT_EQ(model->sheets().sheet(), std::nullopt);
}

TEST_F(FailuresSheetTest, PictureOfTheFailuresSheet) {
  openSheets();
  Json failed = Json::array();
  for (int i = 0; i < 40; ++i)
    failed.push_back(failure("/DCIM/Camera/IMG_1.jpg", "The phone stopped answering", 8201));
  transfers.setJobs({failuresJob(4, {{"failed", failed}})});
  FailuresSheet *sheet = openFailures(4);
  ASSERT_NE(sheet, nullptr);
  sheet->adjustSize();
  const QImage picture = sheet->grab().toImage();
  EXPECT_EQ(picture.width(), 560);
  // Forty failures scroll inside the sheet's greatest content height.
  EXPECT_EQ(sheet->scrollArea()->height(), 600 - 2 * 24);
  EXPECT_LT(picture.height(), 900);
  // The picture is written only when the variable names a folder; the size checks above run either
  // way.
  if (const QByteArray where = qgetenv("VANTORELL_SHEET_PICTURES"); !where.isEmpty())
    picture.save(QString::fromLocal8Bit(where) + "/failures.png");
}

} // namespace
} // namespace vantorell::testing
