/*
 * Feeds small JSON reports to BackupScan and checks what it makes of values that are missing, of
 * the wrong type or out of range. It replaces them with defaults and keeps reading, so one odd
 * element doesn't cost the rest of the report. The last test shows which differences between two
 * scans equality ignores.
 */
#include "model/backuprules/BackupScan.h"

#include "bridge/Decoder.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace vantorell;

namespace {

// Decodes to a generic value, so a report of the wrong shape still reaches BackupScan, which is
// what these tests are about.
JSONValue scanReport(const char *json) { return Decoder::decode<JSONValue>(json); }

} // namespace

TEST(BackupScanTest, CountsTruncateSaturateOrFallToZero) {
  struct Case {
    const char *found;
    std::int64_t expected;
  };
  // Fractions are cut toward zero, so -12.9 gives -12 and not -13. Numbers beyond 64 bits stop at
  // the nearest limit, and text isn't parsed even when it holds digits.
  const Case cases[] = {
      {"12.9", 12}, {"-12.9", -12}, {"\"12\"", 0},        {"true", 0},           {"null", 0},
      {"[12]", 0},  {"{}", 0},      {"1e300", INT64_MAX}, {"-1e300", INT64_MIN}, {"9223372036854775807", INT64_MAX},
  };
  for (const Case &c : cases) {
    const BackupScan scan(scanReport((std::string(R"({"found":)") + c.found + "}").c_str()));
    EXPECT_EQ(scan.found, c.expected) << c.found;
  }
}

TEST(BackupScanTest, ReadsEveryListWithDefaultsForWhatDoesNotFit) {
  const BackupScan scan(scanReport(R"({
    "found": 3, "found_bytes": 30, "unchanged": 1, "new_files": 1, "changed_files": 1, "to_copy_bytes": 20,
    "replaced": 1, "missing": 2, "missing_bytes": 7, "unknown_sizes": 1, "transfer": {"files": []},
    "storages": [{"id": 65537, "folder": "Internal storage"}, {"id": 4294967296, "folder": 5}, {"id": -1}],
    "folders": [{"storage_id": 65537, "path": "/DCIM", "files": 2, "bytes": 20, "to_copy_files": 1,
                 "to_copy_bytes": 10, "excluded": true, "unknown_sizes": 1},
                {"storage_id": 65537, "files": 1, "excluded": 1}, 7],
    "missing_folders": [{"storage_id": 65537, "files": 2, "bytes": 7}],
    "missing_files": [{"storage_id": 65537, "bytes": 3, "local": "Internal storage/x"}]
  })"));
  EXPECT_EQ(scan.toCopyBytes, 20);
  EXPECT_EQ(scan.missingBytes, 7);
  EXPECT_EQ(scan.unknownSizes, 1);
  // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. Entries with a bad id keep
  // their place in the list.
  const std::vector<BackupScan::StorageFolder> storages{{65537, "Internal storage"}, {0, ""}, {0, ""}};
  EXPECT_EQ(scan.storages, storages) << "ids outside 32 bits read 0";
  const std::vector<BackupScan::Row> rows{
      {65537, "/DCIM", 2, 20, 1, 10, true, 1}, {65537, "/", 1, 0, 0, 0, false, 0}, BackupScan::Row{}};
  EXPECT_EQ(scan.folders, rows) << "excluded 1 is not true; a number element is a default row";
  // A missing folder without a path reads as the root, while a missing file without one keeps an
  // empty path.
  EXPECT_EQ(scan.missingFolders, (std::vector<BackupScan::Missing>{{65537, "/", 2, 7}}));
  EXPECT_EQ(scan.missingFiles, (std::vector<BackupScan::MissingFile>{{65537, "", 3, "Internal storage/x"}}));

  for (const std::optional<JSONValue> &nothing :
       {std::optional<JSONValue>(), std::optional(scanReport("[1]")), std::optional(scanReport(R"({"folders":{}})"))}) {
    const BackupScan empty(nothing);
    EXPECT_EQ(empty.found, 0);
    EXPECT_TRUE(empty.folders.empty() && empty.storages.empty() && empty.missingFiles.empty());
  }
}

TEST(BackupScanTest, EqualityLooksOnlyAtTotalsAndRows) {
  const BackupScan base(scanReport(R"({"found": 3, "folders": [{"path": "/DCIM", "to_copy_files": 1}]})"));
  BackupScan other = base;
  // Three fields change and the scans still compare equal, so code that uses equality to notice a
  // new scan won't see such changes. A changed folder row is noticed.
  other.missingFiles.push_back({});
  other.toCopyBytes = 99;
  other.storages.push_back({1, "x"});
  EXPECT_EQ(base, other);
  other.folders[0].toCopyFiles = 2;
  EXPECT_NE(base, other);
}
