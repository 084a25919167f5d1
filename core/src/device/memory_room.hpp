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

} // namespace qx::device
