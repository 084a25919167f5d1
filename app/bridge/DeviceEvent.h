#pragma once

#include <cstdint>
#include <optional>

#include "bridge/Decoder.h"
#include "bridge/Entry.h"

namespace vantorell {

// One event of the open phone, its kind decoded here once: a file or folder
// added, removed or changed (with its handle), a storage added, removed or
// changed (with its storage id), the phone's own properties changed, the
// phone gone, or another event of the phone's.
struct DeviceEvent {
  enum class Kind {
    objectAdded,
    objectRemoved,
    objectChanged,
    storageAdded,
    storageRemoved,
    storageChanged,
    deviceChanged,
    disconnected,
    other, // also a kind a later core may send
  };
  Kind kind = Kind::other;
  std::optional<std::uint32_t> handle;
  std::optional<std::uint32_t> storageId;
};

// One object event of the open phone with what it changed: the object as
// the phone holds it now (absent once it is gone), and the phone center's
// revision before and after it. A listing that was current at `from` and
// takes the change in is current at `to`.
struct ObjectDelta {
  DeviceEvent::Kind kind = DeviceEvent::Kind::objectChanged; // objectAdded, objectRemoved or objectChanged
  std::uint32_t handle = 0;
  std::optional<Entry> now;
  std::int64_t from = 0;
  std::int64_t to = 0;
};

template <> struct JsonRead<DeviceEvent::Kind> { static DeviceEvent::Kind read(const Json &value); };
template <> struct JsonRead<DeviceEvent> { static DeviceEvent read(const Json &value); };

} // namespace vantorell
