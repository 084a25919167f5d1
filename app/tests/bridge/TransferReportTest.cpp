// Reading the files and failures out of a job's report.
#include <limits>

#include <gtest/gtest.h>

#include "bridge/TransferReport.h"

namespace vantorell {
namespace {

// Runs both steps, decoding the text and building the report, so a number such as 1e30 reaches the
// report in the form the decoder gives it, not as a value built by hand.
TransferReport read(const char *json) { return TransferReport(Decoder::decode<JSONValue>(json)); }

// The lists sit under "transfer" for an import and at the root for a download, while the counts
// are read from the root in both. A missing count stays std::nullopt, so "not reported" can be
// told from zero.
TEST(TransferReport, FindsTheFileListsWhereEachJobPutsThem) {
  const auto import = read(R"({"transfer":{"files":[{"source":"/DCIM/a.jpg","destination":"/tmp/a.jpg",)"
                           R"("bytes":10,"outcome":"copied"}],"failed":[{"source":"/DCIM/b.jpg",)"
                           R"("error":{"message":"Gone","mtp_code":8201}}]},"found":12,"already_imported":9})");
  // An assertion that stops the test, since the lines below index the list and must not run on an
  // empty one.
  ASSERT_EQ(import.files.size(), 1u);
  EXPECT_EQ(import.files[0].destination, QStringLiteral("/tmp/a.jpg"));
  EXPECT_EQ(import.files[0].bytes, 10);
  ASSERT_EQ(import.failed.size(), 1u);
  // Text and number come from the nested "error" object, where "mtp_code" becomes the failure's
  // code.
  EXPECT_EQ(import.failed[0].message, QStringLiteral("Gone"));
  EXPECT_EQ(import.failed[0].code, 8201);
  EXPECT_EQ(import.found, 12);
  EXPECT_EQ(import.alreadyImported, 9);

  const auto download = read(R"({"files":[{"source":"/a"},{"source":"/b"}],"failed":[],"bytes":0})");
  EXPECT_EQ(download.files.size(), 2u);
  EXPECT_EQ(download.found, std::nullopt);
  EXPECT_EQ(download.alreadyImported, std::nullopt);

  // A "transfer" that is no object is the root all the same: it holds no
  // lists, but the counts still come from the top.
  const auto odd = read(R"({"transfer":"none","files":[{"source":"/a"}],"found":3})");
  EXPECT_TRUE(odd.files.empty());
  EXPECT_TRUE(odd.failed.empty());
  EXPECT_EQ(odd.found, 3);

  // Counts inside "transfer" are not the report's.
  EXPECT_EQ(read(R"({"transfer":{"found":4}})").found, std::nullopt);

  // No decoded value at all gives the same empty report as JSON without the expected members.
  const TransferReport none(std::nullopt);
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(none.found, std::nullopt);
  // The last text has the right member of the wrong kind: an object under "files" is not taken as
  // a list of one file.
  for (const char *json : {"null", "[]", "\"files\"", R"({"files":{"source":"/a"}})"}) {
    const auto r = read(json);
    EXPECT_TRUE(r.files.empty()) << json;
    EXPECT_TRUE(r.failed.empty()) << json;
  }
}

TEST(TransferReport, FileMembersOfTheWrongKindReadAsDefaults) {
  const auto r = read(R"({"files":[)"
                      R"({"source":"/a","bytes":12.7,"outcome":"skipped","removed":true},)"
                      R"({"source":"/b","bytes":"12","original_name":"b.jpg","removed":"yes"},)"
                      R"({"source":7,"bytes":-3.9,"outcome":null,"original_name":5},)"
                      R"("not an object",)"
                      R"({"bytes":1e30},{"bytes":-1e30})"
                      R"(]})");
  // An entry is kept even when it is no object, so the list has as many files as the JSON has
  // entries and positions match.
  ASSERT_EQ(r.files.size(), 6u);
  // Fractions are cut toward zero: 12.7 gives 12, and -3.9 below gives -3, where rounding down
  // would give -4.
  EXPECT_EQ(r.files[0].bytes, 12);
  EXPECT_TRUE(r.files[0].removed);
  EXPECT_EQ(r.files[1].bytes, 0);
  EXPECT_EQ(r.files[1].originalName, QStringLiteral("b.jpg"));
  EXPECT_FALSE(r.files[1].removed);
  // QString() equals any empty string, so this checks that the number 7 left no text, not whether
  // the string is null.
  EXPECT_EQ(r.files[2].source, QString());
  EXPECT_EQ(r.files[2].bytes, -3);
  EXPECT_EQ(r.files[2].outcome, QString());
  EXPECT_EQ(r.files[2].originalName, std::nullopt);
  EXPECT_EQ(r.files[3], TransferReport::File{});
  // 1e30 is far beyond the 64-bit limit of about 9.2e18, and a plain cast of such a double is
  // undefined in C++, so the value has to stop at the end of the range.
  EXPECT_EQ(r.files[4].bytes, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(r.files[5].bytes, std::numeric_limits<std::int64_t>::min());

  // Derived lists.
  const auto copied = r.copied();
  EXPECT_EQ(copied.size(), 5u); // all but the skipped one; a missing outcome counts as copied
  // With "/a" skipped, "/b" moves up to the front: the filtered list keeps the report's order.
  EXPECT_EQ(copied[0].source, QStringLiteral("/b"));
  // Only "/a" carries a real true; the text "yes" of "/b" does not count as removed.
  EXPECT_EQ(r.removedCount(), 1);
  ASSERT_EQ(r.renamed().size(), 1u);
  EXPECT_EQ(r.renamed()[0].source, QStringLiteral("/b"));
}

TEST(TransferReport, FailureMembersOfTheWrongKindReadAsDefaults) {
  const auto r = read(R"({"failed":[)"
                      R"({"source":"/a","error":{"message":"Gone"}},)"
                      R"({"source":"/b","error":"Gone"},)"
                      R"({"source":"/c","error":{"message":5,"mtp_code":"8201"}},)"
                      R"({"source":"/d","error":{"mtp_code":8201.9}},)"
                      R"(null)"
                      R"(]})");
  ASSERT_EQ(r.failed.size(), 5u);
  EXPECT_EQ(r.failed[0].message, QStringLiteral("Gone"));
  EXPECT_EQ(r.failed[0].code, std::nullopt);
  // An "error" that is plain text is not used as the message; only a text "message" inside an
  // object is.
  EXPECT_EQ(r.failed[1].message, QString());
  EXPECT_EQ(r.failed[2].message, QString());
  EXPECT_EQ(r.failed[2].code, std::nullopt);
  EXPECT_EQ(r.failed[3].code, 8201);
  EXPECT_EQ(r.failed[4], TransferReport::Failure{});
}

TEST(TransferReport, CountsSaturateAtTheEndsOfTheRange) {
  EXPECT_EQ(read(R"({"found":1e300,"already_imported":-1e300})").found, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(read(R"({"found":1e300,"already_imported":-1e300})").alreadyImported,
            std::numeric_limits<std::int64_t>::min());
  // This is exactly the largest 64-bit value. Read as a double it becomes 2^63, one too many, so
  // the expected result holds on that way only if the conversion saturates.
  EXPECT_EQ(read(R"({"found":9223372036854775807})").found, std::numeric_limits<std::int64_t>::max());
  // A count of the wrong kind is absent, unlike a file's "bytes", which falls to 0.
  EXPECT_EQ(read(R"({"found":"12"})").found, std::nullopt);
  EXPECT_EQ(read(R"({"found":12.9})").found, 12);
}

} // namespace
} // namespace vantorell
