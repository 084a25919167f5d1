/*
 * Finds which processes hold USB devices through usbfs by joining two trees the kernel shows. The
 * walk through sysfs collects the interfaces bound to usbfs, grouped by device, with the path of
 * each device's node. The walk through proc then looks for processes with a descriptor open on one
 * of those nodes, and the pairs become claims under the device's location. Entries that can't be
 * read or parsed are passed over, so the answer may be shorter but is never an error.
 */
#include "usb/claims.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

#include "usb/location.hpp"
#include "usb/sysfs.hpp"

namespace qx::usb::owners {
namespace {

// The whole text must be a decimal number that fits: "12" gives 12, while "", "12a", "-1" and
// "4294967296" give nothing.
std::optional<uint32_t> read_u32(std::string_view s) {
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string trim(std::string s) {
    const char* space = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(space);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(space);
    return s.substr(b, e - b + 1);
}

// The process ids under the proc root, ascending.
std::vector<uint32_t> process_ids(const std::filesystem::path& proc) {
    std::vector<uint32_t> pids;
    std::error_code ec;
    // Proc also holds entries that are no processes, such as "meminfo"; their names are no numbers
    // and drop out.
    for (std::filesystem::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec))
        if (auto pid = read_u32(it->path().filename().string())) pids.push_back(*pid);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Nothing when the name can't be read, as when the process has ended since it was listed.
std::optional<std::string> comm_of(const std::filesystem::path& proc, uint32_t pid) {
    auto line = sysfs::read_line(proc / std::to_string(pid) / "comm");
    if (!line) return std::nullopt;
    std::string name = trim(*line);
    if (name.empty()) return std::nullopt;
    return name;
}

// One device with interfaces bound to usbfs.
struct UsbfsDevice {
    uint32_t location = 0;
    std::string node; // its device node, as an open descriptor's link reads
    std::set<uint8_t> interfaces;
};

// Bus 1 and device 7 give "/001/007" behind the root. The zeros matter, since the result is
// compared as text with the links of open descriptors.
std::string node_path(const std::string& dev_root, uint32_t bus, uint32_t devnum) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "/%03u/%03u", static_cast<unsigned>(bus), static_cast<unsigned>(devnum));
    return dev_root + buf;
}

} // namespace

std::vector<Claim> ClaimsReader::current_claims() const {
    // Interfaces bound to usbfs, by device directory.
    std::map<std::string, UsbfsDevice> devices;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(sysfs_root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        size_t colon = name.find(':');
        if (colon == std::string::npos) continue;
        // In "1-2.3:1.0" the last dot is the one after the colon, so the interface number is 0; in
        // a name like "1-2.3:1" it belongs to the port path and the entry is skipped.
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot < colon) continue;
        auto number = read_u32(std::string_view(name).substr(dot + 1));
        if (!number || *number > 0xFF) continue;

        std::error_code link_ec;
        // An interface without a driver has no such link, and reading it fails.
        std::filesystem::path driver = std::filesystem::read_symlink(it->path() / "driver", link_ec);
        if (link_ec || driver.filename() != "usbfs") continue;

        std::string device_dir = name.substr(0, colon);
        auto parsed = sysfs::parse_device_name(device_dir);
        if (!parsed) continue;
        UsbfsDevice& d = devices[device_dir];
        // Filled in at the device's first usbfs interface; the later ones only add their number.
        if (d.node.empty()) {
            auto bus = sysfs::read_line(sysfs_root_ / device_dir / "busnum");
            auto dev = sysfs::read_line(sysfs_root_ / device_dir / "devnum");
            auto busnum = bus ? read_u32(trim(*bus)) : std::nullopt;
            auto devnum = dev ? read_u32(trim(*dev)) : std::nullopt;
            if (!busnum || !devnum) {
                // Takes back the entry just made, so that no device stays without a node. `d` is
                // dangling from here on.
                devices.erase(device_dir);
                continue;
            }
            d.location = location_id(parsed->bus, parsed->ports);
            d.node = node_path(dev_root_, *busnum, *devnum);
        }
        d.interfaces.insert(static_cast<uint8_t>(*number));
    }
    if (devices.empty()) return {};

    // Processes holding those nodes open.
    std::map<std::string, std::vector<uint32_t>> holders;
    // Enters each node with an empty list, so that the search below matches these nodes alone.
    for (const auto& [dir, d] : devices) holders[d.node];
    for (uint32_t pid : process_ids(proc_root_)) {
        std::error_code fd_ec;
        std::filesystem::path fds = proc_root_ / std::to_string(pid) / "fd";
        // A process whose descriptors may not be listed, such as another user's, ends this loop at
        // once and is passed over.
        for (std::filesystem::directory_iterator it(fds, fd_ec), end; !fd_ec && it != end; it.increment(fd_ec)) {
            std::error_code link_ec;
            std::string target = std::filesystem::read_symlink(it->path(), link_ec).string();
            if (link_ec) continue;
            auto h = holders.find(target);
            // A process may have the node open more than once. Processes are handled one after
            // another, so comparing with the last entry keeps each pid single.
            if (h != holders.end() && (h->second.empty() || h->second.back() != pid)) h->second.push_back(pid);
        }
    }

    std::vector<Claim> claims;
    for (const auto& [dir, d] : devices) {
        for (uint32_t pid : holders[d.node]) {
            std::optional<std::string> name = comm_of(proc_root_, pid);
            if (!name) continue;
            std::string creator = "pid " + std::to_string(pid) + ", " + *name;
            // An open node does not tell which interface its holder uses, so each holder is noted
            // for all the bound ones: two holders and two interfaces make four claims.
            for (uint8_t number : d.interfaces) push(claims, d.location, number, creator);
        }
    }
    return claims;
}

// One name per process in the order of the pids, so a program running twice appears twice.
std::vector<std::string> ClaimsReader::running_apps() const {
    std::vector<std::string> names;
    for (uint32_t pid : process_ids(proc_root_))
        if (auto name = comm_of(proc_root_, pid)) names.push_back(std::move(*name));
    return names;
}

std::vector<Claim> current_claims() { return ClaimsReader().current_claims(); }

std::vector<std::string> running_apps() { return ClaimsReader().running_apps(); }

} // namespace qx::usb::owners
