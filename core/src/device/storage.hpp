// What an opened phone tells about its storages and itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qx::device {

// One usable storage of the phone (internal shared storage, an SD card).
struct Storage {
    uint32_t id = 0;
    std::string description;  // as the phone sent it, untrimmed
    std::string volume_label; // empty when the phone left it out
    uint64_t capacity = 0;
    uint64_t free = 0;
    bool read_only = false;
    bool removable = false;
    uint16_t filesystem_type = 0;
    std::optional<uint64_t> max_file_size; // 4294967295 on small removable storages (FAT32)

    bool operator==(const Storage&) const = default;
};

// What tells one memory card from another in the same slot: the phone gives a
// card the slot's storage id, so a swapped card has the old one's id, and
// often its label too. A removable storage's description, volume label and
// capacity joined by "|" ("SD card||63864569856"); empty for a storage that
// can't be swapped. Two cards alike in all three can't be told apart.
inline std::string card_identity(const Storage& storage) {
    if (!storage.removable) return {};
    return storage.description + "|" + storage.volume_label + "|" + std::to_string(storage.capacity);
}

// What the phone's device information says it can do.
struct Capabilities {
    bool partial_download = false;
    bool large_partial_download = false;
    bool property_lists = false;
    bool rename = false;
    bool move_objects = false;
    bool copy_objects = false;
    bool thumbnails = false;
    bool battery = false;

    bool operator==(const Capabilities&) const = default;
};

// Identity, mode and abilities of one opened phone.
struct DeviceDetails {
    std::string id;
    std::string manufacturer;
    std::string model;
    std::string serial; // the MTP serial alone
    std::string version;
    std::optional<std::string> friendly_name;
    std::optional<uint8_t> battery; // percent
    std::string mode;               // "mtp" or "ptp"
    std::optional<uint16_t> vendor_id;
    std::optional<uint16_t> product_id;
    Capabilities capabilities;

    bool operator==(const DeviceDetails&) const = default;
};

} // namespace qx::device
