/*
 * Checks startDetached(), which runs a task that nobody awaits. In the first test Qt's message
 * handler fills a local list; the task suspends on PhoneIO, resumes and throws, and the wait ends
 * when the failure is logged under the given label.
 */
#include "task/Task.h"

#include "support/Wait.h"
#include "task/PhoneIO.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vantorell;
using vantorell::testing::waitUntil;

namespace {

QStringList *captured = nullptr;

void capture(QtMsgType, const QMessageLogContext &, const QString &message) {
  if (captured)
    captured->append(message);
}

} // namespace

TEST(StartDetached, RunsTheTaskToItsEndAndLogsAnEscapingException) {
  QStringList messages;
  captured = &messages;
  QtMessageHandler previous = qInstallMessageHandler(capture);

  bool reached = false;
  startDetached(
      [](bool *reached) -> QCoro::Task<void> {
        co_await PhoneIO::run([] {});
        *reached = true;
        throw std::runtime_error("the phone went away");
      }(&reached),
      "refresh the device list");
  EXPECT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));

  // Put back before the checks, since a failing ASSERT_EQ returns early and `messages` is a local.
  qInstallMessageHandler(previous);
  captured = nullptr;
  EXPECT_TRUE(reached);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], "refresh the device list failed: the phone went away");
}

TEST(StartDetached, ATaskThatEndsAtOnceIsFine) {
  bool ran = false;
  startDetached(
      [](bool *ran) -> QCoro::Task<void> {
        *ran = true;
        co_return;
      }(&ran),
      "nothing much");
  // No wait: without a suspension the task is over when startDetached() returns.
  EXPECT_TRUE(ran);
}
