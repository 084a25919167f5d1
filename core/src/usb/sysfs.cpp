/*
 * Turns bus and port numbers into the kernel's directory names and back, and reads small text
 * files below those directories. The name builder serves every lookup by bus and ports, while the
 * name parser is the filter that keeps other entries out of the device list. Nothing is cached, so
 * each call sees the tree as it is at that moment. Failures come back as an absent value, false or
 * a shorter list.
 */
#include "usb/sysfs.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace qx::usb::sysfs {
namespace {

// Accepts a number only if it fills the whole text, so "2:1" fails at the colon. That is how the
// interface directory "1-2:1.0" is turned down below.
std::optional<unsigned> read_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

std::optional<DeviceName> parse_device_name(std::string_view name) {
    DeviceName out;
    if (name.starts_with("usb")) {
        auto bus = read_number(name.substr(3));
        if (!bus) return std::nullopt;
        out.bus = *bus;
        return out;
    }
    size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto bus = read_number(name.substr(0, dash));
    if (!bus) return std::nullopt;
    out.bus = *bus;
    std::string_view rest = name.substr(dash + 1);
    while (true) {
        size_t dot = rest.find('.');
        // Without a further dot the count is npos and the rest is taken whole. An empty part, as
        // in "1-" or "1-2.", has no number and rejects the name.
        auto port = read_number(rest.substr(0, dot));
        if (!port || *port > 0xFF) return std::nullopt;
        out.ports.push_back(static_cast<uint8_t>(*port));
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    return out;
}

std::string device_dir_name(unsigned bus, const std::vector<uint8_t>& ports) {
    if (ports.empty()) return "usb" + std::to_string(bus);
    std::string out = std::to_string(bus) + "-";
    for (size_t i = 0; i < ports.size(); ++i) {
        if (i > 0) out += '.';
        out += std::to_string(ports[i]);
    }
    return out;
}

std::optional<std::string> read_line(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    // Strings the kernel caches are at most a few hundred bytes.
    char buf[4096];
    in.read(buf, sizeof buf);
    // A short file sets the stream's fail state, so the byte count and not the state tells what
    // was read.
    line.assign(buf, static_cast<size_t>(in.gcount()));
    size_t nl = line.find('\n');
    if (nl != std::string::npos) line.resize(nl);
    if (line.empty()) return std::nullopt;
    return line;
}

bool Reader::has_device(unsigned bus, const std::vector<uint8_t>& ports) const {
    std::error_code ec;
    return std::filesystem::is_directory(root_ / device_dir_name(bus, ports), ec);
}

DeviceStrings Reader::device_strings(unsigned bus, const std::vector<uint8_t>& ports) const {
    std::filesystem::path dir = root_ / device_dir_name(bus, ports);
    return DeviceStrings{read_line(dir / "manufacturer"), read_line(dir / "product"), read_line(dir / "serial")};
}

std::optional<std::string> Reader::interface_name(unsigned bus, const std::vector<uint8_t>& ports, uint8_t config,
                                                  uint8_t number) const {
    // Root hub interfaces are named after port 0.
    std::string device = ports.empty() ? std::to_string(bus) + "-0" : device_dir_name(bus, ports);
    // Bus 1, ports 2 and 4, configuration 1 and number 0 give "1-2.4:1.0/interface".
    return read_line(root_ / (device + ":" + std::to_string(config) + "." + std::to_string(number)) / "interface");
}

std::vector<std::string> Reader::snapshot() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!parse_device_name(name)) continue;
        std::string line = name;
        line += ' ';
        line += read_line(it->path() / "busnum").value_or("?");
        line += ' ';
        // A device that vanishes during the walk may leave "?" here instead of failing the
        // snapshot.
        line += read_line(it->path() / "devnum").value_or("?");
        out.push_back(std::move(line));
    }
    // Directory order is unspecified; sorting as text lets two snapshots be compared, though
    // "1-10" comes before "1-2".
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace qx::usb::sysfs
