/*
 * Checks how nouns, counts and byte sizes become the words of English sentences. Tables pair an
 * input with the exact text expected, first for the plural alone, then for a count with its noun,
 * then for sizes. Those tables expect a default locale that groups with commas and uses a decimal
 * point. The last two tests switch Qt's process-wide default locale, compare the separators and
 * digits, and put the earlier default back at the end.
 */
#include "model/text/Formatting.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace vantorell {
namespace {

// A "y" after a consonant becomes "ies"; one after a vowel ("key", "toY") or with nothing before
// it takes a plain "s". In a phrase with "and" both nouns change.
TEST(Formatting, PluralFollowsItsThreeRules) {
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

// Only a count of exactly 1 takes the singular, so 0 and -1 take the plural.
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

// Units step by 1000, with no decimals for KB, one for MB and two from GB up, and trailing zeros
// dropped. Rounding can lift a size into the next unit: 999'500 rounds to 1000 KB and so shows as
// 1 MB, while 999'499 stays at 999 KB. Negative sizes stay in bytes, ungrouped.
TEST(Formatting, ByteStringInFileStyle) {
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
      {999'999, "1 MB"},
      {1'500'000, "1.5 MB"},
      {2'000'000, "2 MB"},
      {10'000'000, "10 MB"},
      {12'345'678, "12.3 MB"},
      // Halves at the last shown digit go up, decided in whole numbers.
      {1'050'000, "1.1 MB"},
      {1'049'999, "1 MB"},
      {1'005'000'000, "1.01 GB"},
      {1'004'999'999, "1 GB"},
      {2'675'000'000, "2.68 GB"},
      {999'949'999, "999.9 MB"},
      {999'950'000, "1 GB"},
      {999'960'000, "1 GB"},
      {1'000'000'000, "1 GB"},
      {48'200'000'000, "48.2 GB"},
      {1'234'567'890, "1.23 GB"},
      {999'995'000'000, "1 TB"},
      {1'206'000'000'000, "1.21 TB"},
      {1'500'000'000'000'000, "1.5 PB"},
      {999'994'999'999'999'999, "999.99 PB"},
      {999'995'000'000'000'000, "1 EB"},
      {std::numeric_limits<qint64>::max(), "9.22 EB"},
  };
  for (const auto &[bytes, expected] : cases)
    EXPECT_EQ(byteString(bytes), QString::fromUtf8(expected)) << bytes;
}

// The numbers follow the default locale, whatever the system's is.
TEST(Formatting, NumbersFollowTheDefaultLocale) {
  const QLocale english;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(countPhrase(12480, "file"), "12.480 files");
  EXPECT_EQ(byteString(1'500'000), "1,5 MB");
  EXPECT_EQ(byteString(1'234'567'890), "1,23 GB");
  EXPECT_EQ(byteString(1'050'000'000), "1,05 GB");
  EXPECT_EQ(byteString(5000), "5 KB");
  // A failed EXPECT doesn't leave the test, so this still runs and later tests don't inherit
  // German separators.
  QLocale::setDefault(english);
}

// The sentences are English: a locale that writes numbers with other digits
// (Arabic-Indic, Persian) still gets 0 to 9 in them, and a locale that writes
// 0 to 9 keeps its own separators.
TEST(Formatting, NumbersInSentencesUseTheSentencesDigits) {
  const QLocale before;
  const struct {
    QLocale locale;
    const char *count;
    const char *bytes;
  } cases[] = {
      {QLocale(QLocale::Arabic, QLocale::Egypt), "12,480 files", "1.23 GB"},
      {QLocale(QLocale::Persian, QLocale::Iran), "12,480 files", "1.23 GB"},
      {QLocale(QLocale::German, QLocale::Germany), "12.480 files", "1,23 GB"},
      {QLocale(QLocale::Hebrew, QLocale::Israel), "12,480 files", "1.23 GB"},
  };
  for (const auto &c : cases) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(countPhrase(12480, "file"), QString::fromUtf8(c.count)) << c.locale.name().toStdString();
    EXPECT_EQ(byteString(1'234'567'890), QString::fromUtf8(c.bytes)) << c.locale.name().toStdString();
    // A single digit has no separators, so this compares the digits alone.
    EXPECT_EQ(sentenceLocale().toString(qint64(7)), "7") << c.locale.name().toStdString();
  }
  QLocale::setDefault(before);
}

} // namespace
} // namespace vantorell
