/*
 * Checks that space can be measured for a folder that does not exist yet, by climbing to the
 * nearest ancestor that does. It also checks the fake, which takes the place of
 * FreeSpace::shared() and answers from a table of folders.
 */
#include "platform/FreeSpace.h"
#include "tests/support/FakeFreeSpace.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

TEST(FreeSpaceTest, MeasuresTheNearestExistingAncestor) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("a")));

  EXPECT_EQ(FreeSpace::nearestExistingAncestor(root + QStringLiteral("/a/not/yet/made")), root + QStringLiteral("/a"));
  // Here "b" does not exist, so the dots are resolved in the text: the path becomes /a/c, whose
  // nearest existing ancestor is /a.
  EXPECT_EQ(FreeSpace::nearestExistingAncestor(root + QStringLiteral("/a/./b/../c")), root + QStringLiteral("/a"));
  EXPECT_EQ(FreeSpace::nearestExistingAncestor(QStringLiteral("/")), QStringLiteral("/"));
  EXPECT_EQ(FreeSpace::nearestExistingAncestor(QStringLiteral("/no-such-top-folder-x9/b")), QStringLiteral("/"));

  FreeSpace system;
  const std::optional<qint64> missing = system.freeSpace(root + QStringLiteral("/a/not/yet/made"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_GE(*missing, 0);
  EXPECT_TRUE(system.freeSpace(QStringLiteral("/")).has_value());
}

TEST(FreeSpaceTest, FakeMeasuresByTheLongestSetFolder) {
  vantorell::testing::FakeFreeSpace fake;
  fake.byFolder.insert(QStringLiteral("/media/alice/T7"), 2000);
  fake.byFolder.insert(QStringLiteral("/home"), 10);
  fake.otherwise = 5;
  EXPECT_EQ(&FreeSpace::shared(), &fake);
  EXPECT_EQ(FreeSpace::shared().freeSpace(QStringLiteral("/media/alice/T7/Phone Backups")), 2000);
  // T77 begins with the letters of T7 but is not inside it, so whole path components must match
  // and the fallback 5 applies.
  EXPECT_EQ(FreeSpace::shared().freeSpace(QStringLiteral("/media/alice/T77")), 5);
  EXPECT_EQ(FreeSpace::shared().freeSpace(QStringLiteral("/home/alice")), 10);
}
