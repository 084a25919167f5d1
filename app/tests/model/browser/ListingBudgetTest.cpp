// The listing budget: the memory limit read from a process's cgroup (v1 and
// v2, the lowest on the way up, "no limit" in either form), how many entries
// fit under it, and the sentence of a folder that doesn't fit.

#include "model/browser/private/ListingBudget.h"

#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace vantorell;

namespace listingbudgettest {

constexpr std::int64_t kMiB = 1024 * 1024;

// A cgroup tree in a scratch folder: each file given as a path below the
// root and its text.
struct CgroupTree {
  // Removed with everything in it when the tree goes out of scope, so a tree must outlive the
  // calls to limit() made on it.
  QTemporaryDir dir;

  void write(const QString &path, const QByteArray &text) {
    const QString full = dir.path() + path;
    // The section up to the second-last part drops the file name, leaving the folder to create;
    // opening the file would fail without it.
    QDir().mkpath(full.section(QLatin1Char('/'), 0, -2));
    QFile file(full);
    // A failed assertion returns from write() only: the test is marked failed, but the calling
    // loop goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The added newline makes the reader cope with text such as "max\n", not just bare digits.
    file.write(text + "\n");
  }
  std::optional<std::int64_t> limit(const QString &procSelfCgroup) const {
    return ListingBudget::cgroupLimit(procSelfCgroup, dir.path());
  }
};

// Only the line naming the memory controller counts for v1: its /jobs/probe leads to
// memory/jobs/probe/memory.limit_in_bytes below the root.
const QString kV1Self = QStringLiteral("9:name=systemd:/\n4:memory:/jobs/probe\n1:cpu,cpuacct:/\n0::/\n");
const QString kV2Self = QStringLiteral("0::/user.slice/app.scope\n");

TEST(ListingBudget, ReadsTheLimitOfTheProcessCgroup) {
  struct Case {
    const char *name;
    QString self;
    std::vector<std::pair<QString, QByteArray>> files;
    std::optional<std::int64_t> limit;
  };
  // The v1 "no limit" value 9223372036854771712 is 2^63 - 4096. It still fits a signed 64-bit
  // integer, so it parses as a number and has to be recognised as no limit.
  const std::vector<Case> cases = {
      {"v1 group", kV1Self, {{"/memory/jobs/probe/memory.limit_in_bytes", "536870912"}}, 512 * kMiB},
      {"v1 parent lower",
       kV1Self,
       {{"/memory/jobs/probe/memory.limit_in_bytes", "1073741824"},
        {"/memory/jobs/memory.limit_in_bytes", "268435456"}},
       256 * kMiB},
      {"v1 without a limit",
       kV1Self,
       {{"/memory/jobs/probe/memory.limit_in_bytes", "9223372036854771712"},
        {"/memory/memory.limit_in_bytes", "9223372036854771712"}},
       std::nullopt},
      {"v1 group unreadable", kV1Self, {}, std::nullopt},
      {"v2 group", kV2Self, {{"/user.slice/app.scope/memory.max", "536870912"}}, 512 * kMiB},
      {"v2 max, parent limited",
       kV2Self,
       {{"/user.slice/app.scope/memory.max", "max"}, {"/user.slice/memory.max", "1073741824"}},
       1024 * kMiB},
      {"v2 max", kV2Self, {{"/user.slice/app.scope/memory.max", "max"}}, std::nullopt},
      {"v2 beside v1", kV2Self, {{"/unified/user.slice/app.scope/memory.max", "104857600"}}, 100 * kMiB},
      // A v1 memory group without a limit leaves the word to the unified one.
      {"v1 unlimited, v2 limited",
       QStringLiteral("4:memory:/a\n0::/b\n"),
       {{"/memory/a/memory.limit_in_bytes", "9223372036854771712"}, {"/b/memory.max", "2147483648"}},
       2048 * kMiB},
      {"nothing", QString(), {}, std::nullopt},
  };
  for (const Case &c : cases) {
    // A fresh tree for each case, since a file left by an earlier one could lower the limit found
    // on the way up.
    CgroupTree tree;
    for (const auto &[path, text] : c.files)
      tree.write(path, text);
    EXPECT_EQ(tree.limit(c.self), c.limit) << c.name;
  }
}

TEST(ListingBudget, ThisProcessHasALimitAndAResidentSize) {
  // Reads the real system, so the limit must be positive even where no cgroup sets one.
  EXPECT_GT(ListingBudget::memoryLimit(), 0);
  EXPECT_GT(ListingBudget::residentBytes(), 0);
  EXPECT_LE(ListingBudget::residentBytes(), ListingBudget::memoryLimit());
}

TEST(ListingBudget, CountsTheEntriesThatFitBesideWhatIsInUse) {
  struct Case {
    std::int64_t limit, inUse, perEntry, reserve, most;
  };
  // The room is limit less use less reserve, divided by the entry size and rounded down: 512 - 200
  // - 64 leaves 248 MiB, or 260,046 entries of 1000 bytes. With 500 MiB in use the room is
  // negative and counts as 0.
  const Case cases[] = {
      {512 * kMiB, 0, 1000, 0, 536870},
      {512 * kMiB, 200 * kMiB, 1000, 64 * kMiB, (248 * kMiB) / 1000},
      {512 * kMiB, 500 * kMiB, 1000, 64 * kMiB, 0},
      {512 * kMiB, 600 * kMiB, 1000, 0, 0},
  };
  for (const Case &c : cases) {
    const ListingBudget budget(c.limit, c.inUse, c.perEntry, c.reserve);
    EXPECT_EQ(budget.maxEntries(), c.most) << c.inUse;
    EXPECT_TRUE(budget.fits(c.most));
    // Together with the line before, this pins the exact boundary, also where nothing but an empty
    // folder fits.
    EXPECT_FALSE(budget.fits(c.most + 1));
  }
  EXPECT_TRUE(ListingBudget(512 * kMiB, 0, 1000, 0).fits(0));
}

TEST(ListingBudget, SaysWhyAFolderIsNotShown) {
  // Must live through the loop, as the expected sentences group digits with commas.
  const vantorell::testing::ScopedLocale english;
  struct Case {
    std::int64_t limit, total;
    const char *sentence;
  };
  // No single divisor gives all these sizes: 512 MiB is 536,870,912 bytes yet reads 512 MB, while
  // 500,000,000 bytes, about 476.8 MiB, reads 500 MB. The second case also pins the singular
  // "item".
  const Case cases[] = {
      {512 * kMiB, 1000000,
       "This folder holds 1,000,000 items, more than Vantorell can show within the memory it may use (512 MB)."},
      {2 * 1024 * kMiB, 1,
       "This folder holds 1 item, more than Vantorell can show within the memory it may use (2 GB)."},
      {500000000, 25000,
       "This folder holds 25,000 items, more than Vantorell can show within the memory it may use (500 MB)."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ListingBudget(c.limit, 0).refusal(c.total), QString::fromUtf8(c.sentence));
}

} // namespace listingbudgettest
