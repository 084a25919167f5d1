// The earlier backups of the sheet: the ten latest runs, newest first, their
// symbols and lines, "Details", and the line on files no longer on the phone.
#include "model/text/DateText.h"
#include "views/backup/BackupViewsSupport.h"

#include "model/backuprules/BackupRules.h"
#include "views/backup/EarlierBackups.h"
#include "views/design/AccessibleElement.h"
#include "views/design/SymbolView.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace vantorell::testing {

namespace {

// Fixture for the panel's tests. The zone is pinned to UTC because the expected times are worked
// out with QTimeZone::utc(), so a row formatted in another local zone would not match them.
class EarlierBackupsTest : public BackupSectionTest {
protected:
  // m_zone is initialised before this body runs, so tzset() picks up a TZ that already says UTC.
  EarlierBackupsTest() : m_zone("TZ", QByteArray("UTC")) { tzset(); }
  ~EarlierBackupsTest() override { tzset(); }

  // Builds a run that took 60 seconds and whose counts add up: 4 found, 3 copied and 1 unchanged.
  // `failed` sets only failedCount and leaves the other counts alone, so tests can vary state and
  // failures independently.
  static BackupManifest::Run earlierRun(std::int64_t finished, const char *state = "completed",
                                        std::int64_t failed = 0) {
    BackupManifest::Run run;
    run.started = finished - 60;
    run.finished = finished;
    run.state = QString::fromUtf8(state);
    run.found = 4;
    run.copied = 3;
    run.copiedBytes = 3000;
    run.unchanged = 1;
    run.failedCount = failed;
    return run;
  }

private:
  ScopedEnv m_zone;
};

} // namespace

// Covers the singular and plural wording, digit grouping and decimal units: 4,500,000 bytes read
// as 4.5 MB. The locale is fixed first because the comma and the point depend on it.
TEST(EarlierBackupsTexts, MissingLine) {
  const ScopedLocale english;
  EXPECT_EQ(EarlierBackups::missingLine(1, 1), "1 file is no longer on the phone · 1 byte");
  EXPECT_EQ(EarlierBackups::missingLine(1200, 4'500'000), "1,200 files are no longer on the phone · 4.5 MB");
}

TEST_F(EarlierBackupsTest, TheTenLatestRunsNewestFirst) {
  BackupSheetModel &model = loadSheet();
  std::vector<BackupManifest::Run> runs;
  const std::int64_t day = 86'400;
  // Fills the vector oldest first, one run a day, with run i at index i - 1. The panel has to
  // reverse this order and leave out runs 1 to 4.
  for (int i = 1; i <= 14; ++i)
    runs.push_back(earlierRun(1'700'000'000 + i * day));
  // Keeps the finish time, so the order stays as it was. This run is both stopped and has 3
  // failures, while run 13 is only stopped; the symbols below show that failures win over the
  // stopped state.
  runs[13] = earlierRun(runs[13].finished, "stopped", 3); // run 14
  runs[12] = earlierRun(runs[12].finished, "stopped");    // run 13
  EarlierBackups earlier(&model, runs);
  EXPECT_FALSE(earlier.panelShown());
  // Read as a button that is collapsed, then expanded.
  const auto opened = [&] {
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(earlier.header());
    EXPECT_EQ(read->role(), QAccessible::Button);
    EXPECT_EQ(read->text(QAccessible::Name), "Earlier backups");
    EXPECT_TRUE(read->state().expandable);
    // The two flags are separate bits, so both could be set or both clear. Requiring them to
    // differ means a screen reader gets exactly one answer.
    EXPECT_NE(read->state().expanded, read->state().collapsed);
    return bool(read->state().expanded);
  };
  EXPECT_FALSE(opened());

  QTest::mouseClick(earlier.header(), Qt::LeftButton);
  EXPECT_TRUE(model.showHistory());
  EXPECT_TRUE(earlier.panelShown());
  EXPECT_TRUE(opened());
  ASSERT_EQ(earlier.runRows().size(), 10u);
  for (int row = 0; row < 10; ++row) {
    // Row 0 reads index 13, which is run 14, and row 9 reads index 4, which is run 5.
    const BackupManifest::Run &run = runs[std::size_t(13 - row)]; // 14 down to 5
    EXPECT_EQ(earlier.runRows()[std::size_t(row)].when->text(),
              BackupRules::dayAndTime(QDateTime::fromSecsSinceEpoch(run.finished, QTimeZone::utc()), clock.wallNow(),
                                      QTimeZone::utc()))
        << row;
  }
  const EarlierBackups::RunRow &problems = earlier.runRows()[0];
  EXPECT_EQ(problems.symbol->symbol(), "exclamationmark.triangle.fill");
  EXPECT_EQ(problems.symbol->accessibleName(), "With problems");
  ASSERT_TRUE(problems.details);
  EXPECT_EQ(problems.outcome->text(), BackupRules::runLine(runs[13], "Test Phone"));
  const EarlierBackups::RunRow &stopped = earlier.runRows()[1];
  EXPECT_EQ(stopped.symbol->symbol(), "pause.circle");
  EXPECT_EQ(stopped.symbol->accessibleName(), "Stopped");
  // "Details" depends on failures and not on how the run ended: this run stopped early with
  // failedCount 0, so it has no button.
  EXPECT_FALSE(stopped.details);
  EXPECT_EQ(earlier.runRows()[2].symbol->accessibleName(), "Finished");
  EXPECT_EQ(earlier.runRows()[2].symbol->symbol(), "checkmark.circle");

  // "Details" opens exactly its run.
  QTest::mouseClick(problems.details, Qt::LeftButton);
  // Asserted before the next line dereferences it. The whole run is then compared, so opening a
  // neighbouring run would not pass.
  ASSERT_TRUE(model.failuresRun());
  EXPECT_EQ(*model.failuresRun(), runs[13]);

  // Closing and opening again shows the same.
  QTest::mouseClick(earlier.header(), Qt::LeftButton);
  EXPECT_FALSE(earlier.panelShown());
  QTest::mouseClick(earlier.header(), Qt::LeftButton);
  // Still 10 and not 20: reopening must not add a second set of rows to the first.
  EXPECT_EQ(earlier.runRows().size(), 10u);
}

// By the keys: Space opens the list, which comes into sight in the sheet
// that scrolls it, and Tab goes from the header through each run, read
// whole (when, how it went, what it did), and its Details.
TEST_F(EarlierBackupsTest, OpenedByTheKeysItsRunsComeIntoSightAndAreReachedOneByOne) {
  BackupSheetModel &model = loadSheet();
  // Given oldest first, a day apart. Only the newer run has failures, so only its row has a
  // Details button for Tab to stop at.
  std::vector<BackupManifest::Run> runs = {earlierRun(1'700'000'000), earlierRun(1'700'086'400, "stopped", 2)};
  QScrollArea scroll;
  auto *content = new QWidget;
  auto *stack = new QVBoxLayout(content);
  auto *above = new QWidget;
  // Taller than the 200 pixel scroll area, so the header starts below the visible part and
  // something has to scroll for it to be seen.
  above->setFixedHeight(900);
  stack->addWidget(above);
  auto *earlier = new EarlierBackups(&model, runs);
  stack->addWidget(earlier);
  scroll.setWidget(content);
  scroll.setWidgetResizable(true);
  scroll.resize(400, 200);
  scroll.show();
  scroll.activateWindow();
  // Keyboard focus needs an active window; without it QApplication::focusWidget() below could be
  // null.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&scroll));
  earlier->header()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(earlier->header(), Qt::Key_Space);
  settle();
  ASSERT_TRUE(earlier->panelShown());
  EXPECT_TRUE(bool(QAccessible::queryAccessibleInterface(earlier->header())->state().expanded));
  // The header and the list are in sight.
  const QRect seen(QPoint(0, 0), scroll.viewport()->size());
  // Mapped into viewport coordinates, so the scroll position counts. contains() wants the whole
  // header inside, and a partly cut off one fails.
  const QRect header(earlier->header()->mapTo(scroll.viewport(), QPoint(0, 0)), earlier->header()->size());
  EXPECT_TRUE(seen.contains(header)) << header.y();

  QStringList heard;
  // Three Tabs cover the newer run, its Details and the older run. The focus widget is looked up
  // afresh at each step because the key has just moved it.
  for (int step = 0; step < 3; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_TRUE(read);
    heard << read->text(QAccessible::Name);
  }
  // Builds the sentence a row should be read as: the time, how the run went, then its outcome
  // line. The stopped run with 2 failures is expected as "with problems", in line with its symbol.
  const auto whole = [&](const BackupManifest::Run &run, const char *how) {
    return BackupRules::dayAndTime(QDateTime::fromSecsSinceEpoch(run.finished, QTimeZone::utc()), clock.wallNow(),
                                   QTimeZone::utc()) +
           QStringLiteral(", ") + QString::fromUtf8(how) + QStringLiteral(". ") +
           BackupRules::runLine(run, "Test Phone");
  };
  EXPECT_EQ(heard, QStringList({whole(runs[1], "with problems"), "Details", whole(runs[0], "finished")}));
}

// A run that a clock set ahead dated a century on is listed at now, as the
// reminder and the footer show it.
TEST_F(EarlierBackupsTest, AFutureRunIsListedAtNow) {
  BackupSheetModel &model = loadSheet();
  model.setShowHistory(true);
  // Set before the panel is built, so that its rows are worked out against this time. The run lies
  // a hundred years, one day and half an hour ahead of it.
  clock.setWallNow(QDateTime(QDate(2026, 12, 15), QTime(9, 30), QTimeZone::utc()));
  const std::int64_t ahead = QDateTime(QDate(2126, 12, 16), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch();
  EarlierBackups earlier(&model, {earlierRun(ahead)});
  ASSERT_EQ(earlier.runRows().size(), 1u);
  EXPECT_EQ(earlier.runRows()[0].when->text(),
            DateText::dateAndTime(QDateTime(QDate(2026, 12, 15), QTime(9, 30), QTimeZone::utc())));
}

TEST_F(EarlierBackupsTest, OneRunAndTheCleanUpLineAfterADoneCount) {
  BackupSheetModel &model = loadSheet();
  model.setShowHistory(true);
  // The history was switched on before the panel was built, so the rows must be there from
  // construction, without a click on the header.
  EarlierBackups earlier(&model, {earlierRun(1'700'000'000)});
  ASSERT_EQ(earlier.runRows().size(), 1u);
  EXPECT_EQ(dividersBelow(earlier), 0) << "no divider above a single run";
  EXPECT_FALSE(earlier.reviewButton()) << "still counting";

  // The last two arguments are the files gone from the phone and their bytes, which come back as
  // "1 file" and "1 byte" in the line.
  finishCount(counted({{"/DCIM", 1, 1}}, 1, 1));
  EXPECT_EQ(earlier.cleanupText(), "1 file is no longer on the phone · 1 byte");
  ASSERT_TRUE(earlier.reviewButton());
  QTest::mouseClick(earlier.reviewButton(), Qt::LeftButton);
  EXPECT_TRUE(model.showCleanup());

  // A count without missing files, or one under way, shows no line.
  model.rescan();
  EXPECT_FALSE(earlier.reviewButton());
  // The same count without the two missing figures: the finished count now has nothing to report,
  // so the text is empty.
  finishCount(counted({{"/DCIM", 1, 1}}));
  EXPECT_EQ(earlier.cleanupText(), QString());
}

// The snapshots of a count under way leave the rows alone: "Details" keeps
// its focus and the click under way.
TEST_F(EarlierBackupsTest, CountSnapshotsLeaveTheRowsAlone) {
  BackupSheetModel &model = loadSheet();
  model.setShowHistory(true);
  EarlierBackups earlier(&model, {earlierRun(1'700'000'000, "completed", 2)});
  ASSERT_EQ(earlier.runRows().size(), 1u);
  // A QPointer turns null when its button is deleted, so a rebuilt row shows up even if the new
  // button lands at the old address.
  const QPointer<QPushButton> details = earlier.runRows()[0].details;
  ASSERT_TRUE(details);

  model.rescan();
  for (std::int64_t files : {10, 20, 30}) {
    JobSnapshot snapshot;
    snapshot.state = JobSnapshot::State::running;
    snapshot.progress.filesTotal = files;
    model.scanJob()->update(snapshot);
  }
  // Proves that the snapshots reached the model, the last one with 30 files. Otherwise the row
  // checks below would pass without testing anything.
  ASSERT_EQ(model.scan(), BackupSheetModel::Scan::counting(30));
  settle();
  EXPECT_TRUE(details) << "the row was not rebuilt";
  ASSERT_EQ(earlier.runRows().size(), 1u);
  EXPECT_EQ(earlier.runRows()[0].details, details.data());

  // Files no longer on the phone do change the panel.
  finishCount(counted({{"/DCIM", 1, 1}}, 1, 1));
  EXPECT_EQ(earlier.cleanupText(), "1 file is no longer on the phone · 1 byte");
}

// With no phone bound there is no name to put in the outcome line, so "your phone" takes the place
// of "Test Phone".
TEST_F(EarlierBackupsTest, WithoutAPhoneTheLinesSayYourPhone) {
  BackupSheetModel::Environment environment;
  environment.transfers = &center;
  environment.defaultParent = parent();
  BackupSheetModel unbound(environment);
  unbound.setShowHistory(true);
  BackupManifest::Run stopped = earlierRun(1'700'000'000, "stopped");
  // `stopped` is empty by default, so it needs a PhoneError before its kind can be set. That kind
  // is what yields "was disconnected" in the line.
  stopped.stopped = PhoneError{};
  stopped.stopped->kind = QStringLiteral("disconnected");
  EarlierBackups earlier(&unbound, {stopped});
  ASSERT_EQ(earlier.runRows().size(), 1u);
  EXPECT_EQ(earlier.runRows()[0].outcome->text(), BackupRules::runLine(stopped, "your phone"));
  EXPECT_TRUE(earlier.runRows()[0].outcome->text().contains("your phone was disconnected"));
}

} // namespace vantorell::testing

namespace vantorell::testing {
namespace {

// What Space on the header did is said, as the header keeps the keyboard,
// and Review… is read with the line it reviews.
TEST_F(EarlierBackupsTest, TheHeadersPressIsSaidAndReviewIsReadWithItsLine) {
  BackupSheetModel &model = loadSheet();
  QWidget window;
  auto *earlier = new EarlierBackups(&model, {earlierRun(1'700'000'000), earlierRun(1'700'086'400)}, &window);
  window.resize(400, 400);
  earlier->resize(400, 300);
  window.show();
  QStringList said;
  AccessibleElement::setAnnounceProbe([&said](QWidget *news) { said << news->accessibleName(); });
  // The probe is static and holds a reference to `said`. Declared after `said`, this guard runs
  // before the list is destroyed, so later announcements cannot write to a dead list.
  const auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  QTest::keyClick(earlier->header(), Qt::Key_Space);
  settle();
  QTest::keyClick(earlier->header(), Qt::Key_Space);
  settle();
  // Exactly one announcement per press, and the number of backups is given only on opening.
  EXPECT_EQ(said, QStringList({"Earlier backups shown, 2 backups", "Earlier backups hidden"}));

  // The second press left the panel hidden, so it is opened again before looking for the button.
  model.setShowHistory(true);
  finishCount(counted({{"/DCIM", 1, 1}}, 1, 1));
  ASSERT_TRUE(earlier->reviewButton());
  EXPECT_EQ(earlier->reviewButton()->accessibleDescription(), "1 file is no longer on the phone · 1 byte");
}

} // namespace
} // namespace vantorell::testing
