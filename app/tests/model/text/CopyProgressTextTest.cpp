/*
 * Checks the texts shown beside a running copy: where files come from or go to, how long is left,
 * and the facts about files, bytes and speed. The tables pair inputs with the exact wording, with
 * most rows at the edges where the wording changes or a part is left out. `HOME` is replaced for
 * the folder labels so that their result doesn't depend on the machine.
 */
#include "model/text/CopyProgressText.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantorell {
namespace {

using testing::ScopedEnv;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(CopyProgressText, ComputerLabelShortensLongPathsAndWritesHomeAsTilde) {
  const ScopedEnv home("HOME", QByteArray("/home/al"));
  const std::pair<const char *, const char *> cases[] = {
      {"/a/b/c/d/e", "…/d/e"},
      {"/a/b/c/d", "…/c/d"},
      {"/a/b/c", "/a/b/c"},
      {"/Volumes/Disk/Photos", "/Volumes/Disk/Photos"},
      {"/", "/"},
      {"/home/al", "~"},
      {"/home/al/Downloads", "~/Downloads"},
      {"/home/al/Downloads/", "~/Downloads"},
      {"/home/al/a/b/c", "~/a/b/c"},
      {"/home/al/a/b/c/d", "…/c/d"},
      {"/home/al/Pictures/Phone imports/2026/05", "…/2026/05"},
      // Only the home folder itself is abbreviated, not a sibling sharing its start.
      {"/home/alice/x", "/home/alice/x"},
      // A folder named after a phone shows its name as a phone's names show.
      {"/home/al/Phone Backups/evil\u202Eenohp", "~/Phone Backups/evil‹U+202E›enohp"},
      {"/home/al/a/b/c/\u2067d/e\u2029", "…/‹U+2067›d/e‹U+2029›"},
      {"/home/al/Phone Backups/שלום", "~/Phone Backups/\u2068שלום\u2069"},
  };
  for (const auto &[path, expected] : cases)
    EXPECT_EQ(CopyProgressText::computerLabel(QUrl::fromLocalFile(QString::fromUtf8(path))),
              QString::fromUtf8(expected))
        << path;
}

TEST(CopyProgressText, PhoneLabelJoinsTheNameAndTheFolders) {
  // Empty parts between slashes are dropped, so doubled or trailing slashes add no separator.
  const std::tuple<const char *, const char *, const char *> cases[] = {
      {"Pixel 8 Pro", "/Music/Live", "Pixel 8 Pro › Music › Live"},
      {"Pixel 8 Pro", "//Music//Live/", "Pixel 8 Pro › Music › Live"},
      {"Pixel 8 Pro", "/", "Pixel 8 Pro"},
      {"Pixel 8 Pro", "", "Pixel 8 Pro"},
  };
  for (const auto &[phone, path, expected] : cases)
    EXPECT_EQ(CopyProgressText::phoneLabel(QString::fromUtf8(phone), QString::fromUtf8(path)),
              QString::fromUtf8(expected))
        << path;
}

TEST(CopyProgressText, TimeLeftInWholeMinutesOrHours) {
  struct Case {
    qint64 remaining;
    std::optional<double> speed;
    std::optional<QString> expected;
  };
  // Minutes and hours round to the nearest whole: 89 s gives 1 minute and 90 s gives 2. At 3,570 s
  // the 59.5 minutes round to 60, which is written as 1 hour. There is no text when nothing
  // remains or when the speed is 1 or less or not a number, but an infinite speed still counts as
  // under a minute.
  const Case cases[] = {
      {30'000'000, 1'000'000, "Less than a minute left"},
      {240'000'000, 1'000'000, "About 4 minutes left"},
      // Tenths of a second at 10 bytes per second.
      {599, 10, "Less than a minute left"},
      {600, 10, "About 1 minute left"},
      {890, 10, "About 1 minute left"},
      {900, 10, "About 2 minutes left"},
      {35'690, 10, "About 59 minutes left"},
      {35'700, 10, "About 1 hour left"},
      {54'000, 10, "About 2 hours left"},
      {std::numeric_limits<qint64>::max(), 2, "About 1,281,023,894,007,608 hours left"},
      {1'000, infinity, "Less than a minute left"},
      {1'000, 1, std::nullopt},
      {1'000, 0.5, std::nullopt},
      {1'000, std::nullopt, std::nullopt},
      {1'000, nan, std::nullopt},
      {1'000, -infinity, std::nullopt},
      {0, 1'000, std::nullopt},
      {-5, 1'000, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CopyProgressText::timeLeft(c.remaining, c.speed), c.expected)
        << c.remaining << " at " << c.speed.value_or(-1);
}

TEST(CopyProgressText, FactsNameTheFileTheBytesAndTheSpeed) {
  struct Case {
    std::int64_t filesDone, filesTotal, bytesDone, bytesTotal;
    std::optional<double> speed;
    const char *expected;
  };
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // The file in progress is the count done plus one, held at the total, so 10 of 10 doesn't become
  // 11. With both at the 64-bit maximum, adding one first would overflow. The singular follows the
  // total. A speed must be finite and above zero to appear, and that is judged before its fraction
  // is cut: 0.5 shows as 0 bytes/s, while 0 shows nothing.
  const Case cases[] = {
      {2, 10, 1'500'000, 10'000'000, 2'000'000, "3 of 10 files · 1.5 MB of 10 MB · 2 MB/s"},
      {0, 0, 0, 0, std::nullopt, "1 of 0 files"},
      {0, 1, 0, 0, std::nullopt, "1 of 1 file"},
      {10, 10, 0, 0, std::nullopt, "10 of 10 files"},
      {most, most, 0, 0, std::nullopt, "9,223,372,036,854,775,807 of 9,223,372,036,854,775,807 files"},
      {1, 12480, 0, 0, std::nullopt, "2 of 12,480 files"},
      // No size without a byte total, even with bytes done.
      {0, 3, 5'000, 0, std::nullopt, "1 of 3 files"},
      {0, 3, 0, 0, 512.9, "1 of 3 files · 512 bytes/s"},
      {0, 3, 0, 0, 0.5, "1 of 3 files · 0 bytes/s"},
      {0, 3, 0, 0, 0, "1 of 3 files"},
      {0, 3, 0, 0, -100, "1 of 3 files"},
      {0, 3, 0, 0, nan, "1 of 3 files"},
      {0, 3, 0, 0, infinity, "1 of 3 files"},
      // Beyond a 64-bit count the speed holds at the largest one.
      {0, 3, 0, 0, 1e30, "1 of 3 files · 9.22 EB/s"},
      {0, 3, 0, 0, 9223372036854775808.0, "1 of 3 files · 9.22 EB/s"},
  };
  for (const Case &c : cases) {
    TransferProgress progress;
    progress.filesDone = c.filesDone;
    progress.filesTotal = c.filesTotal;
    progress.bytesDone = c.bytesDone;
    progress.bytesTotal = c.bytesTotal;
    EXPECT_EQ(CopyProgressText::facts(progress, c.speed), QString::fromUtf8(c.expected)) << c.expected;
  }
}

} // namespace
} // namespace vantorell
