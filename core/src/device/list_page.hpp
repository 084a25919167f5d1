// One page of a folder listing.
#pragma once

#include <cstdint>
#include <vector>

#include "device/entry.hpp"

namespace qx::device {

struct ListPage {
    std::vector<device::Entry> entries;
    // The number of children of the folder, not of this page.
    uint64_t total = 0;

    bool operator==(const ListPage&) const = default;
};

} // namespace qx::device
