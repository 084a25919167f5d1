// A copy sent again after the phone came back (a restart numbers every
// object afresh) keeps its same-name rule: it counts the files its first run
// copied as copied, and tells them from other files of the same name by what
// it recorded, never by the name alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "download_support_test.hpp"

namespace qx::testing {
namespace {

namespace fs = std::filesystem;

using transfer::Outcome;

std::vector<device::Entry> files_of(device::Device& d, const std::string& folder) {
    auto listed = d.list(mock::INTERNAL_STORAGE, folder);
    if (!listed) ADD_FAILURE() << listed.error().message();
    return listed ? *listed : std::vector<device::Entry>{};
}

TEST(ResumedCopy, KeepsItsRuleAndCountsItsOwnFilesAsCopied) {
    PhoneFixture f;
    const Bytes a(10, 1), b(20, 2), c(30, 3), z(40, 4);
    f.add("/Docs/a.txt", a);
    f.add("/Docs/b.txt", b);
    f.add("/Docs/c.txt", c);
    f.add("/Docs/z.txt", z);
    device::Device& d = f.open();
    TempDir dir;
    const auto out = dir / "out";
    write_local(out / "a.txt", "someone else's a"); // there before the copy

    transfer::TransferOptions o;
    o.collision = transfer::Collision::KeepBoth;
    o.copy = "the user's copy";
    transfer::Control control;
    // The first run copies a.txt (beside the other a.txt) and b.txt, then the
    // phone goes away.
    std::vector<device::Entry> first;
    for (const auto& e : files_of(d, "/Docs"))
        if (e.name == "a.txt" || e.name == "b.txt") first.push_back(e);
    auto r1 = d.download_entries(first, out, o, control, nullptr);
    ASSERT_TRUE(r1) << r1.error().message();
    ASSERT_EQ(r1->files.size(), 2u);

    // Meanwhile another z.txt, older and different, reaches the folder; and the
    // phone comes back with its objects numbered afresh.
    write_local(out / "z.txt", std::string("someone else's z"));
    std::vector<uint32_t> old_handles;
    for (const auto& e : files_of(d, "/Docs")) old_handles.push_back(e.handle);
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, Bytes>>{{"a", a}, {"b", b}, {"c", c}, {"z", z}}) {
        f.phone.phone_removes(mock::INTERNAL_STORAGE, "/Docs/" + name + ".txt");
        f.add("/Docs/" + name + ".txt", bytes);
    }
    d.invalidate_all();
    const std::vector<device::Entry> again = files_of(d, "/Docs");
    ASSERT_EQ(again.size(), 4u);
    for (const auto& e : again)
        EXPECT_EQ(std::find(old_handles.begin(), old_handles.end(), e.handle), old_handles.end()) << e.name;

    // The copy sent again with the same rule and the same copy.
    const size_t reads_before =
        f.link->count(ptp::codes::op::GET_PARTIAL_OBJECT_64) + f.link->count(ptp::codes::op::GET_OBJECT);
    transfer::Progress last;
    auto r2 = d.download_entries(again, out, o, control, [&](const transfer::Progress& p) { last = p; });
    ASSERT_TRUE(r2) << r2.error().message();
    ASSERT_EQ(r2->files.size(), 4u);
    std::map<std::string, std::pair<Outcome, std::string>> got;
    for (const auto& file : r2->files) got[file.source] = {file.outcome, fs::path(file.destination).filename()};
    EXPECT_EQ(got["/Docs/a.txt"], std::pair(Outcome::Renamed, std::string("a 2.txt")));
    EXPECT_EQ(got["/Docs/b.txt"], std::pair(Outcome::Copied, std::string("b.txt")));
    EXPECT_EQ(got["/Docs/c.txt"], std::pair(Outcome::Copied, std::string("c.txt")));
    EXPECT_EQ(got["/Docs/z.txt"], std::pair(Outcome::Renamed, std::string("z 2.txt")));
    EXPECT_EQ(read_local(out / "z 2.txt"), z);
    const std::string theirs = "someone else's z";
    EXPECT_EQ(read_local(out / "z.txt"), Bytes(theirs.begin(), theirs.end()));
    EXPECT_FALSE(exists_local(out / "a 3.txt"));
    EXPECT_FALSE(exists_local(out / "b 2.txt"));
    EXPECT_EQ(last.files_done, 4u);
    // Only the two files not copied before are read from the phone.
    EXPECT_EQ(f.link->count(ptp::codes::op::GET_PARTIAL_OBJECT_64) + f.link->count(ptp::codes::op::GET_OBJECT) -
                  reads_before,
              2u);

    // A file of the first run changed on the disk since is no longer the
    // copy's: the rule applies to it.
    write_local(out / "b.txt", "edited");
    auto r3 = d.download_entries({again[1]}, out, o, control, nullptr);
    ASSERT_TRUE(r3) << r3.error().message();
    ASSERT_EQ(r3->files.size(), 1u);
    EXPECT_EQ(r3->files[0].outcome, Outcome::Renamed);
}

} // namespace
} // namespace qx::testing
