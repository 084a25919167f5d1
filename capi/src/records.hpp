// The JSON this interface writes itself: events, pages, device information,
// storages and media facts. Members in fixed order, compact.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "device/event.hpp"
#include "device/list_page.hpp"
#include "device/media.hpp"
#include "device/resolved_event.hpp"
#include "device/storage.hpp"
#include "manager/summary.hpp"

namespace qx::capi {

// {"type":"added"|"changed","device":{...}} or {"type":"removed","id":"..."}.
nlohmann::ordered_json manager_event_json(const manager::ManagerEvent& event);

// {"type":"object_added","handle":N}, ..., {"type":"other","code":N,"params":[...]}.
nlohmann::ordered_json device_event_json(const device::DeviceEvent& event);

// device_event_json of the event told, an object event with "storage_id",
// "parent", "folder" and "entry" where known, or "unresolved": true.
nlohmann::ordered_json resolved_event_json(const device::ResolvedEvent& told);

// {"entries":[...],"total":N}.
nlohmann::ordered_json page_json(const device::ListPage& page);
// The compact text of page_json(page), written one entry at a time.
std::string page_text(const device::ListPage& page);

// The device information: identity, friendly name, battery, mode, USB ids and
// the eight capabilities.
nlohmann::ordered_json details_json(const device::DeviceDetails& details);

// The storages, in the order given.
nlohmann::ordered_json storages_json(const std::vector<device::Storage>& storages);

// The media facts: "taken", "taken_source", "width", "height", "duration_ms".
nlohmann::ordered_json media_json(const device::MediaInfo& facts);

} // namespace qx::capi
