// The options of an import of new photos and videos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/options.hpp"
#include "json/reader.hpp"

namespace qx::import {

// Where below the destination each imported file goes.
enum class Layout : uint8_t {
    Flat,    // directly in the destination
    ByMonth, // year folder, month folder inside it: 2024/03
    ByDay,   // one folder per day: 2024-03-09
};

// "flat", "by_month", "by_day".
const char* layout_name(Layout layout);
json::Read<Layout> read_layout(const json::Value& v);

struct ImportOptions {
    // Only this storage; none means every storage of the phone.
    std::optional<uint32_t> storage_id;
    // Folders to search, each from a storage's root, in this order.
    std::vector<std::string> folders{"DCIM", "Pictures", "Movies", "Download", "Screenshots"};
    Layout layout = Layout::Flat;
    transfer::Collision collision = transfer::Collision::KeepBoth;
    // Also take files with a path component beginning with ".".
    bool include_hidden = false;
    // Delete each file from the phone once it is copied.
    bool delete_after = false;

    static ImportOptions default_() { return ImportOptions(); }

    // Reads an options object: members left out keep their defaults (a given
    // "folders" replaces the whole list), unknown ones are skipped, a member
    // given twice is refused.
    static json::Read<ImportOptions> from_json(const json::Value& v);

    bool operator==(const ImportOptions&) const = default;
};

} // namespace qx::import
