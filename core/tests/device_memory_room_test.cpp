/*
 * Checks how a memory limit is worked out from the text of a process's cgroup file and a tree of
 * limit files, with a temporary directory in place of the cgroup root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/memory_room.hpp"
#include "download_support_test.hpp"

namespace qx::device::memory_room_test {

namespace {

// Parent folders are made first because an ofstream creates none. The closing newline matches the
// kernel's own files, so parsing has to cope with it.
void put_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

} // namespace

// The lowest limit from the process's group up to the root counts; "max" and
// v1's "no limit" are none, and a group the process is not in counts for
// nothing.
TEST(MemoryRoom, TheLowestCgroupLimitOnTheWayUpCounts) {
    struct Case {
        const char* what;
        std::string proc_self_cgroup;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<uint64_t> limit;
    };
    // In "v2, the parent lower" the process's own group says "max", so the walk goes on to
    // user/memory.max and yields 1073741824. The v1 value 9223372036854771712 is 2^63 - 4096,
    // which v1 reports when no limit is set.
    const std::vector<Case> cases = {
        {"v2, own group", "0::/user/app\n", {{"user/app/memory.max", "536870912"}}, 536870912},
        {"v2, the parent lower",
         "0::/user/app\n",
         {{"user/app/memory.max", "max"}, {"user/memory.max", "1073741824"}},
         1073741824},
        {"v2 beside v1 hierarchies", "3:cpu:/\n0::/probe\n", {{"unified/probe/memory.max", "1000"}}, 1000},
        {"v2 without a limit", "0::/user/app\n", {{"user/app/memory.max", "max"}}, std::nullopt},
        {"v1", "5:memory:/probe\n0::/\n", {{"memory/probe/memory.limit_in_bytes", "2000"}}, 2000},
        {"v1 without a limit",
         "5:memory:/probe\n",
         {{"memory/probe/memory.limit_in_bytes", "9223372036854771712"}},
         std::nullopt},
        {"another group limited", "0::/user/app\n", {{"other/memory.max", "1000"}}, std::nullopt},
        {"no cgroups", "", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root for each case keeps one row's limit files out of the next.
        qx::testing::TempDir root;
        for (const auto& [file, text] : c.files) put_file(root.path() / file, text);
        EXPECT_EQ(cgroup_memory_limit(c.proc_self_cgroup, root.path().string()), c.limit);
    }
    EXPECT_GT(qx::device::memory_limit(), 0u);
}

} // namespace qx::device::memory_room_test
