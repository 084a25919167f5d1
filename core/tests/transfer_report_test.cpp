/*
 * Checks the JSON written for a finished transfer, comparing whole strings so that a renamed,
 * missing or reordered key fails. Results and failures are added to a report, which keeps a
 * running byte total and is then dumped as text.
 */
#include "transfer/report.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"

using qx::error::Error;
using qx::transfer::FileResult;
using qx::transfer::Outcome;
using qx::transfer::TransferReport;

namespace {

TEST(TransferReport, EmptyReport) {
    // Empty lists are still written, so a reader finds both keys in every case.
    EXPECT_EQ(qx::json::dump(TransferReport{}.to_json()), R"({"bytes":0,"failed":[],"files":[]})");
}

TEST(TransferReport, FilesAndFailuresInNameOrder) {
    TransferReport r;
    // The last field is unset in all three results, and no key for it appears in the JSON; an
    // unset original name, by contrast, is written as null.
    r.add(FileResult{"/DCIM/a.jpg", "/home/u/a.jpg", 12, Outcome::Copied, std::nullopt, false, std::nullopt});
    r.add(FileResult{"/DCIM/b.jpg", "/home/u/b.jpg", 0, Outcome::Skipped, std::nullopt, false, std::nullopt});
    r.add(FileResult{"/home/u/x?.txt", "/Download/x_.txt", 30, Outcome::Renamed, "x?.txt", true, std::nullopt});
    r.add_failure("/DCIM/c.jpg", Error::timeout());
    // 12 + 0 + 30: the skipped file and the failure add nothing.
    EXPECT_EQ(r.bytes, 42u);
    EXPECT_EQ(
        qx::json::dump(r.to_json()),
        R"({"bytes":42,"failed":[{"error":{"code":6,"kind":"timeout","message":"The phone didn't answer in time"},)"
        R"("source":"/DCIM/c.jpg"}],"files":[)"
        R"({"bytes":12,"destination":"/home/u/a.jpg","original_name":null,"outcome":"copied","removed":false,"source":"/DCIM/a.jpg"},)"
        R"({"bytes":0,"destination":"/home/u/b.jpg","original_name":null,"outcome":"skipped","removed":false,"source":"/DCIM/b.jpg"},)"
        R"({"bytes":30,"destination":"/Download/x_.txt","original_name":"x?.txt","outcome":"renamed","removed":true,"source":"/home/u/x?.txt"}]})");
}

TEST(TransferReport, OutcomeNames) {
    const std::pair<Outcome, const char*> names[] = {{Outcome::Copied, "copied"},
                                                     {Outcome::Resumed, "resumed"},
                                                     {Outcome::Replaced, "replaced"},
                                                     {Outcome::Renamed, "renamed"},
                                                     {Outcome::Skipped, "skipped"}};
    // Compares the characters, as comparing the pointers would prove nothing about the text.
    for (auto [o, name] : names) EXPECT_STREQ(qx::transfer::outcome_name(o), name);
}

TEST(TransferReport, LocalPathsThatAreNotUtf8StillWrite) {
    TransferReport r;
    // 0xFF can't occur in UTF-8, yet a Linux file name may contain it.
    r.add(FileResult{"/home/u/\xff.jpg", "/DCIM/_.jpg", 1, Outcome::Copied, "\xff.jpg", false, std::nullopt});
    std::string text = qx::json::dump(r.to_json());
    // The stray byte comes out as U+FFFD, the three bytes EF BF BD, so dumping succeeds and the
    // rest of the path stays readable.
    EXPECT_NE(text.find("\"/home/u/\xef\xbf\xbd.jpg\""), std::string::npos) << text;
}

} // namespace
