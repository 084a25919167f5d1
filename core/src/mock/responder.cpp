// The simulated phone's answers to PTP/MTP operations, built with the core's own
// encoders so that the phone speaks exactly the wire format the core parses.
#include <algorithm>
#include <array>

#include "mock/state.hpp"
#include "ptp/codes.hpp"
#include "ptp/container.hpp"
#include "ptp/data.hpp"
#include "ptp/datasets.hpp"
#include "ptp/sizes.hpp"
#include "time/mtp_date.hpp"

namespace qx::mock {

namespace op = ptp::codes::op;
namespace rc = ptp::codes::rc;
namespace fmt = ptp::codes::format;
namespace prop = ptp::codes::prop;
namespace event = ptp::codes::event;
using ptp::data::Value;

namespace {

// The largest content sent whole as a thumbnail when it already is a picture.
constexpr uint64_t THUMBNAIL_LIMIT = 4194304;
// The seed of the bytes a file holds once it changed while read.
constexpr uint8_t CHANGED_SEED = 99;
// The high half of every persistent unique object identifier.
constexpr uint64_t PUID_HIGH = 0xABCD;

// Copied into the device info on each request. GET_OBJECT_PROP_LIST is erased from that copy when
// the configuration turns it off, so this list itself stays unchanged.
const std::vector<uint16_t> OPERATIONS = {
    op::GET_DEVICE_INFO,
    op::OPEN_SESSION,
    op::CLOSE_SESSION,
    op::GET_STORAGE_IDS,
    op::GET_STORAGE_INFO,
    op::GET_NUM_OBJECTS,
    op::GET_OBJECT_HANDLES,
    op::GET_OBJECT_INFO,
    op::GET_OBJECT,
    op::GET_THUMB,
    op::DELETE_OBJECT,
    op::SEND_OBJECT_INFO,
    op::SEND_OBJECT,
    op::GET_DEVICE_PROP_DESC,
    op::GET_DEVICE_PROP_VALUE,
    op::GET_PARTIAL_OBJECT,
    op::GET_OBJECT_PROPS_SUPPORTED,
    op::GET_OBJECT_PROP_DESC,
    op::GET_OBJECT_PROP_VALUE,
    op::SET_OBJECT_PROP_VALUE,
    op::GET_OBJECT_PROP_LIST,
    op::MOVE_OBJECT,
    op::COPY_OBJECT,
    op::GET_PARTIAL_OBJECT_64,
    op::SEND_PARTIAL_OBJECT,
    op::TRUNCATE_OBJECT,
    op::BEGIN_EDIT_OBJECT,
    op::END_EDIT_OBJECT,
};
const std::vector<uint16_t> EVENTS = {event::OBJECT_ADDED,  event::OBJECT_REMOVED,      event::STORE_ADDED,
                                      event::STORE_REMOVED, event::DEVICE_PROP_CHANGED, event::OBJECT_INFO_CHANGED};
const std::vector<uint16_t> DEVICE_PROPERTIES = {ptp::codes::device_prop::BATTERY_LEVEL,
                                                 ptp::codes::device_prop::SYNCHRONIZATION_PARTNER,
                                                 ptp::codes::device_prop::DEVICE_FRIENDLY_NAME};
const std::vector<uint16_t> PLAYBACK_FORMATS = {fmt::UNDEFINED, fmt::ASSOCIATION, fmt::EXIF_JPEG, fmt::PNG,
                                                fmt::MP4_CONTAINER};

// An MTP date without zone, from the local wall-clock time of the instant.
std::string mtp_date(int64_t seconds) { return time::format_local(seconds); }

// A folder is an association whatever its name, so a folder called "a.jpg" is not reported as a
// picture.
uint16_t format_of(const Object& o) { return o.is_folder ? fmt::ASSOCIATION : fmt::for_name(o.name); }

bool has_thumbnail_format(uint16_t format) {
    return format == fmt::EXIF_JPEG || format == fmt::PNG || format == fmt::HEIF;
}

// These are characters that FAT file systems, common on memory cards, do not allow in names. The
// check is applied to uploads onto removable storages only.
bool refused_on_removable(std::string_view name) { return name.find_first_of("\"*:<>?\\|") != std::string_view::npos; }

} // namespace

// ---- messages ---------------------------------------------------------------

void State::respond(uint32_t transaction_id, uint16_t code, const std::vector<uint32_t>& params) {
    Msg msg;
    msg.head = ptp::container::Params::encode(ptp::container::Type::Response, code, transaction_id, params);
    outbox.push_back(std::move(msg));
}

void State::data(uint16_t code, uint32_t transaction_id, ByteString bytes) {
    // Counted before the bytes are moved away in the next call.
    const uint64_t count = bytes.size();
    data_of(code, transaction_id, Content::held(std::move(bytes)), 0, count, {});
}

// Queues a data phase and, right behind it, the OK response that ends the transaction. Callers
// must therefore not respond again after calling this or data(). The params go into that response,
// not into the data header.
void State::data_of(uint16_t code, uint32_t transaction_id, const Content& content, uint64_t offset, uint64_t count,
                    const std::vector<uint32_t>& params) {
    ptp::container::Header header;
    // A phase longer than the length field can state is sent with 0xFFFFFFFF.
    const uint64_t length = count + ptp::container::HEADER_SIZE;
    // The limit is compared with count alone, so a count near the 64-bit maximum cannot wrap past
    // the test. Otherwise the header's length keeps its initial value.
    if (count <= 0xFFFFFFFEULL - ptp::container::HEADER_SIZE) header.length = static_cast<uint32_t>(length);
    header.type = ptp::container::Type::Data;
    header.code = code;
    header.transaction_id = transaction_id;
    const auto head = header.encode();
    Msg msg;
    msg.head.assign(head.begin(), head.end());
    msg.body = Msg::Body{content, offset, count};
    outbox.push_back(std::move(msg));
    respond(transaction_id, rc::OK, params);
}

// ---- datasets ---------------------------------------------------------------

std::optional<ByteString> State::object_info(uint32_t handle) const {
    const Object* o = get(handle);
    if (!o) return std::nullopt;
    ptp::datasets::ObjectInfo info;
    info.storage_id = o->storage;
    info.format = format_of(*o);
    // An explicit info_size wins. Otherwise the told size is capped before the cast, so a file too
    // large for this field reads as ptp::UNKNOWN_SIZE and not as a small wrapped number; the full
    // 64-bit size is in the OBJECT_SIZE property from props_of().
    info.size = o->info_size.value_or(static_cast<uint32_t>(std::min<uint64_t>(o->told(), ptp::UNKNOWN_SIZE)));
    info.parent = o->parent;
    info.association_type = o->is_folder ? 1 : 0;
    info.filename = o->name;
    info.capture_date = mtp_date(o->taken.value_or(o->mtime));
    info.modification_date = mtp_date(o->mtime);
    return info.encode();
}

// Gives the object's properties in a fixed order, for both prop_list() and prop_value(). An empty
// result means that the handle is unknown, since an existing object always yields entries.
std::vector<ptp::datasets::PropListEntry> State::props_of(uint32_t handle) const {
    std::vector<ptp::datasets::PropListEntry> out;
    const Object* o = get(handle);
    if (!o) return out;
    // Ten entries that are always present, plus the optional duration.
    out.reserve(11);
    auto add = [&](uint16_t code, Value v) { out.push_back({handle, code, std::move(v)}); };
    // A photo's date taken is most often its date modified: written once.
    std::string modified = mtp_date(o->mtime);
    // Must be made before modified is moved into its entry further down, or the copy would be
    // taken from a moved-from string.
    std::string created = o->taken && *o->taken != o->mtime ? mtp_date(*o->taken) : modified;
    add(prop::STORAGE_ID, Value::U32{o->storage});
    add(prop::OBJECT_FORMAT, Value::U16{format_of(*o)});
    add(prop::PROTECTION_STATUS, Value::U16{0});
    add(prop::OBJECT_SIZE, Value::U64{o->told()});
    add(prop::OBJECT_FILE_NAME, Value::Str{o->name});
    add(prop::DATE_CREATED, Value::Str{std::move(created)});
    add(prop::DATE_MODIFIED, Value::Str{std::move(modified)});
    add(prop::PARENT_OBJECT, Value::U32{o->parent});
    // The handle is the low half, so objects with different handles have different identifiers.
    add(prop::PERSISTENT_UNIQUE_OBJECT_IDENTIFIER, Value::U128{handle, PUID_HIGH});
    add(prop::NAME, Value::Str{o->name});
    if (o->duration_ms) add(prop::DURATION, Value::U32{*o->duration_ms});
    return out;
}

// ---- dispatch ---------------------------------------------------------------

void State::command(uint16_t code, uint32_t tid, const std::vector<uint32_t>& params,
                    const std::optional<ByteString>& data_in) {
    // A missing parameter reads as 0, so handlers given p(i) cannot tell it from a sent 0. Those
    // that must know receive the whole params vector.
    auto p = [&](size_t i) -> uint32_t { return i < params.size() ? params[i] : 0; };

    // Answered ahead of the session check below, because PTP lets a host ask for the device info
    // before it opens a session.
    if (code == op::GET_DEVICE_INFO) {
        ptp::datasets::DeviceInfo info;
        info.standard_version = 100;
        info.vendor_extension_id = 6;
        info.vendor_extension_version = 100;
        info.vendor_extension_desc = "microsoft.com: 1.0; android.com: 1.0;";
        info.functional_mode = 0;
        info.operations = OPERATIONS;
        if (!config.object_prop_lists) std::erase(info.operations, op::GET_OBJECT_PROP_LIST);
        info.events = EVENTS;
        info.device_properties = DEVICE_PROPERTIES;
        info.playback_formats = PLAYBACK_FORMATS;
        info.manufacturer = config.manufacturer;
        info.model = config.model;
        info.device_version = config.version;
        info.serial = config.serial;
        data(code, tid, info.encode());
        return;
    }
    if (code == op::OPEN_SESSION) {
        // A second open is refused and leaves the running session and its number as they were.
        if (session_open) return respond(tid, rc::SESSION_ALREADY_OPEN);
        if (params.empty() || p(0) == 0) return respond(tid, rc::INVALID_PARAMETER);
        session_open = true;
        session_id = p(0);
        return respond(tid, rc::OK);
    }
    if (!session_open) return respond(tid, rc::SESSION_NOT_OPEN);

    switch (code) {
    case op::CLOSE_SESSION:
        session_open = false;
        session_id = 0;
        return respond(tid, rc::OK);
    case op::GET_STORAGE_IDS: {
        std::vector<uint32_t> ids;
        // A locked phone answers OK with an empty list rather than an error, so to the host it
        // looks like a phone without storages.
        if (!locked)
            for (const auto& s : storages) ids.push_back(s.id);
        ptp::data::Writer w;
        w.u32_array(ids);
        return data(code, tid, w.take());
    }
    case op::GET_STORAGE_INFO: {
        const Storage* s = locked ? nullptr : storage(p(0));
        if (!s) return respond(tid, rc::INVALID_STORAGE_ID);
        ptp::datasets::StorageInfo info;
        info.storage_type = s->removable ? 4 : 3;
        info.filesystem_type = 3;
        info.access_capability = 0;
        info.max_capacity = s->capacity;
        info.free_space = free_space(s->id);
        info.free_objects = 0xFFFFFFFF;
        info.description = s->name;
        return data(code, tid, info.encode());
    }
    case op::GET_NUM_OBJECTS:
    case op::GET_OBJECT_HANDLES: return list(code, tid, p(0), p(1), p(2));
    case op::GET_OBJECT_INFO: {
        // Tested before the lookup, so a handle at or above the mark gives GENERAL_ERROR even if
        // no such object exists. prop_list() applies the same rule to a single object.
        if (unreadable_from && p(0) >= *unreadable_from) return respond(tid, rc::GENERAL_ERROR);
        auto info = locked ? std::nullopt : object_info(p(0));
        if (!info) return respond(tid, rc::INVALID_OBJECT_HANDLE);
        return data(code, tid, std::move(*info));
    }
    // No maximum asks for the whole object. The partial forms below pass one, and that is also
    // what makes read_object() return the byte count as a response parameter.
    case op::GET_OBJECT: return read_object(code, tid, p(0), 0, std::nullopt);
    case op::GET_PARTIAL_OBJECT: return read_object(code, tid, p(0), p(1), p(2));
    // The 64-bit offset arrives as its low half, then its high half: 5 and 1 give 4294967296 + 5 =
    // 4294967301. Widening before the shift keeps the high half from being lost.
    case op::GET_PARTIAL_OBJECT_64: return read_object(code, tid, p(0), uint64_t{p(1)} | (uint64_t{p(2)} << 32), p(3));
    case op::GET_THUMB: return thumbnail(tid, p(0));
    case op::DELETE_OBJECT:
        if (locked || !get(p(0))) return respond(tid, rc::INVALID_OBJECT_HANDLE);
        remove_tree(p(0));
        return respond(tid, rc::OK);
    case op::SEND_OBJECT_INFO: return send_object_info(tid, params, data_in);
    case op::SEND_OBJECT: return send_object(tid, data_in);
    case op::GET_DEVICE_PROP_VALUE: {
        ptp::data::Writer w;
        if (p(0) == ptp::codes::device_prop::DEVICE_FRIENDLY_NAME)
            w.string(config.model);
        else if (p(0) == ptp::codes::device_prop::BATTERY_LEVEL)
            w.u8(config.battery_level);
        else
            return respond(tid, rc::DEVICE_PROP_NOT_SUPPORTED);
        return data(code, tid, w.take());
    }
    case op::MOVE_OBJECT:
    case op::COPY_OBJECT: return move_or_copy(code, tid, p(0), p(1), p(2));
    case op::GET_OBJECT_PROP_VALUE: return prop_value(tid, p(0), p(1));
    case op::SET_OBJECT_PROP_VALUE: return set_prop_value(tid, p(0), p(1), data_in);
    case op::GET_OBJECT_PROP_LIST:
        if (!config.object_prop_lists) return respond(tid, rc::OPERATION_NOT_SUPPORTED);
        return prop_list(tid, params);
    default: return respond(tid, rc::OPERATION_NOT_SUPPORTED);
    }
}

// ---- operations -------------------------------------------------------------

void State::list(uint16_t code, uint32_t tid, uint32_t storage_id, uint32_t format, uint32_t parent) {
    if (storage_id != ALL && (locked || !storage(storage_id))) return respond(tid, rc::INVALID_STORAGE_ID);
    if (parent != ROOT && parent != ALL) {
        const Object* folder = get(parent);
        if (!folder || !folder->is_folder) return respond(tid, rc::INVALID_PARENT_OBJECT);
    }
    std::vector<uint32_t> handles;
    auto consider = [&](uint32_t h, const Object& o) {
        // An announced upload stays hidden from listings until send_object() has stored its data.
        if (o.incomplete) return;
        if (storage_id != ALL && o.storage != storage_id) return;
        if (format != 0) {
            // Format 0 means no filter. With a filter, folders match only the association format,
            // and files match by the format derived from their name.
            if (o.is_folder ? format != fmt::ASSOCIATION : fmt::for_name(o.name) != format) return;
        }
        handles.push_back(h);
    };
    // As a listing parent, ROOT selects objects at every depth, while ALL selects only the top
    // level, stored as the children of ROOT. Exchanging the two would turn a shallow listing into
    // a full one.
    if (parent == ROOT) {
        for (const auto& [h, o] : objects()) consider(h, o);
    } else {
        for (uint32_t h : children(parent == ALL ? ROOT : parent)) consider(h, *get(h));
    }
    // Drops the told size of listed objects that are measured when listed; asking for the count
    // alone has this effect too. It runs over the collected handles, after the walk, so the
    // objects are not edited while they are being iterated.
    for (uint32_t h : handles) {
        if (!get(h)->measured_when_listed || !get(h)->told_size) continue;
        edit(h)->told_size.reset();
    }
    if (code == op::GET_NUM_OBJECTS)
        return respond(tid, rc::OK, {static_cast<uint32_t>(std::min<size_t>(handles.size(), 0xFFFFFFFF))});
    ptp::data::Writer w;
    w.u32_array(handles);
    data(code, tid, w.take());
}

// Sends the whole object when max is absent and a clamped range otherwise. Both report success
// even for zero bytes, for example when the offset lies past the end.
void State::read_object(uint16_t code, uint32_t tid, uint32_t handle, uint64_t offset, std::optional<uint64_t> max) {
    const Object* o = get(handle);
    if (locked || !o || o->is_folder) return respond(tid, rc::INVALID_OBJECT_HANDLE);
    // Decides whether a whole read ends at the told size. With 100 told and 150 held, such an
    // object sends 100 bytes and another sends 150; with 200 told and 150 held, both send 150.
    const bool stops_at_told = o->sends_told || o->measured_when_listed;
    if (!max) {
        data_of(code, tid, o->content, 0, stops_at_told ? std::min(o->told(), o->size()) : o->size(), {});
    } else {
        // Guards the unsigned subtraction when the offset is at or past the told size. With 100
        // told, 150 held, offset 80 and a maximum of 50, an object measured when listed gives 20
        // bytes and another gives 50.
        const uint64_t told_left = o->told() > offset ? o->told() - offset : 0;
        const uint64_t count =
            o->content.available(offset, o->measured_when_listed ? std::min<uint64_t>(*max, told_left) : *max);
        // The actual count goes back in the response, so the host can tell a short read. It fits
        // 32 bits because the maximum that command() passes is itself a 32-bit parameter.
        data_of(code, tid, o->content, offset, count, {static_cast<uint32_t>(count)});
    }
    // The data phase above keeps the bytes it was given; the file itself moves on.
    if (o->changes_while_read) {
        Object* changing = edit(handle);
        // The number in changes_while_read becomes the new size, and the bytes now come from
        // another seed. The later date lets the host notice the change even if the size is the
        // same.
        changing->content = Content::synthetic(CHANGED_SEED, *changing->changes_while_read);
        changing->mtime += 60;
        // Without keeps_changing the change happens once, and later reads get the same new
        // content. With it, each read moves the date on by another 60 seconds and queues another
        // event.
        if (!changing->keeps_changing) changing->changes_while_read.reset();
        events.push_back(ptp::container::Params::encode(ptp::container::Type::Event, event::OBJECT_INFO_CHANGED,
                                                        0xFFFFFFFF, std::vector<uint32_t>{handle}));
    }
}

void State::thumbnail(uint32_t tid, uint32_t handle) {
    const Object* o = get(handle);
    if (!o) return respond(tid, rc::INVALID_OBJECT_HANDLE);
    if (o->is_folder || !has_thumbnail_format(fmt::for_name(o->name))) return respond(tid, rc::NO_THUMBNAIL_PRESENT);
    // Four bytes are enough for both signatures, so a large synthetic file is not generated just
    // to be looked at.
    const auto start = o->content.read_at(0, 4);
    // The picture formats are recognised by their opening bytes, not by the name. Generated
    // content starts with its seed, so a synthetic fixture file, whose first byte is 7, matches
    // neither and gets the small thumbnail made below.
    const bool jpeg = start.size() >= 2 && start[0] == 0xFF && start[1] == 0xD8;
    const bool png = start.size() >= 4 && start[0] == 0x89 && start[1] == 0x50 && start[2] == 0x4E && start[3] == 0x47;
    if ((jpeg || png) && o->size() <= THUMBNAIL_LIMIT) return data_of(op::GET_THUMB, tid, o->content, 0, o->size(), {});
    // JPEG start and end markers around the file name, so files with different names get different
    // thumbnails.
    ByteString thumb = {0xFF, 0xD8, 0xFF, 0xE0};
    thumb.insert(thumb.end(), o->name.begin(), o->name.end());
    thumb.push_back(0xFF);
    thumb.push_back(0xD9);
    data(op::GET_THUMB, tid, std::move(thumb));
}

// First half of an upload: checks the announcement, creates the object and, for a file, reserves
// it for the SEND_OBJECT that follows. Every refusal comes before the insert, so it leaves the
// tree and any earlier reservation untouched.
void State::send_object_info(uint32_t tid, const std::vector<uint32_t>& params,
                             const std::optional<ByteString>& data_in) {
    const uint32_t storage_id = params.size() > 0 ? params[0] : 0;
    const uint32_t parent_param = params.size() > 1 ? params[1] : 0;
    // The host names the top level with ALL, while stored objects use ROOT for it. The response
    // below still returns the parent as the host sent it.
    const uint32_t parent = parent_param == ALL ? ROOT : parent_param;
    const Storage* s = locked ? nullptr : storage(storage_id);
    if (!s) return respond(tid, rc::INVALID_STORAGE_ID);
    if (!parent_ok(storage_id, parent)) return respond(tid, rc::INVALID_PARENT_OBJECT);
    if (!data_in) return respond(tid, rc::INVALID_PARAMETER);
    auto info = ptp::datasets::ObjectInfo::parse(*data_in);
    if (!info) return respond(tid, rc::INVALID_PARAMETER);
    if (!valid_name(info->filename) || (s->removable && refused_on_removable(info->filename)))
        return respond(tid, rc::INVALID_OBJECT_PROP_VALUE);
    if (child_ci(storage_id, parent, info->filename)) return respond(tid, rc::GENERAL_ERROR);
    const bool folder = info->format == fmt::ASSOCIATION;
    // A folder has no data, and an unknown size cannot be compared, so both skip the space and
    // memory limits.
    if (!folder && info->size != ptp::UNKNOWN_SIZE) {
        if (free_space(storage_id) < info->size) return respond(tid, rc::STORE_FULL);
        // The phone keeps uploads in memory: more than that it cannot take.
        if (info->size > held_limit) return respond(tid, rc::OBJECT_TOO_LARGE);
    }
    Object o;
    o.name = info->filename;
    o.storage = storage_id;
    o.parent = parent;
    o.is_folder = folder;
    // A folder is complete at once, whereas a file waits for its data.
    o.incomplete = !folder;
    o.mtime = time::parse_mtp_date(info->modification_date).value_or(DEFAULT_MTIME);
    const uint32_t handle = insert(std::move(o));
    if (!folder) {
        // Only one upload can be pending, so a file from an earlier announcement that never got
        // its data is removed here. This has to come before the new reservation is stored, or the
        // file just inserted would be the one removed.
        drop_reservation();
        reservation = Reservation{handle, info->size};
    }
    respond(tid, rc::OK, {storage_id, parent_param, handle});
}

void State::drop_reservation() {
    if (!reservation) return;
    const uint32_t handle = reservation->handle;
    reservation.reset();
    const Object* o = get(handle);
    // The object may have been deleted since it was announced, so it is looked up again, and only
    // one still waiting for its data is removed.
    if (o && o->incomplete) remove_tree(handle);
}

void State::send_object(uint32_t tid, const std::optional<ByteString>& data_in) {
    if (!reservation) return respond(tid, rc::NO_VALID_OBJECT_INFO);
    const Reservation r = *reservation;
    // Cleared before any outcome is known, so after a failed transfer the host has to send the
    // object info again.
    reservation.reset();
    const uint64_t received = data_in ? data_in->size() : 0;
    Object* o = edit(r.handle);
    // An announced 100 bytes with 60 received removes the object and reports an incomplete
    // transfer. An unknown announced size accepts whatever arrives.
    if (r.size != ptp::UNKNOWN_SIZE && r.size != received) {
        if (o) remove_tree(r.handle);
        return respond(tid, rc::INCOMPLETE_TRANSFER);
    }
    // The announced object was deleted in between: the data has nowhere to go.
    if (!o) return respond(tid, rc::NO_VALID_OBJECT_INFO);
    ByteString kept = data_in ? *data_in : ByteString{};
    // Cuts the content but still answers OK: with a limit of 40, an upload of 100 bytes keeps 40,
    // and the host learns of it only by checking the size afterwards.
    if (stores_at_most && kept.size() > *stores_at_most) kept.resize(static_cast<size_t>(*stores_at_most));
    o->content = Content::held(std::move(kept));
    o->incomplete = false;
    respond(tid, rc::OK);
}

// Answers an operation whose data is not passed on. For SEND_OBJECT the pending file is removed
// along with its reservation; other operations run through command() without data, so those that
// need it give their own error.
void State::refuse_oversized(uint16_t code, uint32_t tid, const std::vector<uint32_t>& params) {
    if (code != op::SEND_OBJECT) return command(code, tid, params, std::nullopt);
    if (!session_open) return respond(tid, rc::SESSION_NOT_OPEN);
    if (!reservation) return respond(tid, rc::NO_VALID_OBJECT_INFO);
    drop_reservation();
    respond(tid, rc::OBJECT_TOO_LARGE);
}

void State::move_or_copy(uint16_t code, uint32_t tid, uint32_t handle, uint32_t storage_id, uint32_t parent_param) {
    const Object* o = get(handle);
    if (!o) return respond(tid, rc::INVALID_OBJECT_HANDLE);
    if (locked || !storage(storage_id)) return respond(tid, rc::INVALID_STORAGE_ID);
    const uint32_t parent = parent_param == ALL ? ROOT : parent_param;
    // A folder cannot go into itself or below itself: the tree would close a loop.
    if (parent == handle || !parent_ok(storage_id, parent) || (parent != ROOT && is_within(parent, handle)))
        return respond(tid, rc::INVALID_PARENT_OBJECT);
    if (name_taken(storage_id, parent, o->name, handle)) return respond(tid, rc::GENERAL_ERROR);
    if (code == op::MOVE_OBJECT) {
        set_parent(handle, parent);
        // Each object records its own storage, so a move to another storage has to reach
        // everything below a folder as well. The handle stays the same, which is why the response
        // carries none, unlike that of a copy.
        set_storage_tree(handle, storage_id);
        return respond(tid, rc::OK);
    }
    const uint32_t copy = copy_tree(handle, storage_id, parent);
    respond(tid, rc::OK, {copy});
}

void State::prop_list(uint32_t tid, const std::vector<uint32_t>& params) {
    auto p = [&](size_t i) -> uint32_t { return i < params.size() ? params[i] : 0; };
    std::vector<uint32_t> handles;
    // The fifth parameter is the depth. Depth 1 takes the direct children of a folder, without the
    // folder itself; depth 0, or a shorter parameter list, takes the single object.
    if (params.size() >= 5 && p(4) == 1) {
        const Object* folder = get(p(0));
        if (!folder || !folder->is_folder) return respond(tid, rc::INVALID_OBJECT_HANDLE);
        for (uint32_t h : children(p(0)))
            if (!get(h)->incomplete) handles.push_back(h);
    } else if (params.size() < 5 || p(4) == 0) {
        if (unreadable_from && p(0) >= *unreadable_from) return respond(tid, rc::GENERAL_ERROR);
        if (!get(p(0))) return respond(tid, rc::INVALID_OBJECT_HANDLE);
        handles.push_back(p(0));
    } else {
        return respond(tid, rc::SPECIFICATION_BY_DEPTH_UNSUPPORTED);
    }
    const uint32_t wanted = p(2);
    std::vector<ptp::datasets::PropListEntry> entries;
    // ALL reserves the most entries that props_of() can give for each object, while a single
    // property occurs at most once per object.
    entries.reserve(wanted == ALL ? handles.size() * 11 : handles.size());
    for (uint32_t h : handles)
        for (auto& e : props_of(h))
            if (wanted == ALL || e.property == wanted) entries.push_back(std::move(e));
    // If no object has the wanted property, the host gets an empty list and OK, whereas
    // prop_value() answers with an error.
    data(op::GET_OBJECT_PROP_LIST, tid, ptp::datasets::encode_prop_list(entries));
}

void State::prop_value(uint32_t tid, uint32_t handle, uint32_t code) {
    const auto entries = props_of(handle);
    if (entries.empty()) return respond(tid, rc::INVALID_OBJECT_HANDLE);
    for (const auto& e : entries) {
        if (e.property != code) continue;
        ptp::data::Writer w;
        w.value(e.value);
        return data(op::GET_OBJECT_PROP_VALUE, tid, w.take());
    }
    respond(tid, rc::INVALID_OBJECT_PROP_CODE);
}

void State::set_prop_value(uint32_t tid, uint32_t handle, uint32_t code, const std::optional<ByteString>& data_in) {
    const Object* o = get(handle);
    if (!o) return respond(tid, rc::INVALID_OBJECT_HANDLE);
    // The file name is the only property that can be written; changing it renames the object.
    if (code != prop::OBJECT_FILE_NAME) return respond(tid, rc::ACCESS_DENIED);
    if (!data_in) return respond(tid, rc::INVALID_OBJECT_PROP_VALUE);
    ptp::data::Reader r(*data_in);
    auto name = r.string();
    // Covers both data that does not parse as a string and a name that no object may have.
    if (!name || !valid_name(*name)) return respond(tid, rc::INVALID_OBJECT_PROP_VALUE);
    if (name_taken(o->storage, o->parent, *name, handle)) return respond(tid, rc::GENERAL_ERROR);
    rename(handle, std::move(*name));
    respond(tid, rc::OK);
}

} // namespace qx::mock
