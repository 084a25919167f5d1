/*
 * Turns the memory limits the system reports into the number of files a copy may plan.
 * copy_plan_room takes the physical memory, lowered to the tightest cgroup limit between this
 * process's group and the root, subtracts the resident memory and a fixed reserve, and divides the
 * rest by the cost of one file. A value that can't be read drops out of the sum instead of failing
 * it. Two atomics let a test replace the whole result.
 */
#include "device/memory_room.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace qx::device {

namespace {

// The limit a group's file holds ("max", or v1's "no limit" near 2^63, is
// none).
std::optional<uint64_t> limit_in(const std::string& file) {
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text)) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "max" holds no digits, so from_chars reports an error. With 4 KiB pages v1 writes
    // 9223372036854771712 for no limit, which the 2^62 bound catches.
    if (error != std::errc() || value >= (uint64_t{1} << 62)) return std::nullopt;
    return value;
}

// A parent group's limit binds its children too, so the whole chain counts: "/a/b" reads the file
// in /a/b, then in /a, then in the mount itself. Levels without a limit are skipped.
std::optional<uint64_t> lowest_up(std::string_view mount, std::string path, std::string_view file) {
    std::optional<uint64_t> lowest;
    for (;;) {
        const std::string dir = std::string(mount) + (path == "/" ? "" : path);
        if (const auto limit = limit_in(dir + "/" + std::string(file)))
            lowest = lowest ? std::min(*lowest, *limit) : *limit;
        if (path.empty() || path == "/") break;
        const size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return lowest;
}

} // namespace

std::optional<uint64_t> cgroup_memory_limit(std::string_view proc_self_cgroup, std::string_view root) {
    std::optional<std::string> v1, v2;
    std::istringstream lines{std::string(proc_self_cgroup)};
    for (std::string line; std::getline(lines, line);) {
        // "hierarchy-ID:controllers:path"; the path may hold colons itself.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        // Commas at both ends let only the whole word match: "cpu,memory" becomes ",cpu,memory,".
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controllers.find(",memory,") != std::string::npos)
            v1 = line.substr(second + 1);
        else if (line.compare(0, first, "0") == 0 && second == first + 1)
            v2 = line.substr(second + 1);
    }
    // A v1 memory group that has no limit still falls through to v2.
    if (v1)
        if (const auto limit = lowest_up(std::string(root) + "/memory", *v1, "memory.limit_in_bytes")) return limit;
    if (v2)
        // The unified hierarchy is mounted at the root, or beside the v1 ones.
        for (const std::string& mount : {std::string(root), std::string(root) + "/unified"})
            if (const auto limit = lowest_up(mount, *v2, "memory.max")) return limit;
    return std::nullopt;
}

uint64_t memory_limit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    uint64_t limit =
        pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : std::numeric_limits<uint64_t>::max();
    std::ifstream in("/proc/self/cgroup");
    std::stringstream text;
    text << in.rdbuf();
    if (const auto group = cgroup_memory_limit(text.str(), "/sys/fs/cgroup")) limit = std::min(limit, *group);
    return limit;
}

uint64_t resident_memory() {
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) return 0;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    return page_size > 0 ? resident * uint64_t(page_size) : 0;
}

namespace {
std::atomic<uint64_t> test_room{0};
std::atomic<bool> test_room_set{false};
} // namespace

uint64_t copy_plan_room() {
    if (test_room_set.load()) return test_room.load();
    const uint64_t limit = memory_limit();
    const uint64_t used = resident_memory() + PLAN_RESERVE_BYTES;
    // Compared first because the unsigned difference would wrap. With a 1 GiB limit and 200 MiB
    // resident, 760 MiB remain: room for 398458 files.
    return limit > used ? (limit - used) / PLANNED_FILE_BYTES : 0;
}

void set_copy_plan_room_for_tests(std::optional<uint64_t> objects) {
    // The number goes in before the flag, so a thread that sees the flag turn on reads the new
    // number.
    test_room.store(objects.value_or(0));
    test_room_set.store(objects.has_value());
}

} // namespace qx::device
