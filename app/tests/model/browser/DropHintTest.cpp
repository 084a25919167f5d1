/*
 * Checks that drop hints compare by value, over their label, symbol and both flags.
 */
#include "model/browser/DropHint.h"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(DropHint, EqualOnlyWhenAllFourFieldsAre) {
  const DropHint hint{QStringLiteral("Copy to Music"), QStringLiteral("arrow.up.to.line"), true, false};
  EXPECT_EQ(hint, hint);
  DropHint other = hint;
  other.label = QStringLiteral("Copy to Movies");
  EXPECT_NE(hint, other);
  // Starting again from hint before each change leaves just one field different, so a comparison
  // that skipped that field would fail here.
  other = hint;
  other.symbol = QStringLiteral("nosign");
  EXPECT_NE(hint, other);
  other = hint;
  other.framesFiles = false;
  EXPECT_NE(hint, other);
  other = hint;
  other.forbidden = true;
  EXPECT_NE(hint, other);
}

} // namespace
} // namespace vantorell
