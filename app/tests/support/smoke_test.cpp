/*
 * Checks that main() built its QApplication on the offscreen platform.
 */
#include <QApplication>
#include <gtest/gtest.h>

TEST(AppHarness, RunsInsideOneApplication) {
  ASSERT_NE(qApp, nullptr);
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
}
