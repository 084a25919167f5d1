#pragma once
// The script run's tests: one browser window's model over the simulated
// phone, registered as the front model, the printed lines collected, and a
// way to run a command or a run on the fake clock and see how long it took;
// and a base for the tests of one command set.

#include "model/browser/BrowserModelSupport.h"

#include "automation/AutomationCommands.h"
#include "automation/AutomationContext.h"
#include "shell/WindowRegistry.h"

#include <chrono>

namespace vantorell::testing {

class AutomationRunTest : public BrowserModelTest {
protected:
  void SetUp() override {
    BrowserModelTest::SetUp();
    automation::setPrintSink([this](const QString &text) { printed << text; });
  }
  void TearDown() override {
    automation::setPrintSink(nullptr);
    BrowserModelTest::TearDown();
  }

  // Opens the window over `fixture` and makes its model the front one.
  void openFront(const QByteArray &fixture = kFixture) {
    openWindow(fixture);
    WindowRegistry::shared().addModel(model.get());
    ASSERT_EQ(WindowRegistry::shared().frontModel<BrowserModel>(), model.get());
  }

  automation::Line line(const QString &word, const QString &argument = QString()) const {
    return automation::Line{word, argument, QPointer<BrowserModel>(model.get())};
  }

  // Turns the event loop, with the phone's blocking calls let to end, and
  // moves the fake clock on in steps of 10 ms until `task` is over; answers
  // the fake time that passed. `during` runs once after each step.
  template <class T>
  std::chrono::milliseconds finishTimed(QCoro::Task<T> &task, const std::function<void()> &during = {}) {
    const Clock::Instant start = clock.now();
    for (int step = 0; step < 100000 && !task.isReady(); ++step) {
      PhoneIO::pool()->waitForDone();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (task.isReady())
        break;
      clock.advance(std::chrono::milliseconds(10));
      if (during)
        during();
    }
    EXPECT_TRUE(task.isReady()) << "the task did not end";
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
  }

  // Runs one line through the phone commands; answers the time it took.
  std::chrono::milliseconds command(const QString &word, const QString &argument = QString()) {
    QCoro::Task<bool> task = automation::phoneCommand(line(word, argument));
    const std::chrono::milliseconds took = finishTimed(task);
    EXPECT_TRUE(QCoro::waitFor(task)) << word.toStdString() << " is a phone command";
    return took;
  }

  QStringList printed;
};

class CommandSetTest : public BrowserModelTest {
protected:
  struct Outcome {
    bool known = false;
    std::chrono::milliseconds took{0};
  };

  // Runs one command of `commandSet` on the window's model (none without a
  // window), moving the fake clock on 0.1 s at a time while it pauses.
  Outcome runWith(QCoro::Task<bool> (*commandSet)(const automation::Line &), const QString &word,
                  const QString &argument) {
    const Clock::Instant start = clock.now();
    const automation::Line line{word, argument, QPointer<BrowserModel>(model.get())};
    QCoro::Task<bool> task = commandSet(line);
    for (int step = 0; step < 1000 && !task.isReady(); ++step) {
      spin();
      if (task.isReady())
        break;
      // Nothing sleeps: the command waits for the phone, in real time.
      if (clock.sleepers() == 0)
        settle();
      else
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(task.isReady()) << word.toStdString() << " never ended";
    const bool known = finish(std::move(task));
    return {known, std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start)};
  }
};

} // namespace vantorell::testing
