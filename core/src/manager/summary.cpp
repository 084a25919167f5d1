/*
 * Turns a scanned candidate, with the facts of the phone when it is open, into the entry the
 * application sees, and writes that entry as JSON. The state chosen in summarize feeds the rest:
 * wants_polling reads it, and diff compares whole entries by id to produce events. These functions
 * keep no state of their own and take no lock.
 */
#include "manager/summary.hpp"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "usb/classify.hpp"
#include "usb/owners.hpp"

namespace qx::manager {

const char* state_word(DeviceState state) {
    switch (state) {
    case DeviceState::Available: return "available";
    case DeviceState::Open: return "open";
    case DeviceState::Locked: return "locked";
    case DeviceState::Busy: return "busy";
    case DeviceState::ChargingOnly: return "charging_only";
    }
    return "available";
}

namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

} // namespace

DeviceSummary summarize(const backend::Candidate& c, const OpenFacts* open) {
    DeviceSummary s;
    s.id = c.id;
    s.vendor_id = c.vendor_id;
    s.product_id = c.product_id;
    s.serial = c.serial;

    // An empty name from the open phone counts as no name, so the scan's name is tried next and
    // then the one known for the vendor id. When none is found the field stays unset and becomes
    // null in JSON.
    if (open && !open->manufacturer.empty())
        s.manufacturer = open->manufacturer;
    else if (c.manufacturer)
        s.manufacturer = c.manufacturer;
    else if (auto maker = usb::classify::vendor_name(c.vendor_id))
        s.manufacturer = std::string(*maker);
    if (open && !open->model.empty())
        s.model = open->model;
    else
        s.model = c.product;

    // Returns before mode is set, which is why a charging-only entry has none. A phone open here
    // still shows as open or locked even if the scan reports it as charging only.
    if (c.mode.is_charging_only()) {
        s.usb_debugging = c.mode.usb_debugging;
        if (!open) {
            s.state = DeviceState::ChargingOnly;
            s.message = CHARGING_ONLY_TEXT;
        } else if (open->locked) {
            s.state = DeviceState::Locked;
            s.message = LOCKED_TEXT;
        } else {
            s.state = DeviceState::Open;
        }
        return s;
    }

    const bool ptp = c.mode.is_ptp();
    s.mode = ptp ? "ptp" : "mtp";
    // The open facts are tested before the owner, so a phone open here is not shown as busy and
    // its entry carries no owner. Locked also takes precedence over the photo transfer message.
    if (open && open->locked) {
        s.state = DeviceState::Locked;
        s.message = LOCKED_TEXT;
    } else if (open) {
        s.state = DeviceState::Open;
        if (ptp) s.message = PHOTO_TRANSFER_TEXT;
    } else if (c.owner) {
        s.state = DeviceState::Busy;
        s.message = usb::owners::busy_error(c.owner).message();
        s.owner = c.owner;
    } else {
        s.state = DeviceState::Available;
        if (ptp) s.message = PHOTO_TRANSFER_TEXT;
    }
    return s;
}

bool wants_polling(const std::vector<DeviceSummary>& devices) {
    // One entry that is neither open nor locked is enough; an empty list gives false.
    for (const auto& s : devices)
        if (s.state != DeviceState::Open && s.state != DeviceState::Locked) return true;
    return false;
}

nlohmann::ordered_json owner_json(const error::Owner& owner) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["pid"] = owner.pid ? nlohmann::ordered_json(*owner.pid) : nlohmann::ordered_json(nullptr);
    o["process"] = owner.process;
    o["display_name"] = owner.display_name;
    o["fix"] = owner.fix;
    o["command"] = optional_text(owner.command);
    if (!owner.apps.empty()) o["apps"] = owner.apps;
    return o;
}

nlohmann::ordered_json to_json(const DeviceSummary& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = s.id;
    j["vendor_id"] = s.vendor_id;
    j["product_id"] = s.product_id;
    j["manufacturer"] = optional_text(s.manufacturer);
    j["model"] = optional_text(s.model);
    j["serial"] = optional_text(s.serial);
    j["mode"] = s.mode ? nlohmann::ordered_json(std::string(*s.mode)) : nlohmann::ordered_json(nullptr);
    j["state"] = state_word(s.state);
    j["message"] = s.message;
    j["owner"] = s.owner ? owner_json(*s.owner) : nlohmann::ordered_json(nullptr);
    j["usb_debugging"] = s.usb_debugging;
    return j;
}

std::vector<ManagerEvent> diff(const std::vector<DeviceSummary>& previous, const std::vector<DeviceSummary>& next) {
    // The keys are views of the ids inside the two lists, and the pointers refer to their
    // elements, so neither list may change while these maps are in use.
    std::unordered_map<std::string_view, const DeviceSummary*> before;
    for (const auto& s : previous) before.emplace(s.id, &s); // the first of an id wins, as a search would
    std::unordered_map<std::string_view, bool> after;
    for (const auto& s : next) after.emplace(s.id, true);

    std::vector<ManagerEvent> events;
    for (const auto& s : next) {
        auto it = before.find(s.id);
        if (it == before.end())
            events.emplace_back(Added{s});
        else if (!(*it->second == s))
            events.emplace_back(Changed{s});
    }
    for (const auto& s : previous)
        if (!after.contains(s.id)) events.emplace_back(Removed{s.id});
    return events;
}

} // namespace qx::manager
