// Job snapshots as job queues report them.
#include <string>

#include <gtest/gtest.h>

#include "bridge/JobSnapshot.h"

namespace vantorell {
namespace {

// The JSON is glued together without escaping, so arguments must already be valid JSON text.
// `rest` replaces both default members, report and error, and an empty `rest` drops them along
// with their comma. `progress` follows the four fixed counters, so passing it replaces `current`
// as well: the argument "phase":"scanning" alone yields a progress object without `current`.
std::string snapshot(const std::string &state, const std::string &rest = R"("report":null,"error":null)",
                     const std::string &progress = R"("current":"a.jpg")") {
  return R"({"id":1,"kind":"download","title":"a.jpg","state":")" + state +
         R"(","progress":{"bytes_done":10,"bytes_total":20,"files_done":0,"files_total":1,)" + progress + "}" +
         (rest.empty() ? "" : "," + rest) + "}";
}

// Each row changes one thing about a snapshot that would otherwise decode, so a wrong result
// points at the rule that moved.
TEST(JobSnapshot, DecodesStrictly) {
  struct Case {
    std::string json;
    bool decodes;
  };
  // State words must match exactly: "done" is unknown and "Completed" fails on its capital letter.
  // Report, error and phase may be absent, but `current` may not, and an error that is present
  // must be an object with its `kind`. The last row is written out by hand because the helper
  // fixes the id at 1.
  const Case cases[] = {
      {snapshot("queued"), true},
      {snapshot("done"), false},
      {snapshot("Completed"), false},
      {snapshot("failed", R"("report":null)"), true}, // a failure without an error
      {snapshot("running", "", R"("current":"a.jpg","phase":"scanning")"), true},
      {snapshot("running", "", R"("phase":"scanning")"), false}, // no current
      {snapshot("failed", R"("error":{"code":5,"kind":"disconnected","message":"Gone"})"), true},
      {snapshot("failed", R"("error":{"code":5,"message":"Gone"})"), false},
      {snapshot("failed", R"("error":"Gone")"), false},
      {R"({"id":-1,"kind":"download","title":"","state":"queued","progress":{"bytes_done":0,"bytes_total":0,)"
       R"("files_done":0,"files_total":0,"current":""}})",
       false},
  };
  // The JSON is printed on failure because the rows carry no names.
  for (const auto &c : cases) {
    if (c.decodes)
      EXPECT_NO_THROW(Decoder::decode<JobSnapshot>(c.json)) << c.json;
    else
      EXPECT_THROW(Decoder::decode<JobSnapshot>(c.json), DecodeError) << c.json;
  }
  const auto failed =
      Decoder::decode<JobSnapshot>(snapshot("failed", R"("error":{"code":5,"kind":"disconnected","message":"Gone"})"));
  // An ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, 5);
  // A phase missing from the JSON reads as no value, not as an empty string.
  EXPECT_EQ(failed.progress.phase, std::nullopt);
  EXPECT_EQ(failed.progress.bytesDone, 10);
}

// A null report and an absent one both read as no report, while an empty object is a report that
// holds nothing.
TEST(JobSnapshot, ReportIsTakenWhole) {
  EXPECT_EQ(Decoder::decode<JobSnapshot>(snapshot("completed")).report, std::nullopt);
  EXPECT_EQ(Decoder::decode<JobSnapshot>(snapshot("completed", R"("error":null)")).report, std::nullopt);
  const auto empty = Decoder::decode<JobSnapshot>(snapshot("completed", R"("report":{})"));
  ASSERT_TRUE(empty.report);
  ASSERT_NE(empty.report->object(), nullptr);
  EXPECT_TRUE(empty.report->object()->empty());
  // The report's content is not checked against a shape: an array of mixed values, with a null
  // inside, is kept as it came.
  const auto any = Decoder::decode<JobSnapshot>(snapshot("completed", R"("report":[1,"two",{"x_y":null}])"));
  ASSERT_TRUE(any.report);
  EXPECT_NE(any.report->array(), nullptr);
}

// A paused job counts as unfinished; only the three end states, success or not, count as finished.
TEST(JobSnapshot, FinishedStates) {
  const std::pair<const char *, bool> cases[] = {{"queued", false},   {"running", false}, {"paused", false},
                                                 {"completed", true}, {"failed", true},   {"cancelled", true}};
  for (const auto &[state, finished] : cases)
    EXPECT_EQ(Decoder::decode<JobSnapshot>(snapshot(state)).isFinished(), finished) << state;
}

TEST(JobSnapshot, EqualityCoversEveryField) {
  const std::string report = R"("report":{"files":[{"source":"/a.jpg"}]},"error":null)";
  const auto a = Decoder::decode<JobSnapshot>(snapshot("running", report));
  EXPECT_EQ(a, Decoder::decode<JobSnapshot>(snapshot("running", report)));
  // Changing a copy leaves one differing field, so the comparison cannot pass on account of
  // another.
  auto b = a;
  b.progress.bytesDone += 1;
  EXPECT_NE(a, b);
  EXPECT_NE(a, Decoder::decode<JobSnapshot>(snapshot("running", R"("report":{"files":[]})")));
  EXPECT_NE(a, Decoder::decode<JobSnapshot>(snapshot("running", "", R"("current":"a.jpg","phase":"copying")")));
  // Starting from `a` again undoes the changed byte count, so that the error alone makes the
  // difference.
  b = a;
  b.error = PhoneError(7, QStringLiteral("cancelled"), QStringLiteral("Cancelled"));
  EXPECT_NE(a, b);
}

// The good snapshot ahead of the bad one is not returned on its own: decoding the list throws.
TEST(JobSnapshot, AListWithOneBadSnapshotFailsWhole) {
  EXPECT_EQ(Decoder::decode<std::vector<JobSnapshot>>("[" + snapshot("queued") + "]").size(), 1u);
  EXPECT_THROW(Decoder::decode<std::vector<JobSnapshot>>("[" + snapshot("queued") + "," + snapshot("done") + "]"),
               DecodeError);
}

} // namespace
} // namespace vantorell
