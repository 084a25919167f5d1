// Quitting: when the question is asked, its texts, what each answer does to
// the jobs, the exemptions, and the last window closing during a copy.
#include "shell/AppController.h"

#include "model/jobs/TransferJob.h"

#include "support/FakeBackupAwake.h"
#include "support/FakeClock.h"
#include "support/FakeDialogs.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

using namespace vantorell;
using vantorell::testing::FakeDialogs;

namespace {

using QuitState = JobSnapshot::State;
using QuitDirection = TransferJob::Direction;

// The fixture plays the application around the controller. Each environment hook reads or records
// a member at call time, so a test fills jobs, flags and dialog answers first, drives the
// controller, and then compares cancelled, leftBehind and steps. Because nothing is copied into
// the controller up front, a test may change jobs or flags between two quits.
class AppControllerTest : public ::testing::Test {
protected:
  AppControllerTest() {
    AppController::Environment environment;
    environment.isRunning = [this] {
      // A backup scan does not count as running, so a scan on its own never raises the question.
      // It still appears in the jobs hook, which is why Quit and Stop cancels it along with the
      // rest.
      return std::any_of(jobs.begin(), jobs.end(), [](const auto &job) {
        return job->running() && job->direction() != QuitDirection::backupScan;
      });
    };
    environment.backupRunning = [this] {
      // This selects the backup texts. A paused backup has to satisfy running() here, as the test
      // of those texts uses one.
      return std::any_of(jobs.begin(), jobs.end(),
                         [](const auto &job) { return job->running() && job->direction() == QuitDirection::backup; });
    };
    environment.jobs = [this] { return jobs; };
    environment.cancel = [this](TransferJob &job) {
      // The id is recorded before the job may end, so cancelled holds the calls in the order they
      // were made.
      cancelled.push_back(job.id());
      if (cancelEnds)
        end(job);
    };
    environment.automationActive = [this] { return automation; };
    environment.updaterRestarting = [this] { return restarting; };
    environment.leftBehind = [this](const std::vector<std::shared_ptr<TransferJob>> &unfinished) {
      for (const auto &job : unfinished)
        leftBehind.push_back(job->id());
    };
    // Both final hooks write into one list, so a single comparison shows that each ran once and
    // that the release came before the exit.
    environment.terminationSteps = [this] { steps.push_back("release keep-awake"); };
    environment.exit = [this] { steps.push_back("exit"); };
    controller.setEnvironment(environment);
  }

  std::shared_ptr<TransferJob> job(QuitDirection direction, QuitState state, bool hidden = false) {
    TransferJob::Fixed fixed;
    // Ids follow the position in jobs: the first job gets 1, the third gets 3. After jobs.clear()
    // the count starts at 1 again.
    fixed.id = jobs.size() + 1;
    fixed.direction = direction;
    auto made = std::make_shared<TransferJob>(fixed);
    JobSnapshot snapshot;
    snapshot.state = state;
    made->setSnapshot(snapshot);
    made->setHidden(hidden);
    jobs.push_back(made);
    return made;
  }

  // The job reports that it ended cancelled, as the core does once its
  // worker has stopped.
  static void end(TransferJob &job) {
    // Starting from the current snapshot changes the state alone and keeps its other values.
    JobSnapshot snapshot = job.snapshot();
    snapshot.state = QuitState::cancelled;
    job.setSnapshot(snapshot);
  }

  // Asks to quit and lets the question be answered.
  void quit() {
    controller.requestQuit();
    // This also returns for a quit that asked nothing, as the exempt cases need.
    vantorell::testing::waitUntil([&] { return !controller.asking(); });
  }

  // Declared before the controller, so it is in place when the controller is constructed and is
  // destroyed after it.
  FakeDialogs dialogs;
  AppController controller;
  std::vector<std::shared_ptr<TransferJob>> jobs;
  std::vector<std::uint64_t> cancelled;
  std::vector<std::uint64_t> leftBehind;
  std::vector<std::string> steps;
  bool automation = false;
  bool restarting = false;
  bool cancelEnds = true; // a cancelled job ends at once
};

TEST_F(AppControllerTest, QuitsAtOnceWhenNothingCountsAsRunning) {
  struct Case {
    const char *what;
    QuitDirection direction;
    QuitState state;
    bool automation;
    bool restarting;
  };
  // The last two rows hold a job that does count as running, so only the flag can explain why no
  // question comes.
  const Case cases[] = {
      {"nothing runs", QuitDirection::toComputer, QuitState::completed, false, false},
      {"a backup scan alone", QuitDirection::backupScan, QuitState::running, false, false},
      {"a copy under automation", QuitDirection::toComputer, QuitState::running, true, false},
      {"a copy while the updater restarts", QuitDirection::toPhone, QuitState::running, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one fixture. Without these resets the second row would find four steps
    // instead of two.
    jobs.clear();
    steps.clear();
    dialogs.asked.clear();
    job(c.direction, c.state);
    automation = c.automation;
    restarting = c.restarting;
    quit();
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(steps, (std::vector<std::string>{"release keep-awake", "exit"}));
  }
}

TEST_F(AppControllerTest, ACopyAsksAndKeepCopyingKeepsEverythingRunning) {
  job(QuitDirection::toComputer, QuitState::running);
  // The number is the index of the button in the alert: 0 is Keep Copying and 1 is Quit and Stop.
  dialogs.answers.push_back({0, false});
  quit();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  const Alert &alert = dialogs.asked[0].alert;
  EXPECT_EQ(alert.message, QStringLiteral("A copy is still running. Quit anyway?"));
  EXPECT_EQ(alert.informativeText, QStringLiteral("Files copied so far stay; the one in progress is removed."));
  EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Keep Copying"), QStringLiteral("Quit and Stop")}));
  EXPECT_TRUE(cancelled.empty());
  EXPECT_TRUE(steps.empty());

  // A later quit asks again; closing the alert without a button keeps
  // running too.
  quit();
  EXPECT_EQ(dialogs.asked.size(), 2u);
  EXPECT_TRUE(steps.empty());
}

TEST_F(AppControllerTest, ABackupTakesTheBackupTexts) {
  job(QuitDirection::toComputer, QuitState::running);
  // With a copy and a backup both present the backup decides the wording, even though it is paused
  // and was added last.
  job(QuitDirection::backup, QuitState::paused);
  quit();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].alert.message, QStringLiteral("A backup is still running. Quit anyway?"));
  EXPECT_EQ(dialogs.asked[0].alert.informativeText,
            QStringLiteral("What was copied stays, and the next backup continues from there."));
  EXPECT_EQ(dialogs.asked[0].alert.buttons.first(), QStringLiteral("Keep Backing Up"));
}

TEST_F(AppControllerTest, QuitAndStopCancelsEveryActiveJobThenQuits) {
  job(QuitDirection::toComputer, QuitState::running);       // 1
  job(QuitDirection::toPhone, QuitState::queued);           // 2
  job(QuitDirection::importNew, QuitState::paused);         // 3
  job(QuitDirection::toComputer, QuitState::running, true); // 4, hidden
  job(QuitDirection::backupScan, QuitState::running);       // 5
  job(QuitDirection::toComputer, QuitState::completed);     // 6
  job(QuitDirection::toPhone, QuitState::failed);           // 7
  job(QuitDirection::backup, QuitState::cancelled);         // 8
  dialogs.answers.push_back({1, false});
  quit();
  // Running, queued and paused jobs are cancelled in list order, the hidden one and the scan
  // included. Jobs 6 to 8 have already ended and must not be cancelled again.
  EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(steps, (std::vector<std::string>{"release keep-awake", "exit"}));
}

// The process ends only once the stopped copy has ended (and so removed the
// file in progress), or after a bounded wait for one that does not end.
TEST_F(AppControllerTest, QuitAndStopWaitsForTheStoppedJobsToEnd) {
  vantorell::testing::FakeClock clock;
  // From here cancelling only records the id. The job stays running until the test calls end(),
  // which is what makes the controller wait.
  cancelEnds = false;
  const auto copy = job(QuitDirection::toComputer, QuitState::running);
  dialogs.answers.push_back({1, false});
  controller.requestQuit();
  // The clock may move only after the cancel was seen, so that the time advanced falls within the
  // wait for the job.
  vantorell::testing::waitUntil([&] { return !cancelled.empty(); });
  clock.advance(AppController::kStopPoll * 3);
  QCoreApplication::processEvents();
  EXPECT_TRUE(steps.empty()) << "the copy is still removing its file";
  end(*copy);
  clock.advance(AppController::kStopPoll);
  vantorell::testing::waitUntil([&] { return !steps.empty(); });
  EXPECT_EQ(steps, (std::vector<std::string>{"release keep-awake", "exit"}));
  EXPECT_TRUE(leftBehind.empty()) << "the copy removed its own part file";

  // A job that never ends does not hold the quit for ever.
  steps.clear();
  cancelled.clear();
  // Emptying the list makes the next id 1 again, which the final check of leftBehind relies on.
  jobs.clear();
  job(QuitDirection::toComputer, QuitState::running);
  dialogs.answers.push_back({1, false});
  controller.requestQuit();
  vantorell::testing::waitUntil([&] { return !cancelled.empty(); });
  // The exact limit is not fixed here: the loop stops at the first step and fails the test only if
  // 200 polls pass without one.
  for (int i = 0; i < 200 && steps.empty(); ++i) {
    clock.advance(AppController::kStopPoll);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"release keep-awake", "exit"}));
  // Its part file is left to the next start.
  EXPECT_EQ(leftBehind, (std::vector<std::uint64_t>{1}));
}

TEST_F(AppControllerTest, TheLastWindowClosingQuitsOnlyWhenNothingRuns) {
  job(QuitDirection::toPhone, QuitState::running);
  // Unlike requestQuit(), closing the last window during a copy neither asks nor quits.
  controller.lastWindowClosed();
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(dialogs.asked.empty());

  jobs.front()->setSnapshot([] {
    JobSnapshot done;
    done.state = QuitState::completed;
    return done;
  }());
  controller.lastWindowClosed();
  EXPECT_EQ(steps, (std::vector<std::string>{"release keep-awake", "exit"}));
}

} // namespace

namespace {

// Only exit is set here, so the release has to come from what the environment does by default.
TEST(AppControllerTerminationTest, TheTerminationStepsReleaseTheKeepAwakeGuard) {
  vantorell::testing::FakeBackupAwake awake;
  awake.update(true, QStringLiteral("Backing up Test Phone"));
  AppController controller;
  bool exited = false;
  AppController::Environment environment;
  environment.exit = [&] {
    // Checking inside exit fixes the order. A check after terminate() would also pass if the guard
    // were released too late.
    EXPECT_FALSE(awake.isOn());
    exited = true;
  };
  controller.setEnvironment(environment);
  controller.terminate();
  EXPECT_TRUE(exited);
}

} // namespace
