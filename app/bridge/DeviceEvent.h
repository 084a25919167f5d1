#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"
#include "bridge/Entry.h"

namespace vantorell {

// One event of the open phone, its kind decoded here once: a file or folder
// added, removed or changed (with its handle), a storage added, removed or
// changed (with its storage id), the phone's own properties changed, the
// phone gone, or another event of the phone's.
//
// The core tells an object event resolved: an object added or changed comes
// with the object as the phone held it (`entry`) and where it stands
// (`storageId`, `parent`, and `folder`, its folder's path, when the core
// knows it); one gone again before it was read comes as removed; one removed
// comes with where the core's kept listings held it, when they did. An
// object the core couldn't read comes `unresolved`, with its handle alone.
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
  std::optional<std::uint32_t> parent;
  std::optional<QString> folder;
  std::optional<Entry> entry;
  bool unresolved = false;
};

// One object event of the open phone with what it changed: the object as
// the phone holds it now (absent once it is gone), and the phone center's
// revision before and after it. A listing that was current at `from` and
// takes the change in is current at `to`. Where the object stands (or stood,
// once removed): its storage (0 where not known), its folder's handle and
// that folder's path, as the core told them, so that a listing places the
// change by its folder.
struct ObjectDelta {
  DeviceEvent::Kind kind = DeviceEvent::Kind::objectChanged; // objectAdded, objectRemoved or objectChanged
  std::uint32_t handle = 0;
  std::optional<Entry> now;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::uint32_t storage = 0;
  std::optional<std::uint32_t> parent;
  std::optional<QString> folder;
};

template <> struct JsonRead<DeviceEvent::Kind> { static DeviceEvent::Kind read(const Json &value); };
template <> struct JsonRead<DeviceEvent> { static DeviceEvent read(const Json &value); };

} // namespace vantorell
