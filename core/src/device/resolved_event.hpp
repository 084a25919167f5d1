// A change on an opened phone as its subscribers of told changes receive it:
// an object event with the object it names already read, in the order the
// phone sent its events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/entry.hpp"
#include "device/event.hpp"

namespace qx::device {

// Where an object stands (or stood, for one removed): its storage, its
// folder's handle, and the folder's path where the listings kept know it.
struct ObjectPlace {
    uint32_t storage_id = 0;
    uint32_t parent = ROOT_HANDLE;
    std::optional<std::string> folder;
    bool operator==(const ObjectPlace&) const = default;
};

// One event of the phone, told. For an object added or changed, `entry` is
// the object as the phone held it once the event came (its path filled where
// its folder is known) and `place` where it stands; an object gone again
// before it could be read is told as removed. For an object removed, `place`
// is where the kept listings held it, when they did. An object whose read
// failed otherwise is told with neither and `unresolved` set: its folder has
// to be read again. Every other event is told as the phone sent it.
struct ResolvedEvent {
    DeviceEvent event;
    std::optional<ObjectPlace> place;
    std::optional<Entry> entry;
    bool unresolved = false;
    bool operator==(const ResolvedEvent&) const = default;
};

// The handle an object event names; none for any other event.
std::optional<uint32_t> object_handle(const DeviceEvent& event);

// A subscriber of told changes; called on the phone's change thread (see
// EventTeller) with no lock held.
using ResolvedCallback = std::function<void(const ResolvedEvent&)>;

} // namespace qx::device
