/*
 * Decides from a vendor id and interface descriptors whether a device is a phone and which
 * interface offers its files. classify works on data already read; where that leaves the question
 * open it answers AskOsDescriptor, which settle_os_descriptor can turn into a yes or no. That path
 * looks in VerdictCache first, then opens the device and sends up to two control requests.
 * Definite answers alone are stored, so passing trouble is tried again on the next call.
 */
#include "usb/classify.hpp"

#include <array>
#include <cstdio>

namespace qx::usb::classify {
namespace {

struct Vendor {
    uint16_t id;
    std::string_view name;
};

// The size must equal the number of rows: with a larger one, zero-filled entries would make vendor
// id 0 a known maker with an empty name.
constexpr std::array<Vendor, 24> kVendors{{
    {0x18D1, "Google"},        {0x04E8, "Samsung"},  {0x2717, "Xiaomi"},   {0x2A70, "OnePlus"}, {0x22B8, "Motorola"},
    {0x12D1, "Huawei"},        {0x0FCE, "Sony"},     {0x1004, "LG"},       {0x0BB4, "HTC"},     {0x22D9, "OPPO"},
    {0x2D95, "vivo"},          {0x19D2, "ZTE"},      {0x17EF, "Lenovo"},   {0x0B05, "ASUS"},    {0x2E04, "HMD (Nokia)"},
    {0x2AE5, "Fairphone"},     {0x2B0E, "Nothing"},  {0x1EBF, "Coolpad"},  {0x29A9, "Realme"},  {0x0E8D, "MediaTek"},
    {0x1BBB, "TCL / Alcatel"}, {0x2970, "Wileyfox"}, {0x05C6, "Qualcomm"}, {0x1949, "Amazon"},
}};

constexpr uint8_t kVendorClass = 0xFF;
constexpr uint8_t kStillImageClass = 6;
constexpr auto kProbeTimeout = std::chrono::milliseconds(500);
constexpr uint8_t kOsStringIndex = 0xEE;
constexpr uint8_t kVendorRequestIn = 0xC0; // device to host, vendor, device
constexpr uint16_t kExtendedCompatId = 4;
constexpr uint16_t kCompatIdLength = 40;

// Folds just the ASCII letters of the name, so the needle must already be in upper case; an absent
// name matches nothing.
bool contains_ignoring_case(const std::optional<std::string>& name, std::string_view upper_needle) {
    if (!name) return false;
    const std::string& s = *name;
    if (s.size() < upper_needle.size()) return false;
    for (size_t i = 0; i + upper_needle.size() <= s.size(); ++i) {
        bool match = true;
        for (size_t j = 0; j < upper_needle.size() && match; ++j) {
            char c = s[i + j];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            match = c == upper_needle[j];
        }
        if (match) return true;
    }
    return false;
}

// Failures that are the device's own answer rather than trouble on the way.
bool is_answer(const discovery::IoError& e) { return e.kind == discovery::IoErrorKind::Stall; }

ProbeResult failed(const discovery::IoError& e) { return {false, is_answer(e)}; }

} // namespace

std::optional<std::string_view> vendor_name(uint16_t vendor_id) {
    for (const Vendor& v : kVendors)
        if (v.id == vendor_id) return v.name;
    return std::nullopt;
}

bool has_usb_debugging(const std::vector<InterfaceDesc>& interfaces) {
    for (const InterfaceDesc& i : interfaces)
        if (i.class_ == kVendorClass && i.subclass == 0x42 && i.protocol == 1) return true;
    return false;
}

// Each pass covers all interfaces before the next begins: a vendor-specific interface named MTP
// wins even when a still-image one is listed before it. The vendor id counts only after both
// passes find nothing, so an unknown maker's device can still be MTP or PTP.
Outcome classify(uint16_t vendor_id, const std::vector<InterfaceDesc>& interfaces) {
    for (const InterfaceDesc& i : interfaces)
        if (i.class_ == kVendorClass && contains_ignoring_case(i.name, "MTP")) return Outcome::mtp(i.number);
    for (const InterfaceDesc& i : interfaces) {
        // PTP and MTP share this class triple, so the name decides; without a name the answer is
        // MTP.
        if (i.class_ == kStillImageClass && i.subclass == 1 && i.protocol == 1)
            return contains_ignoring_case(i.name, "PTP") ? Outcome::ptp(i.number) : Outcome::mtp(i.number);
    }
    if (!vendor_name(vendor_id)) return Outcome::not_phone();
    for (const InterfaceDesc& i : interfaces) {
        // An absent compat_mtp differs from false and passes; a known false skips the interface,
        // so the result can fall through to charging only.
        if (i.class_ == kVendorClass && i.subclass == 0xFF && !i.name && i.compat_mtp != false)
            return Outcome::ask_os_descriptor(i.number);
    }
    return Outcome::charging_only(has_usb_debugging(interfaces));
}

bool compat_id_says_mtp(std::span<const uint8_t> answer, uint8_t interface) {
    if (answer.size() < 16) return false;
    size_t count = answer[8];
    for (size_t i = 0; i < count; ++i) {
        // Section i ends at byte 40 + 24 * i, so the second needs 64 bytes; the device's count may
        // promise more than it sent.
        if (answer.size() < 40 + 24 * i) break;
        const uint8_t* section = answer.data() + 16 + 24 * i;
        if (section[0] == interface && section[2] == 'M' && section[3] == 'T' && section[4] == 'P') return true;
    }
    return false;
}

std::string phone_id(uint32_t location, uint16_t vendor_id, uint16_t product_id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "usb-%08x-%04x-%04x", static_cast<unsigned>(location),
                  static_cast<unsigned>(vendor_id), static_cast<unsigned>(product_id));
    return buf;
}

ProbeResult probe_os_descriptor(discovery::OpenDevice& device, uint8_t interface) {
    auto os_string = discovery::read_string_descriptor(device, kOsStringIndex, 0, kProbeTimeout);
    if (!os_string) return failed(os_string.error());
    auto units = discovery::string_descriptor_units(*os_string);
    // Seven units of signature and one holding the vendor code are needed; any other string is a
    // definite no.
    if (!units || units->size() < 8 || units->substr(0, 7) != u"MSFT100") return {false, true};
    uint8_t vendor_code = static_cast<uint8_t>((*units)[7] & 0xFF);

    discovery::ControlSetup setup{kVendorRequestIn, vendor_code, 0, kExtendedCompatId, kCompatIdLength};
    auto answer = device.control_in(setup, kProbeTimeout);
    if (!answer) return failed(answer.error());
    return {compat_id_says_mtp(*answer, interface), true};
}

std::optional<bool> VerdictCache::find(const std::string& id) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = verdicts_.find(id);
    if (it == verdicts_.end()) return std::nullopt;
    return it->second;
}

void VerdictCache::store(const std::string& id, bool mtp) {
    std::lock_guard<std::mutex> guard(lock_);
    verdicts_[id] = mtp;
}

bool settle_os_descriptor(VerdictCache& cache, discovery::DiscoveryIo& io, const discovery::DeviceInfo& device,
                          const std::string& id, uint8_t interface) {
    // Tests presence, not the value: a remembered false also returns here without opening the
    // device.
    if (std::optional<bool> known = cache.find(id)) return *known;
    ProbeResult result;
    {
        // A failed open leaves result at its defaults, neither MTP nor definite, so nothing is
        // stored. The block closes the device before the cache is written.
        auto opened = io.open(device);
        if (opened) result = probe_os_descriptor(**opened, interface);
    }
    if (result.definite) cache.store(id, result.mtp);
    return result.mtp;
}

} // namespace qx::usb::classify
