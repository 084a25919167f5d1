// One file or folder on the phone, its kind, its JSON form and the order of a
// folder listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ptp/codes.hpp"
#include "ptp/datasets.hpp"
#include "ptp/sizes.hpp"

namespace qx::device {

// The handle of a storage root, and the parent of everything at the top of one.
inline constexpr uint32_t ROOT_HANDLE = 0xFFFFFFFF;

// Whether a handle can name one object: 0 stands for "every object" in PTP
// commands and 0xFFFFFFFF for a storage root (or "every object" too). A phone
// that lists either as a child is not believed, and no command that changes
// objects is ever sent with either.
inline bool is_object_handle(uint32_t handle) { return handle != 0 && handle != ROOT_HANDLE; }

// The size of a file whose exact size is not known.
using ptp::UNKNOWN_SIZE;

// The largest size a phone can mean: 2^63 bytes or more is a broken phone's
// answer.
inline constexpr uint64_t MAX_REAL_SIZE = 0x7FFF'FFFF'FFFF'FFFFULL;

// An entry's size from the 64-bit size a phone reported: 2^63 bytes or more is
// no real size (too large for most readers of the listing) and reads as
// UNKNOWN_SIZE.
constexpr uint64_t reported_size(uint64_t size) { return size > MAX_REAL_SIZE ? UNKNOWN_SIZE : size; }

struct Entry {
    uint32_t handle = 0;
    uint32_t storage_id = 0;
    uint32_t parent = ROOT_HANDLE;
    std::string name;
    std::string path;
    bool is_folder = false;
    uint64_t size = 0;
    std::optional<int64_t> modified;
    std::optional<int64_t> created;
    uint16_t format = ptp::codes::format::UNDEFINED;
    // One of the fixed texts "folder", "image", "video", "audio", "document", "other".
    std::string_view kind = "other";
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint64_t> duration_ms;
    // The connection's session the handle was learnt in (Device::session_number):
    // a phone reset since may number its objects anew, so that the handle names
    // another object, even one of the same name. 0 where it isn't known.
    uint64_t session = 0;

    bool operator==(const Entry&) const = default;
};

// An entry's size as sums and room checks count it: 0 when it is not known.
inline uint64_t counted_size(const Entry& entry) { return entry.size == UNKNOWN_SIZE ? 0 : entry.size; }

// The kind of an object: "folder" for a folder, else by the name's extension
// (ASCII lower-cased), else by the object format.
std::string_view kind_of(std::string_view name, uint16_t format, bool is_folder);

// The entry of an ObjectInfo dataset, with an empty path. A parent of 0 becomes
// ROOT_HANDLE; a folder is an association of type 0 or 1.
Entry entry_from_info(uint32_t handle, const ptp::datasets::ObjectInfo& info);

// A path below a folder: "/" + name at the root (a lone slash or empty), else
// folder + "/" + name. The name is not checked.
std::string join(std::string_view folder, std::string_view name);

// The entry of a storage root, made without asking the phone.
Entry root_entry(uint32_t storage_id);

// Sorts a listing in place: folders before files, then by the fully lower-cased
// names compared by code point; equal keys keep their order.
void sort_listing(std::vector<Entry>& entries);
// The same order as positions: the k-th entry of the sorted listing is
// entries[result[k]].
std::vector<size_t> listing_order(const std::vector<Entry>& entries);

// The JSON form: fourteen members in declared order, absent optionals as null.
nlohmann::ordered_json to_json(const Entry& entry);
nlohmann::ordered_json to_json(const std::vector<Entry>& entries);

// The compact JSON text of the forms above.
std::string to_json_text(const Entry& entry);
std::string to_json_text(const std::vector<Entry>& entries);
// Appends the text of to_json_text(entries) to `out`.
void append_json_text(std::string& out, const std::vector<Entry>& entries);

} // namespace qx::device
