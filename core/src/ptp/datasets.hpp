// The datasets of PTP data phases: DeviceInfo, StorageInfo, ObjectInfo and the
// MTP object property list. Parsers are strict for the leading fields and
// lenient for a few trailing strings (missing or cut ones read as empty).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "ptp/data.hpp"

namespace qx::ptp::datasets {

struct DeviceInfo {
    uint16_t standard_version = 0;
    uint32_t vendor_extension_id = 0;
    uint16_t vendor_extension_version = 0;
    std::string vendor_extension_desc;
    uint16_t functional_mode = 0;
    std::vector<uint16_t> operations;
    std::vector<uint16_t> events;
    std::vector<uint16_t> device_properties;
    std::vector<uint16_t> capture_formats;
    std::vector<uint16_t> playback_formats;
    std::string manufacturer;
    std::string model;
    std::string device_version;
    std::string serial; // lenient

    static Result<DeviceInfo> parse(std::span<const uint8_t> bytes);
    std::vector<uint8_t> encode() const;

    // Whether the phone speaks MTP: vendor extension 6, a vendor extension
    // description naming microsoft.com, or GetObjectPropList or
    // GetObjectPropValue among the operations.
    bool is_mtp() const;

    bool operator==(const DeviceInfo&) const = default;
};

struct StorageInfo {
    uint16_t storage_type = 0;
    uint16_t filesystem_type = 0;
    uint16_t access_capability = 0;
    uint64_t max_capacity = 0;
    uint64_t free_space = 0;
    uint32_t free_objects = 0;
    std::string description;
    std::string volume_label; // lenient

    static Result<StorageInfo> parse(std::span<const uint8_t> bytes);
    std::vector<uint8_t> encode() const;

    bool operator==(const StorageInfo&) const = default;
};

struct ObjectInfo {
    uint32_t storage_id = 0;
    uint16_t format = 0;
    uint16_t protection = 0;
    uint32_t size = 0; // UNKNOWN_SIZE (sizes.hpp) for an object of 4 GiB or more
    uint16_t thumb_format = 0;
    uint32_t thumb_size = 0;
    uint32_t thumb_width = 0;
    uint32_t thumb_height = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bit_depth = 0;
    uint32_t parent = 0; // 0 at a storage root
    uint16_t association_type = 0;
    uint32_t association_desc = 0;
    uint32_t sequence_number = 0;
    std::string filename;
    std::string capture_date;      // lenient
    std::string modification_date; // lenient
    std::string keywords;          // lenient

    static Result<ObjectInfo> parse(std::span<const uint8_t> bytes);
    std::vector<uint8_t> encode() const;

    bool operator==(const ObjectInfo&) const = default;
};

// One element of an MTP object property list.
struct PropListEntry {
    uint32_t handle = 0;
    uint16_t property = 0;
    data::Value value;

    bool operator==(const PropListEntry&) const = default;
};

// The whole list or the first error; never a partial list.
Result<std::vector<PropListEntry>> parse_prop_list(std::span<const uint8_t> bytes);

// Gives each element of a property list to `each`, in order, without keeping
// them; stops at the first error (the elements before it were given).
Status for_each_prop_list_entry(std::span<const uint8_t> bytes, const std::function<void(PropListEntry&&)>& each);

// u32 count, then per entry handle, property, the value's datatype and the value.
std::vector<uint8_t> encode_prop_list(std::span<const PropListEntry> entries);

} // namespace qx::ptp::datasets
