// A copy of folders whose plan would not fit in the memory the program may
// use: refused with a sentence before the folder's objects are read, nothing
// copied; one that fits is copied as ever.
#include <gtest/gtest.h>

#include "device/memory_room.hpp"
#include "download_support_test.hpp"

namespace qx::testing {
namespace {

// Huge holds twelve files and Small three, so the limits the tests set (10, 14 and 15) can be read
// straight against 12, 3 and their sum, 15.
struct CopyPlanRoom : ::testing::Test, PhoneFixture {
    TempDir dir;
    transfer::Control control;

    CopyPlanRoom() {
        for (int k = 0; k < 12; ++k) add("Huge/f" + std::to_string(k) + ".jpg", Bytes(10, uint8_t(k)));
        for (int k = 0; k < 3; ++k) add("Small/s" + std::to_string(k) + ".jpg", Bytes(10, uint8_t(k)));
        open();
    }
    // The limit is set through a free function, not on this fixture's device, so it would outlast
    // the test; std::nullopt takes it away, even after a failed assertion.
    ~CopyPlanRoom() override { device::set_copy_plan_room_for_tests(std::nullopt); }

    // Hands all the paths over in one call, so that their files are counted against the limit
    // together.
    Result<transfer::TransferReport> copy(const std::vector<std::string>& paths) {
        std::vector<device::Entry> entries;
        for (const std::string& p : paths) entries.push_back(entry(p));
        return device->download_entries(entries, dir / "Copy", transfer::TransferOptions(), control,
                                        [](const transfer::Progress&) {});
    }
};

TEST_F(CopyPlanRoom, AFolderTooBigIsRefusedBeforeItIsRead) {
    device::set_copy_plan_room_for_tests(10);
    const device::Entry huge = entry("/Huge");
    // Counted after the entry lookup, which may itself send requests, so that any rise from here
    // on comes from the copy.
    const size_t lists = link->count(ptp::codes::op::GET_OBJECT_PROP_LIST);
    const size_t infos = link->count(ptp::codes::op::GET_OBJECT_INFO);
    auto report = device->download_entries({huge}, dir / "Copy", transfer::TransferOptions(), control,
                                           [](const transfer::Progress&) {});
    ASSERT_FALSE(report);
    const std::string said = report.error().message();
    // The 12 is the folder's own count, not the limit of 10. The match stops at the bracket,
    // leaving the amount of memory open.
    EXPECT_NE(said.find("\u201CHuge\u201D holds 12 items, more than Vantorell can copy at once within the memory it "
                        "may use ("),
              std::string::npos)
        << said;
    EXPECT_EQ(link->count(ptp::codes::op::GET_OBJECT_PROP_LIST), lists);
    EXPECT_EQ(link->count(ptp::codes::op::GET_OBJECT_INFO), infos);
    EXPECT_FALSE(std::filesystem::exists(dir / "Copy/Huge"));

    // The same refusal for the walk the application asks before a copy.
    auto walked = device->walk(huge, control);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message(), said);
}

TEST_F(CopyPlanRoom, FoldersThatFitTogetherAreCopiedAndOneTooManyIsRefused) {
    device::set_copy_plan_room_for_tests(15);
    auto report = copy({"/Huge", "/Small"});
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->files.size(), 15u);

    // Twelve and three would each fit in 14 and only their sum doesn't, so the sentence speaks of
    // the items chosen and names no folder.
    device::set_copy_plan_room_for_tests(14);
    report = copy({"/Huge", "/Small"});
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().message().find("The items chosen hold more files than Vantorell can copy at once"),
              std::string::npos)
        << report.error().message();
}

} // namespace
} // namespace qx::testing
