/*
 * Checks how the desktop's wish for less motion is read over D-Bus. The answer may arrive later:
 * until a helper has settled, and also when no portal replies, it reports that motion is not
 * reduced. Unwrapping the reply is tested apart from the bus, and a fake shows that shared() can
 * be replaced and restored.
 */
#include "platform/ReducedMotion.h"
#include "support/FakeReducedMotion.h"

#include <QDBusVariant>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(ReducedMotion, AnimatesWithoutAPortal) {
  // No bus at all, and a bus on which no portal answers.
  const QDBusConnection noBus = QDBusConnection::connectToBus(
      QStringLiteral("unix:path=/nonexistent/vantorell-test-bus"), QStringLiteral("vantorell-test-no-bus"));
  ASSERT_FALSE(noBus.isConnected());
  ReducedMotion withoutBus(noBus);
  ReducedMotion withoutPortal(QDBusConnection::sessionBus(), QStringLiteral("org.kelvra.vantorell.test.NoPortal"));

  for (ReducedMotion *helper : {&withoutBus, &withoutPortal}) {
    EXPECT_FALSE(helper->isReduced());
    QSignalSpy settled(helper, &ReducedMotion::settled);
    // A helper that has already settled may send no further signal, and the wait would then time
    // out.
    if (!helper->isSettled()) {
      ASSERT_TRUE(settled.wait(10000));
    }
    EXPECT_FALSE(helper->isReduced());
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("vantorell-test-no-bus"));
}

TEST(ReducedMotion, ReadsThePortalsAnswerThroughItsVariantLayers) {
  const auto wrap = [](const QVariant &value) { return QVariant::fromValue(QDBusVariant(value)); };
  struct Case {
    const char *what;
    QVariant reply;
    std::optional<bool> enabled;
  };
  // Wrappers are removed however many there are, but the value inside must be a real bool: the
  // text "false" and the number 0 give no answer instead of false.
  const Case cases[] = {
      {"twice wrapped, as Read answers", wrap(wrap(QVariant(false))), false},
      {"once wrapped, as ReadOne answers", wrap(QVariant(true)), true},
      {"bare", QVariant(false), false},
      {"a text", wrap(wrap(QVariant(QStringLiteral("false")))), std::nullopt},
      {"a number", wrap(QVariant(0)), std::nullopt},
      {"nothing", QVariant(), std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReducedMotion::animationsEnabled(c.reply), c.enabled) << c.what;
}

TEST(ReducedMotion, FakeAnswersBothWaysAndStepsAside) {
  ReducedMotion *desktop = &ReducedMotion::shared();
  {
    test::FakeReducedMotion fake(true);
    EXPECT_TRUE(ReducedMotion::reduce());
    QSignalSpy changed(&ReducedMotion::shared(), &ReducedMotion::changed);
    fake.set(false);
    EXPECT_FALSE(ReducedMotion::reduce());
    // Setting the same value again is no change, so exactly one signal is counted.
    fake.set(false);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toBool());
  }
  EXPECT_EQ(&ReducedMotion::shared(), desktop);
}

} // namespace
} // namespace vantorell
