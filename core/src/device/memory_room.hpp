#pragma once
// The memory this process may use: the machine's, or less where a memory
// cgroup limits it (a container, a desktop session's slice), so that what
// the core keeps unasked stays a small share of it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qx::device {

// The lowest memory limit on the way from this process's cgroup up to the
// root, as /proc/self/cgroup (`proc_self_cgroup`) names it below `root`
// (normally /sys/fs/cgroup): cgroup v1's memory/.../memory.limit_in_bytes,
// else v2's .../memory.max. None where no group limits it.
std::optional<uint64_t> cgroup_memory_limit(std::string_view proc_self_cgroup, std::string_view root);

// The smaller of the physical memory and this process's cgroup limit.
uint64_t memory_limit();

// This process's resident memory, from /proc/self/statm; 0 when unknown.
uint64_t resident_memory();

// What one file of a copy's plan may cost until the copy ends: its entry in
// the folder's kept listing and in the plan, the walk's answer to the
// application (its text and the entries made of it), the copy's result.
inline constexpr uint64_t PLANNED_FILE_BYTES = 2000;
// Kept aside beyond what is in use when a copy plans: the copy's own work.
inline constexpr uint64_t PLAN_RESERVE_BYTES = 64ULL << 20;

// The most objects a copy may plan now, within the memory this process may
// use beyond what it uses already; or the room a test set.
uint64_t copy_plan_room();
// Makes copy_plan_room answer `objects` (none: this process's own again).
void set_copy_plan_room_for_tests(std::optional<uint64_t> objects);

} // namespace qx::device
