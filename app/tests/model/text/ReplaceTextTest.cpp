// What Replace says it does first on the way to the phone.
#include "model/text/ReplaceText.h"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

// Replace says that the phone's file goes first only where it does: on a
// phone that can't rename files, or where the storage has no room for both.
TEST(ReplaceText, SaysThePhonesFileGoesFirstOnlyWhereItDoes) {
  const QString canNot = QStringLiteral("Replace removes the phone's “doc.bin” before the new one is sent, as Pixel 8 "
                                        "can't rename files.");
  const QString noRoom = QStringLiteral("Replace removes the phone's “doc.bin” before the new one is sent, as Pixel 8 "
                                        "has no room for both.");
  const struct {
    bool canRename;
    std::optional<std::int64_t> free;
    std::optional<std::int64_t> size;
    std::optional<QString> said;
  } cases[] = {
      {true, 5'000'000, 2'000'000, std::nullopt},
      {true, 2'000'000, 2'000'000, std::nullopt},
      {true, std::nullopt, 2'000'000, std::nullopt},
      {true, 0, 2'000'000, std::nullopt},
      {true, 163'840, 2'000'000, noRoom},
      {false, 5'000'000, 2'000'000, canNot},
      {false, std::nullopt, std::nullopt, canNot},
  };
  for (const auto &c : cases)
    EXPECT_EQ(
        ReplaceText::replaceFirst(QStringLiteral("Pixel 8"), QStringLiteral("doc.bin"), c.canRename, c.free, c.size),
        c.said);
  EXPECT_EQ(ReplaceText::replaceFirst(QStringLiteral("Pixel 8"), 1200),
            QStringLiteral("Replace removes the phone's 1,200 files of the same names before the new ones are sent, as "
                           "Pixel 8 can't rename files."));
}

} // namespace
} // namespace vantorell
