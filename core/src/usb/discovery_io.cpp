/*
 * Turns USB string descriptors into UTF-8 text and library failures into the core's errors.
 * Requests go through the OpenDevice interface, so no USB library is called directly here.
 * read_string first fetches the language list, then the string in the first language listed;
 * read_device_strings repeats that for each string a device names, and apply_device_strings copies
 * the results into a DeviceInfo, matching interface names by string index.
 */
#include "usb/discovery_io.hpp"

#include "usb/owners.hpp"

namespace qx::usb::discovery {
namespace {

constexpr uint8_t kRequestGetDescriptor = 0x06;
constexpr uint8_t kDescriptorString = 0x03;
constexpr uint8_t kDeviceToHost = 0x80; // standard request to the device
// A descriptor states its length in one byte, so 255 has room for the longest.
constexpr uint16_t kMaxStringDescriptor = 255;

// Each continuation byte carries six bits: U+00E9 becomes C3 A9. Surrogates are not checked for
// here; utf16_to_utf8 has already combined or replaced them.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16_to_utf8(const std::u16string& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
            // ++i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

} // namespace

error::Error to_error(const IoError& e) {
    switch (e.kind) {
    case IoErrorKind::Disconnected: return error::Error::disconnected();
    case IoErrorKind::Busy: return owners::busy_error(std::nullopt);
    case IoErrorKind::Access: return error::Error::usb("permission denied (" + e.text + ")");
    case IoErrorKind::Timeout:
    case IoErrorKind::Stall:
    case IoErrorKind::Other: break;
    }
    return error::Error::usb(e.text);
}

IoResult<std::vector<uint8_t>> read_string_descriptor(OpenDevice& device, uint8_t index, uint16_t language,
                                                      std::chrono::milliseconds timeout) {
    // The value holds the descriptor type in its high byte and the index in its low byte: string 2
    // is 0x0302.
    ControlSetup setup{kDeviceToHost, kRequestGetDescriptor, static_cast<uint16_t>((kDescriptorString << 8) | index),
                       language, kMaxStringDescriptor};
    return device.control_in(setup, timeout);
}

std::optional<std::u16string> string_descriptor_units(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 2 || bytes[1] != kDescriptorString) return std::nullopt;
    size_t length = bytes[0];
    // A descriptor claiming more bytes than arrived is refused whole rather than decoded in part;
    // bytes beyond the claimed length are ignored.
    if (length < 2 || length > bytes.size()) return std::nullopt;
    std::u16string units;
    // Units are little-endian, and an odd last byte is dropped: length 5 yields one unit. Length 2
    // yields an empty string, not none.
    for (size_t i = 2; i + 1 < length; i += 2) units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return units;
}

std::optional<std::string> read_string(OpenDevice& device, uint8_t index, std::chrono::milliseconds timeout) {
    // Index 0 means "no string" in a descriptor, and asking for it would return the language list
    // instead of text.
    if (index == 0) return std::nullopt;
    auto languages = read_string_descriptor(device, 0, 0, timeout);
    if (!languages) return std::nullopt;
    // The language list is laid out like a string, each unit being a language code such as 0x0409.
    auto lang_units = string_descriptor_units(*languages);
    if (!lang_units || lang_units->empty()) return std::nullopt;
    auto bytes = read_string_descriptor(device, index, (*lang_units)[0], timeout);
    if (!bytes) return std::nullopt;
    auto units = string_descriptor_units(*bytes);
    if (!units) return std::nullopt;
    return utf16_to_utf8(*units);
}

DeviceStrings read_device_strings(OpenDevice& device, const StringIndexes& indexes,
                                  const std::vector<InterfaceInfo>& interfaces, std::chrono::milliseconds timeout) {
    DeviceStrings out;
    out.manufacturer = read_string(device, indexes.manufacturer, timeout);
    out.product = read_string(device, indexes.product, timeout);
    out.serial = read_string(device, indexes.serial, timeout);
    for (const InterfaceInfo& i : interfaces) {
        if (i.string_index == 0) continue;
        // Interfaces and alternate settings may share a string index, which is then read once. A
        // failed read is not recorded, so a later interface with the same index asks again.
        bool known = false;
        for (const auto& [index, name] : out.interface_names) known = known || index == i.string_index;
        if (known) continue;
        if (auto name = read_string(device, i.string_index, timeout))
            out.interface_names.emplace_back(i.string_index, std::move(*name));
    }
    return out;
}

void apply_device_strings(DeviceInfo& device, const DeviceStrings& strings) {
    // These three are overwritten even by absent strings, whereas an interface keeps its name when
    // no string was read for its index.
    device.manufacturer = strings.manufacturer;
    device.product = strings.product;
    device.serial = strings.serial;
    for (InterfaceInfo& i : device.interfaces) {
        if (i.string_index == 0) continue;
        for (const auto& [index, name] : strings.interface_names)
            if (index == i.string_index) i.name = name;
    }
}

} // namespace qx::usb::discovery
