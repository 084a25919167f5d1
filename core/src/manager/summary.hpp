// One phone of the device list as the application sees it, and the changes of
// that list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "backend/backend.hpp"
#include "error/error.hpp"

namespace qx::manager {

enum class DeviceState : uint8_t { Available, Open, Locked, Busy, ChargingOnly };

// The word of a state in the device list: "available", "open", "locked",
// "busy" or "charging_only".
const char* state_word(DeviceState state);

struct DeviceSummary {
    std::string id;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::optional<std::string_view> mode; // "mtp" or "ptp" (static text); none when charging only
    DeviceState state = DeviceState::Available;
    std::string message;
    std::optional<error::Owner> owner;
    bool usb_debugging = false;

    bool operator==(const DeviceSummary&) const = default;
};

// The sentences of the list.
inline constexpr const char* CHARGING_ONLY_TEXT =
    "The phone is only charging. On the phone, tap the USB notification and choose File transfer.";
inline constexpr const char* PHOTO_TRANSFER_TEXT =
    "The phone is in Photo transfer mode, so only photos show. Choose File transfer on the phone to see all files.";
inline constexpr const char* LOCKED_TEXT = "Unlock the phone to see its files.";

// What the list shows of a phone this manager has open.
struct OpenFacts {
    bool locked = false;
    // From the phone's device information; empty when it names none.
    std::string manufacturer;
    std::string model;
};

// The summary of one scanned candidate; `open` is set when the phone is open.
DeviceSummary summarize(const backend::Candidate& candidate, const OpenFacts* open);

// True when a phone of the list is in a state that can change without a USB
// event (available, busy, charging only), so the list is worth polling.
bool wants_polling(const std::vector<DeviceSummary>& devices);

// The summary's JSON object, every key always written, in declared order.
nlohmann::ordered_json to_json(const DeviceSummary& summary);

// The owner object as the device list writes it: "pid" (null when unknown),
// "process", "display_name", "fix", "command" (or null), then "apps" unless
// the list is empty.
nlohmann::ordered_json owner_json(const error::Owner& owner);

struct Added {
    DeviceSummary device;
    bool operator==(const Added&) const = default;
};
struct Changed {
    DeviceSummary device;
    bool operator==(const Changed&) const = default;
};
struct Removed {
    std::string id;
    bool operator==(const Removed&) const = default;
};

// A change of the device list.
using ManagerEvent = std::variant<Added, Changed, Removed>;

// The events that turn the previous list into the next: added and changed in
// the next list's order, then removed in the previous list's order.
std::vector<ManagerEvent> diff(const std::vector<DeviceSummary>& previous, const std::vector<DeviceSummary>& next);

} // namespace qx::manager
