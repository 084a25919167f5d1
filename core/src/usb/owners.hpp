// Who holds a phone: reading exclusive claims out of a registry listing, naming
// the holding process for people and building the busy error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace qx::usb::owners {

// One exclusive claim on a device (no interface) or on one of its interfaces.
struct Claim {
    std::string process;
    std::optional<uint32_t> pid;
    uint32_t location = 0;
    std::optional<uint8_t> interface;

    bool operator==(const Claim&) const = default;
};

// One node of a parsed registry tree.
struct Node {
    std::string class_;
    std::vector<std::pair<std::string, std::string>> props;
    std::vector<size_t> children;
    size_t depth = 0;
};

// The claims found in the text of a registry listing (ioreg -r -c
// IOUSBHostDevice -l -w0), in the order found.
std::vector<Claim> parse_ioreg(std::string_view text);

// Splits a creator text ("pid 123, name") into its pid and process name.
std::pair<std::optional<uint32_t>, std::string> parse_creator(std::string_view text);

// A decimal number, or hexadecimal with the prefix "0x"; a leading "+" is allowed.
std::optional<uint64_t> parse_int(std::string_view text);

// Appends the claim made from `creator` unless an equal claim is listed.
void push(std::vector<Claim>& claims, uint32_t location, std::optional<uint8_t> interface, std::string_view creator);

// Reads the names of the running applications; empty when they cannot be read.
using AppsReader = std::function<std::vector<std::string>()>;

// The owner of interface `interface` of the device at `location`, ignoring
// claims of the process `self_pid`. `running_apps` is asked only when the
// holder is the photo-import agent.
std::optional<error::Owner> owner_of(const std::vector<Claim>& claims, uint32_t location, uint8_t interface,
                                     uint32_t self_pid, const AppsReader& running_apps);

bool is_photo_import(std::string_view process);

// Of "Preview", "Photos" and "Image Capture", those among the running names.
std::vector<std::string> photo_import_clients(const std::vector<std::string>& running);

// The owner record for a holding process: display name, fix and command.
error::Owner describe_owner_with(std::optional<uint32_t> pid, std::string_view process,
                                 const std::vector<std::string>& apps);

// "A", "A and B", "A, B and C".
std::string list_names(const std::vector<std::string>& names);

// The Busy error for an owner, or for an unknown one.
error::Error busy_error(const std::optional<error::Owner>& owner);

} // namespace qx::usb::owners
