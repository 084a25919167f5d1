/*
 * Finds phones on USB and opens them. A scan lists the devices, reduces each to one description
 * per interface number, classifies it and builds a candidate with its mode and, where there is an
 * interface to claim, the process that holds it. Opening takes such a candidate back, lists the
 * devices again, matches by id and claims the interface. Discovery, owner lookup and plug events
 * are handed to the constructor, so the same logic can run on sources other than the real machine.
 */
#include "usb/backend.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "logging/logging.hpp"
#include "usb/claims.hpp"
#include "usb/discovery_libusb.hpp"
#include "usb/hotplug.hpp"
#include "usb/location.hpp"

namespace qx::usb {
namespace {

constexpr auto kStringTimeout = std::chrono::milliseconds(500);
constexpr uint8_t kVendorClass = 0xFF;

uint32_t location_of(const discovery::DeviceInfo& device) { return location_id(device.bus, device.ports); }

// Puts the text in double quotes with a backslash before each quote or backslash, so `a"b` reads
// `"a\"b"` in the log.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A value of 42 shown with std::to_string gives "Some(42)", a missing one "None".
template <typename T, typename F> std::string optional_debug(const std::optional<T>& v, F&& show) {
    return v ? "Some(" + show(*v) + ")" : std::string("None");
}

} // namespace

OwnerLookup OwnerLookup::system() {
    return OwnerLookup{[] { return owners::current_claims(); }, [] { return owners::running_apps(); },
                       static_cast<uint32_t>(::getpid())};
}

std::shared_ptr<UsbBackend> UsbBackend::new_() {
    // Shared by discovery and the plug event source, which both keep it alive.
    auto contexts = std::make_shared<discovery::ContextProvider>();
    sysfs::Reader sysfs;
    auto io = std::make_shared<discovery::LibusbDiscovery>(contexts, sysfs);
    // What the kernel shows and what libusb lists: where sysfs is missing or
    // silent, libusb's own list still tells that something came or went.
    auto snapshot = [sysfs] {
        std::vector<std::string> lines = sysfs.snapshot();
        std::vector<std::string> listed = hotplug::libusb_snapshot();
        lines.insert(lines.end(), listed.begin(), listed.end());
        // Sorted, so that the same devices listed in another order give the same lines.
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    auto hotplug = std::make_shared<hotplug::LibusbSource>(contexts, std::move(snapshot));
    return std::make_shared<UsbBackend>(std::move(io), OwnerLookup::system(), std::move(hotplug));
}

UsbBackend::UsbBackend(std::shared_ptr<discovery::DiscoveryIo> io, OwnerLookup owners,
                       std::shared_ptr<hotplug::Source> hotplug)
    : io_(std::move(io)), owners_(std::move(owners)), hotplug_(std::move(hotplug)) {}

std::vector<classify::InterfaceDesc>
interface_list(const discovery::DeviceInfo& device,
               const std::function<std::optional<std::string>(const discovery::InterfaceInfo&)>& ask_name) {
    std::vector<classify::InterfaceDesc> out;
    const bool known_maker = classify::vendor_name(device.vendor_id).has_value();
    for (const discovery::InterfaceInfo& i : device.interfaces) {
        bool seen = false;
        // Alternate settings repeat their interface's number; `out` stays short enough for a plain
        // search.
        for (const classify::InterfaceDesc& d : out) seen = seen || d.number == i.number;
        if (seen) continue;
        classify::InterfaceDesc d;
        d.name = i.name;
        // A name from the listing goes first. `ask_name` may be empty, and then an unnamed
        // interface stays unnamed.
        if (!d.name && known_maker && i.class_ == kVendorClass && ask_name) d.name = ask_name(i);
        d.number = i.number;
        d.class_ = i.class_;
        d.subclass = i.subclass;
        d.protocol = i.protocol;
        out.push_back(std::move(d));
    }
    return out;
}

// Built from the device's location and its vendor and product ids, not from its serial. Scanning
// and opening both go through here, which is what lets a candidate be found again by comparing
// ids.
std::string phone_id_of(const discovery::DeviceInfo& device) {
    return classify::phone_id(location_of(device), device.vendor_id, device.product_id);
}

std::string debug_owner(const std::optional<error::Owner>& owner) {
    return optional_debug(owner, [](const error::Owner& o) {
        std::string apps = "[";
        for (size_t i = 0; i < o.apps.size(); ++i) apps += (i ? ", " : "") + quoted(o.apps[i]);
        apps += "]";
        return "Owner { pid: " + optional_debug(o.pid, [](uint32_t p) { return std::to_string(p); }) +
               ", process: " + quoted(o.process) + ", display_name: " + quoted(o.display_name) +
               ", fix: " + quoted(o.fix) + ", command: " + optional_debug(o.command, quoted) + ", apps: " + apps + " }";
    });
}

// Only a failed listing fails the scan. A device that can't be opened for its interface names is
// still classified, with those names left out.
Result<std::vector<backend::Candidate>> UsbBackend::scan() {
    auto devices = io_->list_devices();
    if (!devices) return fail(discovery::to_error(devices.error()));

    std::optional<std::vector<owners::Claim>> claims; // read at the first phone that needs them
    std::vector<backend::Candidate> out;
    for (const discovery::DeviceInfo& device : *devices) {
        std::optional<std::string_view> maker = classify::vendor_name(device.vendor_id);

        // The string of an unnamed interface, asked of the device itself.
        std::unique_ptr<discovery::OpenDevice> opened;
        // After one failed open, the device's other interfaces go without a string rather than
        // each trying again.
        bool open_failed = false;
        auto ask_name = [&](const discovery::InterfaceInfo& i) -> std::optional<std::string> {
            // In a USB descriptor, string index 0 means that there is no string.
            if (i.string_index == 0 || open_failed) return std::nullopt;
            // Opened for the first string needed and kept for the device's later ones; a device
            // that needs none is not opened here.
            if (!opened) {
                auto o = io_->open(device);
                if (!o) {
                    open_failed = true;
                    return std::nullopt;
                }
                opened = std::move(*o);
            }
            return discovery::read_string(*opened, i.string_index, kStringTimeout);
        };
        std::vector<classify::InterfaceDesc> interfaces = interface_list(device, ask_name);
        // The handle served the names alone and is released before the descriptor check below.
        opened.reset();

        std::string id = phone_id_of(device);
        classify::Outcome outcome = classify::classify(device.vendor_id, interfaces);
        backend::Mode mode;
        switch (outcome.kind) {
        // Goes on with the next device of the loop, so `mode` is set by one of the other cases
        // before it is read below.
        case classify::Outcome::Kind::NotPhone: continue;
        case classify::Outcome::Kind::Mtp: mode = backend::Mode::mtp(outcome.interface); break;
        case classify::Outcome::Kind::Ptp: mode = backend::Mode::ptp(outcome.interface); break;
        case classify::Outcome::Kind::ChargingOnly: mode = backend::Mode::charging_only(outcome.usb_debugging); break;
        case classify::Outcome::Kind::AskOsDescriptor:
            // The interfaces alone did not settle it. A yes makes the phone MTP on that interface;
            // otherwise it counts as charging only, and the debugging flag is worked out from the
            // interface list.
            mode = classify::settle_os_descriptor(verdicts_, *io_, device, id, outcome.interface)
                       ? backend::Mode::mtp(outcome.interface)
                       : backend::Mode::charging_only(classify::has_usb_debugging(interfaces));
            break;
        }

        backend::Candidate c;
        c.id = std::move(id);
        c.manufacturer = device.manufacturer;
        // The device's own manufacturer string wins over the name known for its vendor id.
        if (!c.manufacturer && maker) c.manufacturer = std::string(*maker);
        c.product = device.product;
        c.serial = device.serial;
        c.vendor_id = device.vendor_id;
        c.product_id = device.product_id;
        c.mode = mode;
        if (!mode.is_charging_only()) {
            // Read once per scan at most and reused for the later phones; a scan that finds only
            // charging phones never reads them. Without a lookup function the list is empty.
            if (!claims) claims = owners_.current_claims ? owners_.current_claims() : std::vector<owners::Claim>{};
            c.owner =
                owners::owner_of(*claims, location_of(device), mode.interface, owners_.self_pid, owners_.running_apps);
        }
        out.push_back(std::move(c));
    }
    return out;
}

Result<std::unique_ptr<::qx::transport::Transport>> UsbBackend::open(const backend::Candidate& candidate) {
    if (candidate.mode.is_charging_only()) return fail(error::Error::charging_only());

    auto devices = io_->list_devices();
    if (!devices) return fail(discovery::to_error(devices.error()));
    // Points into `devices`, which therefore has to live until the claim and the owner lookup
    // below are done.
    const discovery::DeviceInfo* found = nullptr;
    for (const discovery::DeviceInfo& d : *devices) {
        if (phone_id_of(d) == candidate.id) {
            found = &d;
            break;
        }
    }
    if (!found) return fail(error::Error::not_found("The phone"));

    const uint8_t interface = candidate.mode.interface;
    auto transport = io_->claim(*found, interface);
    if (transport) return transport;
    // Other failures go back unchanged; only a busy interface is worth the search for its holder.
    if (!transport.error().is(error::Error::Variant::Busy)) return transport;

    // Read after the failed claim rather than taken from the candidate, whose owner dates from the
    // scan.
    std::vector<owners::Claim> claims =
        owners_.current_claims ? owners_.current_claims() : std::vector<owners::Claim>{};
    std::optional<error::Owner> owner =
        owners::owner_of(claims, location_of(*found), interface, owners_.self_pid, owners_.running_apps);
    logging::warn("interface " + std::to_string(interface) + " is busy: " + debug_owner(owner));
    return fail(owners::busy_error(owner));
}

Result<std::unique_ptr<backend::Watch>> UsbBackend::watch(backend::Signal signal) {
    // A backend built without a plug event source can still scan and open.
    if (!hotplug_) return fail(error::Error::unsupported("watching for USB devices"));
    return start_watch(*hotplug_, std::move(signal));
}

} // namespace qx::usb
