// What the command sets share: numbers read whole, pauses and sizes held
// within bounds, and the one writer of string lists.
#include "automation/AutomationContext.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantorell;

// Stricter than strtod in one respect: strtod skips leading white space, while here a blank on
// either side makes the word no number.
TEST(AutomationContext, NumbersAreWholeWordsAsStrtodReadsThem) {
  struct Case {
    const char *word;
    std::optional<double> expected;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  // Hexadecimal works with and without an exponent: 0x1p3 is 1 times 2 to the 3rd, so 8. A value
  // too large for a double, such as 1e400, is still a number and reads as infinity, so callers
  // must bound what they get.
  const std::vector<Case> cases{
      {"2", 2.0},
      {"-3", -3.0},
      {"0.25", 0.25},
      {"1e3", 1000.0},
      {"0x1p3", 8.0},
      {"0x10", 16.0},
      {"1e400", infinity},
      {"-1e400", -infinity},
      {"inf", infinity},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1\t", std::nullopt},
      {"\t1", std::nullopt},
      {"", std::nullopt},
      {"1,5", std::nullopt},
      {"abc", std::nullopt},
      {"2s", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(automation::number(QString::fromUtf8(c.word)), c.expected) << c.word;

  // NaN equals nothing, itself included, so it cannot stand in the table above and is checked with
  // isnan.
  const std::optional<double> notANumber = automation::number(QStringLiteral("nan"));
  ASSERT_TRUE(notANumber);
  EXPECT_TRUE(std::isnan(*notANumber));
}

// A missing number and NaN give the fallback. Everything else is clamped to 0 to 86400, which is
// 24 times 3600 seconds, infinities included.
TEST(AutomationContext, SecondsFallBackForNanAndStayWithinADay) {
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(automation::seconds(std::nullopt, 1.0), 1.0);
  EXPECT_EQ(automation::seconds(std::nan(""), 1.0), 1.0);
  EXPECT_EQ(automation::seconds(infinity, 1.0), 86400.0);
  EXPECT_EQ(automation::seconds(1e12, 1.0), 86400.0);
  EXPECT_EQ(automation::seconds(-infinity, 1.0), 0.0);
  EXPECT_EQ(automation::seconds(-5.0, 1.0), 0.0);
  EXPECT_EQ(automation::seconds(2.5, 1.0), 2.5);

  // Sizes are clamped to 1 to 16384. There is no fallback here, so NaN ends at the lower bound.
  EXPECT_EQ(automation::sizeOf(1e12), 16384);
  EXPECT_EQ(automation::sizeOf(-infinity), 1);
  EXPECT_EQ(automation::sizeOf(std::nan("")), 1);
  EXPECT_EQ(automation::sizeOf(800.0), 800);
}

TEST(AutomationContext, StringListsEscapeQuotesBackslashesAndControls) {
  EXPECT_EQ(automation::stringList({}), QStringLiteral("[]"));
  EXPECT_EQ(automation::stringList({QStringLiteral("a")}), QStringLiteral("[\"a\"]"));
  // Characters outside ASCII, such as curly quotes and dashes, pass through unescaped.
  EXPECT_EQ(automation::stringList({QStringLiteral("1:running:Copying \u201ca.jpg\u201d"), QStringLiteral("\u2014")}),
            QStringLiteral("[\"1:running:Copying \u201ca.jpg\u201d\", \"\u2014\"]"));
  EXPECT_EQ(automation::stringList({QStringLiteral("say \"hi\""), QStringLiteral("C:\\dir")}),
            QStringLiteral("[\"say \\\"hi\\\"\", \"C:\\\\dir\"]"));
  EXPECT_EQ(automation::stringList({QStringLiteral("a\nb\tc\rd"), QString(QChar(0x01)) + QChar(0x7f)}),
            QStringLiteral("[\"a\\nb\\tc\\rd\", \"\\u{1}\\u{7f}\"]"));
  EXPECT_EQ(automation::stringList({QString()}), QStringLiteral("[\"\"]"));
}

TEST(AutomationContext, APauseSleepsOnTheSharedClockAndHugeOnesAreBounded) {
  vantorell::testing::FakeClock clock;
  {
    QCoro::Task<void> pause = automation::pause(0.0);
    EXPECT_TRUE(pause.isReady()) << "no pause for zero";
  }
  {
    QCoro::Task<void> pause = automation::pause(std::nan(""));
    EXPECT_TRUE(pause.isReady());
  }
  // Infinity is cut to 86400 seconds, so the fake clock can reach the end of the pause.
  QCoro::Task<void> pause = automation::pause(std::numeric_limits<double>::infinity());
  ASSERT_FALSE(pause.isReady());
  // One millisecond short of the day the pause must still hold; the next millisecond ends it.
  // Together the two steps pin the bound exactly.
  clock.advance(std::chrono::hours(24) - std::chrono::milliseconds(1));
  QCoreApplication::processEvents();
  EXPECT_FALSE(pause.isReady());
  clock.advance(std::chrono::milliseconds(1));
  // The clock's advance only makes the wake-up due. The coroutine resumes from the event loop, so
  // posted events are delivered before looking.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(pause.isReady()) << "an endless pause lasts a day";
}
