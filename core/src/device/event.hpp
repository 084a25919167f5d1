// A change on an opened phone, as its subscribers receive it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qx::device {

struct ObjectAdded {
    uint32_t handle = 0;
    bool operator==(const ObjectAdded&) const = default;
};
struct ObjectRemoved {
    uint32_t handle = 0;
    bool operator==(const ObjectRemoved&) const = default;
};
struct ObjectChanged {
    uint32_t handle = 0;
    bool operator==(const ObjectChanged&) const = default;
};
struct StorageAdded {
    uint32_t storage_id = 0;
    bool operator==(const StorageAdded&) const = default;
};
struct StorageRemoved {
    uint32_t storage_id = 0;
    bool operator==(const StorageRemoved&) const = default;
};
struct StorageChanged {
    uint32_t storage_id = 0;
    bool operator==(const StorageChanged&) const = default;
};
struct DeviceChanged {
    bool operator==(const DeviceChanged&) const = default;
};
struct Disconnected {
    bool operator==(const Disconnected&) const = default;
};
struct Other {
    uint16_t code = 0;
    std::vector<uint32_t> params;
    bool operator==(const Other&) const = default;
};

using DeviceEvent = std::variant<ObjectAdded, ObjectRemoved, ObjectChanged, StorageAdded, StorageRemoved,
                                 StorageChanged, DeviceChanged, Disconnected, Other>;

// The event for a PTP event code and the event container's parameters.
DeviceEvent event_from_ptp(uint16_t code, std::span<const uint32_t> params);

// A debug rendering for log lines, such as ObjectAdded { handle: 5 }.
std::string describe(const DeviceEvent& event);

} // namespace qx::device
