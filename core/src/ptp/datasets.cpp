/*
 * Turns dataset bytes into structs and back, field by field. A parser passes one data::Reader from
 * statement to statement, so the order of the statements is the wire layout, and the matching
 * encode has to list the same fields in the same order. The first strict field that fails ends the
 * parse. Property lists are decoded in for_each_prop_list_entry, and parse_prop_list merely
 * collects what it hands over.
 */
#include "ptp/datasets.hpp"

#include <algorithm>
#include <string_view>

#include "ptp/codes.hpp"

namespace qx::ptp::datasets {

namespace {

// Every element of a property list takes at least handle, property, datatype
// and one value byte.
constexpr size_t MIN_PROP_LIST_ENTRY = 9;

// A trailing string that may be missing or cut: empty then.
std::string lenient_string(data::Reader& r) {
    // A failed read leaves the reader in place, so the next lenient string retries the same bytes,
    // fails alike and is empty too. One cut string therefore empties those after it instead of
    // yielding misaligned text.
    auto s = r.string();
    return s ? std::move(*s) : std::string();
}

bool contains_ascii_lower(std::string_view text, std::string_view needle) {
    auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
        // Only the character from the text is lowered, so the needle has to be lower case already.
        // The range test handles ASCII alone and does not depend on the locale.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        return a == b;
    });
    return it != text.end();
}

bool has(const std::vector<uint16_t>& codes, uint16_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace

// ---- DeviceInfo ----

Result<DeviceInfo> DeviceInfo::parse(std::span<const uint8_t> bytes) {
    // Eight bytes cover the first three fields (2 + 4 + 2); the reads after them make their own
    // checks.
    if (bytes.size() < 8) return fail(data::too_short("bytes"));
    data::Reader r(bytes);
    DeviceInfo d;
    d.standard_version = QX_TRY(r.u16());
    d.vendor_extension_id = QX_TRY(r.u32());
    d.vendor_extension_version = QX_TRY(r.u16());
    d.vendor_extension_desc = QX_TRY(r.string());
    d.functional_mode = QX_TRY(r.u16());
    d.operations = QX_TRY(r.u16_array());
    d.events = QX_TRY(r.u16_array());
    d.device_properties = QX_TRY(r.u16_array());
    d.capture_formats = QX_TRY(r.u16_array());
    d.playback_formats = QX_TRY(r.u16_array());
    d.manufacturer = QX_TRY(r.string());
    d.model = QX_TRY(r.string());
    d.device_version = QX_TRY(r.string());
    d.serial = lenient_string(r);
    return d;
}

std::vector<uint8_t> DeviceInfo::encode() const {
    data::Writer w;
    w.u16(standard_version).u32(vendor_extension_id).u16(vendor_extension_version);
    w.string(vendor_extension_desc).u16(functional_mode);
    w.u16_array(operations).u16_array(events).u16_array(device_properties);
    w.u16_array(capture_formats).u16_array(playback_formats);
    // An empty serial is still written as one zero byte, so data parsed without a serial encodes
    // one byte longer.
    w.string(manufacturer).string(model).string(device_version).string(serial);
    return w.take();
}

bool DeviceInfo::is_mtp() const {
    if (vendor_extension_id == 6) return true;
    if (contains_ascii_lower(vendor_extension_desc, "microsoft.com")) return true;
    // A phone that names MTP in neither vendor field still counts if it offers either of these
    // operations.
    if (has(operations, codes::op::GET_OBJECT_PROP_LIST)) return true;
    return has(operations, codes::op::GET_OBJECT_PROP_VALUE);
}

// ---- StorageInfo ----

Result<StorageInfo> StorageInfo::parse(std::span<const uint8_t> bytes) {
    // Fourteen bytes reach through max_capacity (2 + 2 + 2 + 8); a buffer that ends later fails in
    // the read concerned.
    if (bytes.size() < 14) return fail(data::too_short("bytes"));
    data::Reader r(bytes);
    StorageInfo s;
    s.storage_type = QX_TRY(r.u16());
    s.filesystem_type = QX_TRY(r.u16());
    s.access_capability = QX_TRY(r.u16());
    s.max_capacity = QX_TRY(r.u64());
    s.free_space = QX_TRY(r.u64());
    s.free_objects = QX_TRY(r.u32());
    s.description = QX_TRY(r.string());
    s.volume_label = lenient_string(r);
    return s;
}

std::vector<uint8_t> StorageInfo::encode() const {
    data::Writer w;
    w.u16(storage_type).u16(filesystem_type).u16(access_capability);
    w.u64(max_capacity).u64(free_space).u32(free_objects);
    w.string(description).string(volume_label);
    return w.take();
}

// ---- ObjectInfo ----

Result<ObjectInfo> ObjectInfo::parse(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12) return fail(data::too_short("bytes"));
    data::Reader r(bytes);
    ObjectInfo o;
    o.storage_id = QX_TRY(r.u32());
    o.format = QX_TRY(r.u16());
    o.protection = QX_TRY(r.u16());
    o.size = QX_TRY(r.u32());
    o.thumb_format = QX_TRY(r.u16());
    o.thumb_size = QX_TRY(r.u32());
    o.thumb_width = QX_TRY(r.u32());
    o.thumb_height = QX_TRY(r.u32());
    o.width = QX_TRY(r.u32());
    o.height = QX_TRY(r.u32());
    o.bit_depth = QX_TRY(r.u32());
    o.parent = QX_TRY(r.u32());
    o.association_type = QX_TRY(r.u16());
    o.association_desc = QX_TRY(r.u32());
    o.sequence_number = QX_TRY(r.u32());
    o.filename = QX_TRY(r.string());
    // These three are told apart by order alone. An absent capture date before a present
    // modification date needs its zero count byte, which encode writes for empty text.
    o.capture_date = lenient_string(r);
    o.modification_date = lenient_string(r);
    o.keywords = lenient_string(r);
    return o;
}

std::vector<uint8_t> ObjectInfo::encode() const {
    data::Writer w;
    w.u32(storage_id).u16(format).u16(protection).u32(size);
    w.u16(thumb_format).u32(thumb_size).u32(thumb_width).u32(thumb_height);
    w.u32(width).u32(height).u32(bit_depth).u32(parent);
    w.u16(association_type).u32(association_desc).u32(sequence_number);
    w.string(filename).string(capture_date).string(modification_date).string(keywords);
    return w.take();
}

// ---- Property lists ----

Status for_each_prop_list_entry(std::span<const uint8_t> bytes, const std::function<void(PropListEntry&&)>& each) {
    data::Reader r(bytes);
    uint32_t count = QX_TRY(r.u32());
    // Refuses an impossible count before `each` is called at all: 40 bytes allow 40 / 9 = 4
    // entries, so a claim of 5 fails here. The bound is coarse, as the size includes the count
    // field itself; the element reads catch the rest.
    if (count > bytes.size() / MIN_PROP_LIST_ENTRY)
        return fail(error::Error::protocol("property list claims " + std::to_string(count) + " entries"));
    for (uint32_t i = 0; i < count; ++i) {
        PropListEntry e;
        e.handle = QX_TRY(r.u32());
        e.property = QX_TRY(r.u16());
        uint16_t type = QX_TRY(r.u16());
        // An element's length is known only by decoding its value, so an unknown datatype cannot
        // be skipped and ends the list with an error.
        e.value = QX_TRY(r.value(type));
        // The entry is new in each round, so the callback may move from it freely.
        each(std::move(e));
    }
    // Bytes after the last counted element are ignored, and a count of 0 succeeds without a call.
    return {};
}

Result<std::vector<PropListEntry>> parse_prop_list(std::span<const uint8_t> bytes) {
    // The list grows with what the bytes really hold: the stated count only
    // says how many elements to read, never how much room to take.
    std::vector<PropListEntry> entries;
    // On an error the entries gathered so far are dropped with the local vector, which is why
    // callers never see a partial list.
    QX_CHECK(for_each_prop_list_entry(bytes, [&](PropListEntry&& e) { entries.push_back(std::move(e)); }));
    return entries;
}

std::vector<uint8_t> encode_prop_list(std::span<const PropListEntry> entries) {
    data::Writer w;
    w.u32(static_cast<uint32_t>(entries.size()));
    // The datatype code is taken from the value itself, so the two cannot disagree on a scalar or
    // string. An entry holding U32 takes 4 + 2 + 2 + 4 = 12 bytes.
    for (const PropListEntry& e : entries) w.u32(e.handle).u16(e.property).u16(e.value.datatype()).value(e.value);
    return w.take();
}

} // namespace qx::ptp::datasets
