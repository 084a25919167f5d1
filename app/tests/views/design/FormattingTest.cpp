/*
 * Checks the wording of plural nouns, counts and file sizes. Each test walks a table of inputs and
 * expected texts and streams the input into the failure message, so a failing row names itself.
 */
#include "views/design/Formatting.h"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(Formatting, PluralFollowsItsThreeRules) {
  // "entry" becomes "entries", but "key" has a vowel before its y and a lone "y" has nothing
  // before it, so both just take an s.
  const std::pair<const char *, const char *> cases[] = {
      {"photo and video", "photos and videos"},
      {"story and video", "stories and videos"},
      {"entry", "entries"},
      {"copy", "copies"},
      {"key", "keys"},
      {"day", "days"},
      {"file", "files"},
      {"y", "ys"},
      {"Y", "Ys"},
      {"toY", "toYs"},
  };
  for (const auto &[noun, expected] : cases)
    EXPECT_EQ(plural(QString::fromUtf8(noun)), QString::fromUtf8(expected)) << noun;
}

TEST(Formatting, CountPhraseUsesTheLocaleAndTheSingularForOne) {
  const std::tuple<qint64, const char *, const char *> cases[] = {
      {1, "photo", "1 photo"},
      {3, "file", "3 files"},
      {0, "file", "0 files"},
      {0, "entry", "0 entries"},
      {2, "photo and video", "2 photos and videos"},
      {1, "photo and video", "1 photo and video"},
      {12480, "file", "12,480 files"},
      {-1, "file", "-1 files"},
  };
  for (const auto &[count, noun, expected] : cases)
    EXPECT_EQ(countPhrase(count, QString::fromUtf8(noun)), QString::fromUtf8(expected)) << count << noun;
}

TEST(Formatting, ByteStringInFileStyle) {
  // Rounding can carry into the next unit: 999'499 stays 999 KB, but 999'500 would round to 1000
  // KB and is written 1 MB. KB shows no decimals, MB at most one, GB and above at most two.
  const std::pair<qint64, const char *> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {-5, "-5 bytes"},
      {-5000, "-5000 bytes"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {999'499, "999 KB"},
      {999'500, "1 MB"},
      {1'500'000, "1.5 MB"},
      {10'000'000, "10 MB"},
      {12'345'678, "12.3 MB"},
      {999'960'000, "1 GB"},
      {1'000'000'000, "1 GB"},
      {48'200'000'000, "48.2 GB"},
      {1'234'567'890, "1.23 GB"},
      {1'206'000'000'000, "1.21 TB"},
      {std::numeric_limits<qint64>::max(), "9.22 EB"},
  };
  for (const auto &[bytes, expected] : cases)
    EXPECT_EQ(byteString(bytes), QString::fromUtf8(expected)) << bytes;
}

} // namespace
} // namespace vantorell
