/*
 * Translates raw PTP event codes into the typed events subscribers receive, and renders those
 * events as text for logs. Codes without a type of their own are passed on with their parameters
 * instead of being dropped. Disconnected has a rendering but is not made from any code here.
 */
#include "device/event.hpp"

#include <cstdio>

#include "ptp/codes.hpp"

namespace qx::device {

DeviceEvent event_from_ptp(uint16_t code, std::span<const uint32_t> params) {
    // An event that arrives without parameters is still told, with 0 as its handle or storage id;
    // 0 names no single object.
    const uint32_t first = params.empty() ? 0 : params[0];
    namespace event = ptp::codes::event;
    switch (code) {
    case event::OBJECT_ADDED: return ObjectAdded{first};
    case event::OBJECT_REMOVED: return ObjectRemoved{first};
    case event::STORE_ADDED: return StorageAdded{first};
    case event::STORE_REMOVED: return StorageRemoved{first};
    case event::DEVICE_PROP_CHANGED: return DeviceChanged{};
    case event::OBJECT_INFO_CHANGED: return ObjectChanged{first};
    case event::DEVICE_INFO_CHANGED: return DeviceChanged{};
    case event::STORAGE_INFO_CHANGED: return StorageChanged{first};
    // Shares its type with OBJECT_INFO_CHANGED, and parameters after the handle are dropped, so a
    // subscriber can't tell which property changed.
    case event::OBJECT_PROP_CHANGED: return ObjectChanged{first};
    default: return Other{code, std::vector<uint32_t>(params.begin(), params.end())};
    }
}

namespace {

// The digits are a minimum width: 5 with 8 digits gives "0x00000005". The longest result used
// here, "0x" with eight digits and the closing null, takes 11 of the 16 bytes.
std::string hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*x", digits, v);
    return buf;
}

// std::visit needs an overload for every alternative, so a type added to DeviceEvent won't compile
// until it is handled here.
struct Describer {
    std::string operator()(const ObjectAdded& e) const { return "ObjectAdded { handle: " + hex(e.handle, 8) + " }"; }
    std::string operator()(const ObjectRemoved& e) const {
        return "ObjectRemoved { handle: " + hex(e.handle, 8) + " }";
    }
    std::string operator()(const ObjectChanged& e) const {
        return "ObjectChanged { handle: " + hex(e.handle, 8) + " }";
    }
    std::string operator()(const StorageAdded& e) const {
        return "StorageAdded { storage_id: " + hex(e.storage_id, 8) + " }";
    }
    std::string operator()(const StorageRemoved& e) const {
        return "StorageRemoved { storage_id: " + hex(e.storage_id, 8) + " }";
    }
    std::string operator()(const StorageChanged& e) const {
        return "StorageChanged { storage_id: " + hex(e.storage_id, 8) + " }";
    }
    std::string operator()(const DeviceChanged&) const { return "DeviceChanged"; }
    std::string operator()(const Disconnected&) const { return "Disconnected"; }
    std::string operator()(const Other& e) const {
        std::string out = "Other { code: " + hex(e.code, 4) + ", params: [";
        for (size_t i = 0; i < e.params.size(); ++i) {
            if (i) out += ", ";
            out += hex(e.params[i], 8);
        }
        return out + "] }";
    }
};

} // namespace

std::string describe(const DeviceEvent& event) { return std::visit(Describer{}, event); }

} // namespace qx::device
