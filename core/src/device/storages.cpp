// Storages, device details and the phone key.
#include <algorithm>
#include <cstdio>

#include "device/collect.hpp"
#include "device/device.hpp"
#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "ptp/data.hpp"

namespace qx::device {

namespace op = ptp::codes::op;
namespace rc = ptp::codes::rc;
using error::Error;

namespace {

// The same number as FAT32_CARD_MAX in upload.cpp, so that the limit told to callers and the
// refusal of a send agree; change both together.
constexpr uint64_t FAT32_CAPACITY_LIMIT = 34'400'000'000;

Storage storage_from_info(uint32_t id, const ptp::datasets::StorageInfo& info) {
    Storage s;
    s.id = id;
    s.description = info.description;
    s.volume_label = info.volume_label;
    s.capacity = info.max_capacity;
    s.free = info.free_space;
    s.read_only = info.access_capability != 0;
    s.removable = info.storage_type == 2 || info.storage_type == 4;
    s.filesystem_type = info.filesystem_type;
    // The format is inferred from kind and capacity, not from filesystem_type. A removable card of
    // 32,000,000,000 bytes gets the limit; one of 63,864,569,856, or one whose capacity is told as
    // 0, gets none.
    if (s.removable && info.max_capacity >= 1 && info.max_capacity <= FAT32_CAPACITY_LIMIT)
        s.max_file_size = 0xFFFFFFFF;
    return s;
}

std::string hex8(uint32_t v) {
    // Eight hex digits and the terminating zero need 9 of the 12 bytes: 0x10001 becomes
    // "00010001".
    char b[12];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// Refusals that mean "not usable now" rather than a fault.
bool is_quiet_refusal(const Error& e) {
    // An error answered true here is not kept by storages(), so a phone whose every storage
    // refuses this way is told as locked instead of failing with that error.
    if (e.is(Error::Variant::NotFound)) return true;
    return e.is(Error::Variant::Device) &&
           (e.mtp_code() == rc::STORE_NOT_AVAILABLE || e.mtp_code() == rc::ACCESS_DENIED);
}

bool contains(const std::vector<uint16_t>& list, uint16_t code) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

} // namespace

Result<ptp::datasets::StorageInfo> Device::storage_info(uint32_t storage_id) const {
    auto r = with(
        [&](session::Session& s) { return call_in_bounded(s, op::GET_STORAGE_INFO, {storage_id}, SMALL_ANSWER_CAP); });
    if (!r) return fail(std::move(r.error()));
    return ptp::datasets::StorageInfo::parse(r->first);
}

// Reads the list of ids, then asks about each storage in turn. One that fails is logged and left
// out, so a bad card doesn't hide the internal storage.
Result<std::vector<Storage>> Device::storages() const {
    auto r = with([&](session::Session& s) { return call_in_bounded(s, op::GET_STORAGE_IDS, {}, SMALL_ANSWER_CAP); });
    if (!r) return fail(std::move(r.error()));
    ptp::data::Reader reader(r->first);
    const std::vector<uint32_t> ids = QX_TRY(reader.u32_array());

    std::vector<Storage> found;
    std::optional<Error> kept;
    for (uint32_t id : ids) {
        // The low 16 bits number the storage within its slot: 0x00020000 is skipped, 0x00020001 is
        // asked about.
        if ((id & 0xFFFF) == 0) continue; // a storage that is not there
        auto info = storage_info(id);
        if (!info) {
            Error& e = info.error();
            // With the phone gone, the remaining ids could only fail too, and an empty list would
            // wrongly read as locked.
            if (e.is(Error::Variant::Disconnected)) return fail(std::move(e));
            logging::warn("storage " + hex8(id) + ": " + e.message());
            // The first real fault is the one kept. The move comes after the log line, which still
            // needs the error.
            if (!is_quiet_refusal(e) && !kept) kept = std::move(e);
            continue;
        }
        found.push_back(storage_from_info(id, *info));
    }
    // A fault counts only where no storage could be read; beside a usable one it stays in the log.
    if (kept && found.empty()) return fail(std::move(*kept));
    // Reached only with a clear answer, so the early error returns leave the flag as it was. An
    // empty id list counts as locked too.
    shared_->locked.store(found.empty());
    if (found.empty()) return fail(Error::locked());
    return found;
}

std::optional<uint8_t> Device::battery() const {
    if (!contains(shared_->info.device_properties, ptp::codes::device_prop::BATTERY_LEVEL)) return std::nullopt;
    auto r = with([&](session::Session& s) {
        return call_in_bounded(s, op::GET_DEVICE_PROP_VALUE, {ptp::codes::device_prop::BATTERY_LEVEL},
                               SMALL_ANSWER_CAP);
    });
    // A failed request and an empty answer both mean "unknown"; the size check must precede the
    // read of the first byte.
    if (!r || r->first.empty()) return std::nullopt;
    return r->first[0];
}

std::optional<std::string> Device::friendly_name() const {
    if (!contains(shared_->info.device_properties, ptp::codes::device_prop::DEVICE_FRIENDLY_NAME)) return std::nullopt;
    auto r = with([&](session::Session& s) {
        return call_in_bounded(s, op::GET_DEVICE_PROP_VALUE, {ptp::codes::device_prop::DEVICE_FRIENDLY_NAME},
                               SMALL_ANSWER_CAP);
    });
    if (!r) return std::nullopt;
    ptp::data::Reader reader(r->first);
    auto name = reader.string();
    if (!name || name->empty()) return std::nullopt;
    return std::move(*name);
}

// Can't fail: the name and the battery level are asked of the phone and stay empty when that
// fails, the rest comes from what the opening left in shared_.
DeviceDetails Device::details() const {
    const ptp::datasets::DeviceInfo& info = shared_->info;
    DeviceDetails d;
    d.id = shared_->id;
    d.manufacturer = info.manufacturer;
    d.model = info.model;
    d.serial = info.serial;
    d.version = info.device_version;
    d.friendly_name = friendly_name();
    d.battery = battery();
    d.mode = info.is_mtp() ? "mtp" : "ptp";
    if (shared_->candidate) {
        d.vendor_id = shared_->candidate->vendor_id;
        d.product_id = shared_->candidate->product_id;
    }
    Capabilities& c = d.capabilities;
    c.partial_download = supports(op::GET_PARTIAL_OBJECT) || supports(op::GET_PARTIAL_OBJECT_64);
    c.large_partial_download = supports(op::GET_PARTIAL_OBJECT_64);
    c.property_lists = supports(op::GET_OBJECT_PROP_LIST);
    c.rename = supports(op::SET_OBJECT_PROP_VALUE);
    c.move_objects = supports(op::MOVE_OBJECT);
    c.copy_objects = supports(op::COPY_OBJECT);
    c.thumbnails = supports(op::GET_THUMB);
    // Tells that the phone lists the property, so it can be true while d.battery is empty after a
    // failed request.
    c.battery = contains(info.device_properties, ptp::codes::device_prop::BATTERY_LEVEL);
    return d;
}

std::string Device::key() const {
    const ptp::datasets::DeviceInfo& info = shared_->info;
    std::string serial = info.serial;
    // The candidate's serial stands in only here; details() gives the MTP serial alone, even when
    // empty.
    if (serial.empty() && shared_->candidate && shared_->candidate->serial) serial = *shared_->candidate->serial;
    return info.manufacturer + "|" + info.model + "|" + serial;
}

} // namespace qx::device
