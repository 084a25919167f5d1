// The transfers list and its rows: symbols, buttons and their help by job
// state, the progress part, the backup buttons, the list's header and
// footer, and the numbers the views share.
#include "views/transfers/TransferRow.h"
#include "model/browser/WindowSheets.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/notices/TransferJobCards.h"
#include "model/text/CopyProgressText.h"
#include "shell/WindowFactory.h"
#include "shell/WindowRegistry.h"
#include "views/design/AccessibleElement.h"
#include "views/design/SymbolView.h"
#include "views/design/WindowOpener.h"
#include "views/transfers/BackupRowButtons.h"
#include "views/transfers/TransferLook.h"
#include "views/transfers/TransfersList.h"
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>

#include "support/HeardEvents.h"
#include "support/Wait.h"
#include "views/transfers/TransfersViewsSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <gtest/gtest.h>

using namespace vantorell;

namespace vantorell::testing {
namespace {

using Direction = TransferJob::Direction;
using State = JobSnapshot::State;

// Checks the transfer views from the number helpers they share up to whole windows. Jobs are made
// from specs in a fixed state and put into rows directly, or into lists through the feed, and the
// tests compare what is shown. The recording feed only notes a request, such as "cancel 1", so a
// test that needs the outcome sets it by hand with setSnapshot, setSpeed or setJobs. Some tests
// also install process-wide hooks for announcements, windows and the opener, and these have to be
// cleared again before the test ends.
TEST(TransferLookTest, CardIdsPercentagesAndBarValues) {
  const struct {
    const char *id;
    std::optional<std::uint64_t> job;
  } ids[] = {{"job:42", 42},
             {"job:18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
             {"job:18446744073709551616", std::nullopt},
             {"job:", std::nullopt},
             {"job:-1", std::nullopt},
             {"job:+1", std::nullopt},
             {"job: 1", std::nullopt},
             {"job:0x1", std::nullopt},
             {"notice:1", std::nullopt}};
  // An id counts only as plain decimal digits after "job:". The largest 64-bit value is accepted
  // and the next one is refused instead of wrapping to 0; a sign, a space, a hex prefix or no
  // digits at all give no id.
  for (const auto &row : ids)
    EXPECT_EQ(TransferLook::cardJobId(QString::fromUtf8(row.id)), row.job) << row.id;

  // Percentages are cut, not rounded: 0.429 is 42.9 percent and gives 42. Values beyond the
  // integer range stop at its ends and NaN gives 0, since converting such doubles directly is
  // undefined in C++.
  EXPECT_EQ(TransferLook::wholePercent(0.429), 42);
  EXPECT_EQ(TransferLook::wholePercent(0.001), 0);
  EXPECT_EQ(TransferLook::wholePercent(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(TransferLook::wholePercent(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(TransferLook::wholePercent(std::nan("")), 0);
  // The bar's value is held between 0 and 1, and a job without a fraction counts as 0.
  EXPECT_EQ(TransferLook::barValue(1.7), 1.0);
  EXPECT_EQ(TransferLook::barValue(-0.5), 0.0);
  EXPECT_EQ(TransferLook::barValue(std::nullopt), 0.0);
}

// Builds rows straight from specs, without a list around them. The rows hold on to the feed and
// the center, so they must not outlive them.
class TransferRowTest : public BrowserModelTest {
protected:
  // Ids count up from 1 in each test, as each test gets a fresh fixture; expectations such as
  // "retry 2" or "failures2" rely on the order of these calls. The fixture owns the row, so the
  // pointer stays good until the test is over. Without a window the row behaves as one in the
  // Transfers window.
  TransferRow *row(const JobSpec &spec, BrowserModel *window = nullptr) {
    auto *made = new TransferRow(makeTransfersJob(++m_ids, spec), window, *center, feed);
    m_rows.emplace_back(made);
    return made;
  }
  // Keeps the order in which the buttons are shown, so comparing the result checks the order too.
  static QStringList titles(const TransferRow &row) {
    QStringList titles;
    for (const RowButton &button : row.shownButtons())
      titles << button.title;
    return titles;
  }

  test::FakeReducedMotion still{true};
  RecordingTransfersFeed feed;
  // Declared after the feed so that the rows are destroyed before it.
  std::vector<std::unique_ptr<TransferRow>> m_rows;
  std::uint64_t m_ids = 0;
};

// The number on Retry depends on how the job ended. A completed job counts its failed files: 2
// failed gives "Retry 2". A failed job counts what is left: 10 - 4 gives "Retry 6", and 12 done of
// 10 would give -2 but is held at 1. A failed job with error code 7 is treated as cancelled and
// gets no Retry. Show needs at least one copied file, so a job that skipped everything has no
// buttons.
TEST_F(TransferRowTest, SymbolsButtonsAndHelpFollowTheJob) {
  const struct {
    const char *what;
    JobSpec spec;
    const char *symbol;
    QStringList buttons;
    TransferRow::Progress progress;
  } cases[] = {
      {"queued",
       {Direction::toComputer, State::queued, 0, 4},
       "arrow.down.to.line",
       {"Cancel"},
       TransferRow::Progress::none},
      {"running up",
       {Direction::toPhone, State::running, 1, 4},
       "arrow.up.to.line",
       {"Pause", "Cancel"},
       TransferRow::Progress::bar},
      {"paused import",
       {Direction::importNew, State::paused, 1, 4},
       "square.and.arrow.down.on.square",
       {"Resume", "Cancel"},
       TransferRow::Progress::bar},
      {"completed, copied",
       {.state = State::completed, .copied = 2},
       "checkmark.circle.fill",
       {"Show"},
       TransferRow::Progress::none},
      {"completed, all skipped",
       {.state = State::completed, .skipped = 2},
       "info.circle",
       {},
       TransferRow::Progress::none},
      {"completed with failures",
       {.state = State::completed, .copied = 1, .failed = 2},
       "exclamationmark.triangle.fill",
       {"Show", "Retry 2", "Details"},
       TransferRow::Progress::none},
      {"failed 4 of 10",
       {.state = State::failed, .filesDone = 4, .filesTotal = 10, .errorCode = 3},
       "exclamationmark.triangle.fill",
       {"Retry 6"},
       TransferRow::Progress::none},
      {"failed past the end",
       {.state = State::failed, .filesDone = 12, .filesTotal = 10},
       "exclamationmark.triangle.fill",
       {"Retry 1"},
       TransferRow::Progress::none},
      {"failed as cancelled",
       {.state = State::failed, .filesDone = 1, .filesTotal = 10, .errorCode = 7},
       "exclamationmark.triangle.fill",
       {},
       TransferRow::Progress::none},
      {"cancelled with failures",
       {.state = State::cancelled, .failed = 1},
       "arrow.down.to.line",
       {"Details"},
       TransferRow::Progress::none},
      {"backup scanning",
       {.direction = Direction::backup,
        .state = State::running,
        .filesDone = 5,
        .filesTotal = 5,
        .phase = QStringLiteral("scanning")},
       "clock.arrow.circlepath",
       {"Cancel"},
       TransferRow::Progress::scanning},
  };
  startReady();
  for (const auto &c : cases) {
    const TransferRow *shown = row(c.spec);
    EXPECT_EQ(shown->symbolName(), QString::fromUtf8(c.symbol)) << c.what;
    EXPECT_EQ(titles(*shown), c.buttons) << c.what;
    // The backup case has 5 of 5 files done and still expects the scanning style: while scanning,
    // the phase decides and the counts do not.
    EXPECT_EQ(shown->progressShown(), c.progress) << c.what;
  }

  // Retry asks for the job's own phone.
  const TransferRow *here = row({.state = State::failed, .filesDone = 4, .filesTotal = 10});
  EXPECT_TRUE(here->button(QStringLiteral("Retry 6"))->isEnabled());
  EXPECT_EQ(here->shownButtons().front().help, QStringLiteral("Copy the rest; files already copied are skipped"));
  // Same job but with another phone's id. The button keeps its place and its count but is
  // disabled, and its help names the phone to connect.
  const TransferRow *elsewhere =
      row({.state = State::failed, .filesDone = 4, .filesTotal = 10, .phoneId = QStringLiteral("other")});
  EXPECT_FALSE(elsewhere->button(QStringLiteral("Retry 6"))->isEnabled());
  EXPECT_EQ(elsewhere->shownButtons().front().help, QStringLiteral("Connect Test Phone to retry"));
  EXPECT_EQ(row({.state = State::queued})->shownButtons().front().help,
            QStringLiteral("Stops now; files already copied stay, the one in progress is removed"));
  // The symbol says where the job goes.
  EXPECT_EQ(row({Direction::toPhone, State::running})->findChild<SymbolView *>()->accessibleName(),
            QStringLiteral("To Test Phone"));
  EXPECT_EQ(row({Direction::importNew, State::running})->findChild<SymbolView *>()->accessibleName(),
            QStringLiteral("To Computer"));
  // The problem detail is in the primary style.
  EXPECT_TRUE(row({.state = State::completed, .copied = 1, .failed = 2})->detailProblem());
}

// A copy that copied nothing carries one mark everywhere: its row shows
// what its notice shows, and neither says it went well.
TEST_F(TransferRowTest, ACopyThatCopiedNothingHasTheMarkOfItsNotice) {
  const struct {
    const char *what;
    JobSpec spec;
  } cases[] = {
      {"all skipped", {.state = State::completed, .skipped = 2}},
      {"all skipped, to the phone", {.direction = Direction::toPhone, .state = State::completed, .skipped = 1}},
      {"an empty folder", {.state = State::completed}},
      {"copied", {.state = State::completed, .copied = 2}},
      {"with failures", {.state = State::completed, .copied = 1, .failed = 2}},
  };
  startReady();
  for (const auto &c : cases) {
    // The card and the row get separate jobs made from one spec, so they can agree only through
    // the job's state and counts, not through a shared object or id.
    const auto job = makeTransfersJob(50, c.spec);
    const ToastItem card = TransferJobCards::card(*job);
    const TransferRow *shown = row(c.spec);
    EXPECT_EQ(shown->symbolName(), card.symbol) << c.what;
    // Holds in both directions: a check mark without a success tone fails, and so does a success
    // tone without a check mark.
    EXPECT_EQ(shown->symbolName() == QStringLiteral("checkmark.circle.fill"), card.tone == ToastTone::success)
        << c.what;
  }
  // The empty folder says so.
  const auto empty = makeTransfersJob(51, {.state = State::completed});
  EXPECT_EQ(TransferJobTexts::title(*empty), QStringLiteral("Nothing copied to ~/Downloads"));
  EXPECT_TRUE(TransferJobTexts::detail(*empty)->endsWith(QStringLiteral("There was nothing to copy")))
      << TransferJobTexts::detail(*empty)->toStdString();
}

TEST_F(TransferRowTest, ProgressFactsAndTheAccessibleValue) {
  // The last two numbers are bytes done and bytes in all: 2,500,000,000 of 10,000,000,000 is 0.25,
  // so the value says 25 percent and the bar stands at a quarter of its scale.
  TransferRow *copying = row({Direction::toComputer, State::running, 3, 12, 2'500'000'000, 10'000'000'000});
  EXPECT_EQ(copying->value(), QStringLiteral("25 percent, 3 of 12 files"));
  EXPECT_EQ(copying->barSteps(), TransferLook::kBarScale / 4);
  EXPECT_FALSE(copying->factsText().isEmpty());
  // No byte counts are given, so the percentage is 0. A total of one reads "file", not "files".
  EXPECT_EQ(row({Direction::toComputer, State::running, 0, 1})->value(), QStringLiteral("0 percent, 0 of 1 file"));
  TransferRow *empty = row({Direction::toComputer, State::running});
  // With neither files nor bytes in all there is nothing to measure against, so the value is empty
  // instead of "0 percent".
  EXPECT_EQ(empty->value(), QString());
  EXPECT_EQ(empty->barSteps(), 0);
  // A bar holds the fraction clamped; the value keeps the job's number.
  TransferRow *over = row({Direction::toComputer, State::running, 1, 1, 300, 100});
  EXPECT_EQ(over->barSteps(), TransferLook::kBarScale);
  EXPECT_EQ(over->value(), QStringLiteral("300 percent, 1 of 1 file"));

  // Running with a speed: the facts show it and the time left is shown.
  // Paused: the bar and the facts, without speed or time left.
  auto job = copying->job();
  // The row follows the job at once: its texts are read right after the change, with no event loop
  // run in between.
  job->setSpeed(1'000'000);
  const TransferProgress progress = job->snapshot().progress;
  EXPECT_EQ(copying->factsText(), CopyProgressText::facts(progress, 1'000'000));
  EXPECT_TRUE(copying->factsText().contains(QStringLiteral("/s"))) << copying->factsText().toStdString();
  // Makes sure there is a time to compare before it is dereferenced. 7,500,000,000 bytes are left
  // at 1,000,000 a second, which is 7,500 seconds.
  ASSERT_TRUE(CopyProgressText::timeLeft(progress.bytesTotal - progress.bytesDone, 1'000'000));
  EXPECT_EQ(copying->timeLeftText(), *CopyProgressText::timeLeft(progress.bytesTotal - progress.bytesDone, 1'000'000));
  JobSnapshot paused = job->snapshot();
  paused.state = State::paused;
  job->setSnapshot(paused);
  EXPECT_EQ(titles(*copying), (QStringList{"Resume", "Cancel"}));
  EXPECT_FALSE(copying->factsText().contains(QStringLiteral("/s")));
  EXPECT_TRUE(copying->timeLeftText().isEmpty());
}

// The facts and time-left lines take no focus: a running job's buttons,
// which do, are read with them, so the keys reach how far it is and how long
// it will take.
TEST_F(TransferRowTest, TheFactsAndTimeLeftAreReadWhereTheKeysLand) {
  TransferRow *copying = row({Direction::toComputer, State::running, 15, 64, 353'200'000, 1'180'000'000});
  copying->job()->setSpeed(9'500'000);
  // Every string contains the empty string, so without these two checks the comparisons at the end
  // would pass on empty lines.
  ASSERT_FALSE(copying->factsText().isEmpty());
  ASSERT_FALSE(copying->timeLeftText().isEmpty());
  QPushButton *pause = copying->button(QStringLiteral("Pause"));
  ASSERT_TRUE(pause);
  copying->show();
  copying->activateWindow();
  // Keyboard focus lands on a widget only in the active window, and activation arrives through the
  // event loop.
  ASSERT_TRUE(QTest::qWaitForWindowActive(copying));
  // From the row's other button, as Tab comes.
  copying->button(QStringLiteral("Cancel"))->setFocus(Qt::TabFocusReason);
  // Lets the events of the first focus change pass before listening starts, so that only the move
  // to Pause is heard.
  settle();
  test::HeardEvents heard;
  pause->setFocus(Qt::BacktabFocusReason);
  settle();
  // Takes the description sent with the focus event itself, as a screen reader would get it. It
  // stays empty if Pause never reports focus, and the checks below then fail.
  QString described;
  for (const test::HeardEvents::Heard &event : heard.events())
    if (event.type == QAccessible::Focus && event.object == pause)
      described = event.description;
  EXPECT_TRUE(described.contains(copying->factsText())) << described.toStdString();
  EXPECT_TRUE(described.contains(copying->timeLeftText())) << described.toStdString();
}

TEST_F(TransferRowTest, ButtonsGoToTheFeedAndTheWindow) {
  openWindow();
  // This row becomes job 1 and has no window; the completed one below becomes job 2 and is given
  // the model, which its Details button needs for the sheet.
  TransferRow *running = row({Direction::toComputer, State::running, 1, 4});
  // No lane queue: Pause does nothing, and the row stays as it was.
  running->button(QStringLiteral("Pause"))->click();
  EXPECT_EQ(titles(*running), (QStringList{"Pause", "Cancel"}));
  running->button(QStringLiteral("Cancel"))->click();
  TransferRow *done = row({.state = State::completed, .copied = 1, .failed = 1}, model.get());
  done->button(QStringLiteral("Show"))->click();
  done->button(QStringLiteral("Retry 1"))->click();
  // Opens the popover state first, so that the check below can tell that Details closed it.
  model->setShowTransfers(true);
  done->button(QStringLiteral("Details"))->click();
  // Pause leaves no entry, and neither does Details, which goes to the window's sheets and not to
  // the feed.
  EXPECT_EQ(feed.calls, (QStringList{"cancel 1", "show 2", "retry 2"}));
  EXPECT_FALSE(model->showTransfers());
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->id(), QStringLiteral("failures2"));
}

// A paused row's Resume reads "Paused" as the focus lands on it; Resume
// pressed says "Resumed", as the Pause the focus lands on says nothing of it.
TEST_F(TransferRowTest, ResumeSaysResumed) {
  TransferRow *paused = row({Direction::toComputer, State::paused, 1, 4});
  ASSERT_TRUE(paused->button(QStringLiteral("Resume")));
  EXPECT_EQ(paused->button(QStringLiteral("Resume"))->accessibleDescription(), QStringLiteral("Paused"));
  QStringList said;
  // The probe gets the widget that carries an announcement, and the spoken text is its accessible
  // name.
  AccessibleElement::setAnnounceProbe([&said](QWidget *news) { said << news->accessibleName(); });
  // The probe is shared by the whole process and refers to a local list. The guard is declared
  // after that list, so it removes the probe first, also when an ASSERT leaves the test early.
  const auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  paused->button(QStringLiteral("Resume"))->click();
  // Qt's QTRY_COMPARE reports to Qt's test runner, which no test here reads.
  EXPECT_TRUE(waitUntil([&said] { return !said.isEmpty(); }));
  // Joins all that was heard, so a second announcement would fail the comparison as well.
  EXPECT_EQ(said.join(QStringLiteral(" | ")).toStdString(), "Resumed");
}

// Asks BackupRowButtons for the buttons directly, without a row. A backup that failed but is
// waiting for its phone is not over: it offers Cancel, not Back Up Again. While scanning there is
// no Pause.
TEST_F(TransferRowTest, BackupButtonsByState) {
  QTemporaryDir folder;
  const QUrl there = QUrl::fromLocalFile(folder.path());
  // A path inside the temporary folder that is never created. Show appears only when the
  // destination exists, so the same state is tried with both folders.
  const QUrl gone = QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone")));
  const QString cancelHelp = QStringLiteral("Stops now; what was copied stays and the next backup continues");
  const struct {
    const char *what;
    JobSpec spec;
    QStringList buttons;
  } cases[] = {
      {"queued", {Direction::backup, State::queued}, {"Cancel"}},
      {"scanning",
       {.direction = Direction::backup, .state = State::running, .phase = QStringLiteral("scanning")},
       {"Cancel"}},
      {"copying", {Direction::backup, State::running}, {"Pause", "Cancel"}},
      {"paused", {Direction::backup, State::paused}, {"Resume", "Cancel"}},
      {"waiting",
       {.direction = Direction::backup, .state = State::failed, .waiting = TransferJob::Waiting::unplugged},
       {"Cancel"}},
      {"completed", {.direction = Direction::backup, .state = State::completed, .destination = there}, {"Show"}},
      {"completed, folder gone", {.direction = Direction::backup, .state = State::completed, .destination = gone}, {}},
      {"completed with failures",
       {.direction = Direction::backup, .state = State::completed, .failed = 1, .destination = there},
       {"Details", "Back Up Again", "Show"}},
      {"failed",
       {.direction = Direction::backup, .state = State::failed, .destination = there},
       {"Back Up Again", "Show"}},
      {"cancelled, folder gone",
       {.direction = Direction::backup, .state = State::cancelled, .destination = gone},
       {"Back Up Again"}},
  };
  for (const auto &c : cases) {
    const auto job = makeTransfersJob(1, c.spec);
    QStringList titles;
    for (const RowButton &button : BackupRowButtons::buttons(*job))
      titles << button.title;
    EXPECT_EQ(titles, c.buttons) << c.what;
  }
  EXPECT_EQ(BackupRowButtons::buttons(*makeTransfersJob(1, {Direction::backup, State::queued})).front().help,
            cancelHelp);
  // Cancel has another help text here: a waiting backup has no copy in progress, so the button
  // ends the waiting.
  EXPECT_EQ(BackupRowButtons::buttons(*makeTransfersJob(1, {.direction = Direction::backup,
                                                            .state = State::failed,
                                                            .waiting = TransferJob::Waiting::locked}))
                .front()
                .help,
            QStringLiteral("Stop waiting; the files copied so far stay"));
}

TEST_F(TransferRowTest, InTheTransfersWindowTheSheetButtonsUseTheFirstOpenWindow) {
  const auto job = makeTransfersJob(9, {.direction = Direction::backup, .state = State::failed, .failed = 1});
  // The first browser window as the shell gives it.
  BackupRowButtons::setFirstWindow([] { return WindowRegistry::shared().frontModel<BrowserModel>().data(); });
  // No browser window: nothing happens.
  BackupRowButtons::backUpAgain(nullptr);
  openWindow();
  // Makes the model the front browser window that the function above returns.
  WindowRegistry::shared().addModel(model.get());
  model->setShowTransfers(true);
  // Made without a window, as in the Transfers window, so its buttons have to go through the
  // lookup. It is the first row of the test, hence "failures1" below.
  TransferRow *inWindow = row({.direction = Direction::backup, .state = State::failed, .failed = 1});
  inWindow->button(QStringLiteral("Back Up Again"))->click();
  EXPECT_FALSE(model->showTransfers());
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->id(), QStringLiteral("backup"));
  inWindow->button(QStringLiteral("Details"))->click();
  // The backup sheet is still open at this click; the failures sheet takes its place.
  EXPECT_EQ(model->sheets().sheet()->id(), QStringLiteral("failures1"));
  // The function is static and would otherwise still be set for the tests that follow.
  BackupRowButtons::setFirstWindow({});
}

// Takes over the feed and the helpers but gives the list tests a suite name of their own. The
// lists make their own rows from the feed's jobs.
class TransfersListTest : public TransferRowTest {};

TEST_F(TransfersListTest, HeaderRowsAndFooter) {
  openWindow();
  // Both lists watch the same feed. The flag tells them apart: the popover has a button that opens
  // the window, and the window's list has none.
  TransfersList popover(model.get(), false, *center, feed);
  TransfersList window(nullptr, true, *center, feed);
  EXPECT_FALSE(popover.emptyText()->isHidden());
  EXPECT_EQ(popover.emptyText()->text(), QStringLiteral("Copies between the phone and this computer show up here."));
  EXPECT_TRUE(popover.clearButton()->isHidden());
  ASSERT_TRUE(popover.openButton());
  EXPECT_FALSE(window.openButton());

  // A hidden finished job counts for nothing.
  auto hidden = makeTransfersJob(1, {.state = State::completed});
  hidden->setHidden(true);
  feed.add(hidden);
  EXPECT_TRUE(popover.rows().empty());
  EXPECT_TRUE(popover.clearButton()->isHidden());

  auto running = makeTransfersJob(2, {.state = State::running});
  feed.add(running);
  // A running job is nothing to clear, so the button stays hidden until the waiting backup, whose
  // state is failed, is added.
  EXPECT_TRUE(popover.clearButton()->isHidden());
  auto waiting = makeTransfersJob(
      3, {.direction = Direction::backup, .state = State::failed, .waiting = TransferJob::Waiting::unplugged});
  feed.add(waiting);
  ASSERT_EQ(popover.rows().size(), 2u);
  EXPECT_EQ(popover.rows().front()->job(), waiting); // newest first
  EXPECT_TRUE(popover.emptyText()->isHidden());
  EXPECT_FALSE(popover.clearButton()->isHidden());
  popover.clearButton()->click();
  // The recording feed only notes the request and removes nothing, so both rows are still there
  // for the next steps.
  EXPECT_EQ(feed.calls, QStringList{"clear"});

  // The running job ends: its own row changes, the list keeps its rows.
  TransferRow *first = popover.rows().back();
  JobSnapshot done = running->snapshot();
  done.state = State::completed;
  running->setSnapshot(done);
  EXPECT_EQ(popover.rows().back(), first);
  feed.setJobs({waiting});
  EXPECT_EQ(popover.rows().size(), 1u);
  EXPECT_FALSE(popover.clearButton()->isHidden()); // the waiting backup stays
  // The window's list drops the finished job as well, without being touched by the test.
  EXPECT_EQ(window.rows().size(), 1u);

  // "Open in Window" closes the popover, then opens the window.
  QStringList events;
  // Notes the popover's state at the moment the window is asked for, which is what proves the
  // order of the two steps.
  WindowOpener::shared().setOpenById([&](const QString &id) {
    events << (model->showTransfers() ? QStringLiteral("popover open") : QStringLiteral("popover closed")) << id;
  });
  model->setShowTransfers(true);
  popover.openButton()->click();
  // The handler refers to local variables and the opener is shared, so it must be taken out before
  // the test ends.
  WindowOpener::shared().setOpenById({});
  EXPECT_EQ(events, (QStringList{"popover closed", "transfers"}));
}

TEST_F(TransfersListTest, RowsOutOfSightCatchUpWhenScrolledIntoView) {
  std::vector<std::shared_ptr<TransferJob>> jobs;
  // Counts down because the feed lists the newest job first; job 1 ends up as the last of 40 rows,
  // far below the 300 pixels in view.
  for (std::uint64_t id = 40; id >= 1; --id)
    jobs.push_back(makeTransfersJob(id, {.state = State::running, .filesDone = 1, .filesTotal = 4}));
  feed.setJobs(jobs);
  TransfersList list(nullptr, true, *center, feed);
  list.resize(460, 300);
  list.show();
  // Lays the list out, so that it is settled which rows are in sight before the job changes.
  QCoreApplication::processEvents();
  TransferRow *oldest = list.rows().back();
  JobSnapshot later = oldest->job()->snapshot();
  later.state = State::paused;
  oldest->job()->setSnapshot(later);
  // The job is already paused but the row only marks itself as behind and keeps the buttons of the
  // running state. It catches up once scrolling brings it into view.
  EXPECT_TRUE(oldest->behind());
  EXPECT_EQ(titles(*oldest), (QStringList{"Pause", "Cancel"}));
  list.scrollArea()->verticalScrollBar()->setValue(list.scrollArea()->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_FALSE(oldest->behind());
  EXPECT_EQ(titles(*oldest), (QStringList{"Resume", "Cancel"}));
}

TEST_F(TransfersListTest, TheTransfersWindowIsOneWindowWithTheWholeList) {
  QWidget *window = WindowFactory::shared().open(QStringLiteral("transfers"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->objectName(), QStringLiteral("transfers"));
  EXPECT_TRUE(qobject_cast<QMainWindow *>(window));
  EXPECT_EQ(window->minimumSize(), QSize(380, 300));
  auto *list = window->findChild<TransfersList *>();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->inWindow());
  EXPECT_FALSE(list->openButton());
  // Opening by the same id again returns the existing window, not a second one.
  EXPECT_EQ(WindowFactory::shared().open(QStringLiteral("transfers")), window);
  QPointer<QWidget> gone(window);
  window->close();
  // Deletion of a closed window waits for a deferred delete event. Sending it here lets the
  // QPointer show that closing destroys the window instead of hiding it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(gone);
}

} // namespace
} // namespace vantorell::testing

namespace vantorell::testing {
namespace {

// Clear Finished goes with the finished rows: it says how many it cleared
// and leaves the keyboard on the first row left.
TEST_F(TransfersListTest, ClearFinishedSaysWhatItClearedAndKeepsTheKeyboard) {
  openWindow();
  QWidget window;
  // The surrounding window owns the list and is declared after the feed, so the list is gone
  // before the feed is.
  auto *list = new TransfersList(nullptr, true, *center, feed, &window);
  window.resize(500, 400);
  list->resize(500, 400);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  feed.add(makeTransfersJob(1, {.state = State::completed}));
  feed.add(makeTransfersJob(2, {.state = State::completed}));
  const auto running = makeTransfersJob(3, {.state = State::running});
  feed.add(running);
  QCoreApplication::processEvents();
  ASSERT_FALSE(list->clearButton()->isHidden());
  QStringList said;
  AccessibleElement::setAnnounceProbe([&said](QWidget *news) { said << news->accessibleName(); });
  const auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  list->clearButton()->setFocus();
  // Clears by key with the focus on the button itself, since what happens to that focus is the
  // point of the test.
  QTest::keyClick(list->clearButton(), Qt::Key_Space);
  // The center clears them as it is asked.
  ASSERT_EQ(feed.calls.back(), "clear");
  // The recording feed keeps its jobs when asked to clear, so the test plays the center's part and
  // leaves only the running one.
  feed.setJobs({running});
  ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
  // Three rows less the one that stays makes 2. The announcement comes after the list has changed,
  // hence the wait.
  EXPECT_EQ(said, QStringList({"Cleared 2 finished transfers"}));
  ASSERT_EQ(list->rows().size(), 1u);
  QWidget *focused = QApplication::focusWidget();
  ASSERT_TRUE(focused);
  // The button that had the focus goes away with the finished rows. The focus has to move inside
  // the remaining row; which of its widgets takes it is left open.
  EXPECT_TRUE(list->rows().front()->isAncestorOf(focused)) << focused->metaObject()->className();
}

} // namespace
} // namespace vantorell::testing
