// Objects, folder listings and the listing cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "device/collect.hpp"
#include "device/device.hpp"
#include "device/memory_room.hpp"
#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "ptp/data.hpp"
#include "time/mtp_date.hpp"

namespace qx::device {

namespace op = ptp::codes::op;
namespace prop = ptp::codes::prop;
namespace fmt = ptp::codes::format;
using error::Error;
using ptp::data::Value;

namespace {

std::string elapsed_text(std::chrono::steady_clock::time_point since) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3fms", static_cast<double>(us.count()) / 1000.0);
    return buf;
}

std::string handle_text(uint32_t handle) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", handle);
    return buf;
}

// How many times in all an answer about one object that doesn't decode is
// asked for.
constexpr int OBJECT_ASKS = 2;

// The listing of a paged reading whose every position is read or gone, and
// which no one is sorting: its own, or, while a reader whose object a change
// settled meanwhile has yet to come back (the reading is finished only then),
// the objects it holds, sorted for this caller alone. Cache lock held.
std::shared_ptr<const std::vector<Entry>> listing_now(const PagedFolder& paged) {
    if (paged.listing) return paged.listing;
    auto listing = std::make_shared<std::vector<Entry>>();
    listing->reserve(paged.handles.size() - paged.left);
    for (size_t i = 0; i < paged.slots.size(); ++i)
        if (paged.slots[i] == PagedFolder::Slot::Read) listing->push_back(paged.entries[i]);
    sort_listing(*listing);
    return listing;
}

} // namespace

template <typename Decode>
auto Device::ask_object(uint16_t operation, std::initializer_list<uint32_t> params, Decode&& decode,
                        bool* undecodable) const -> std::invoke_result_t<Decode, std::span<const uint8_t>> {
    if (undecodable) *undecodable = false;
    for (int ask = 1;; ++ask) {
        auto answer =
            with([&](session::Session& s) { return call_in_bounded(s, operation, params, SMALL_ANSWER_CAP); });
        if (!answer) return fail(std::move(answer.error()));
        auto decoded = decode(std::span<const uint8_t>(answer->first));
        if (decoded) return decoded;
        if (ask >= OBJECT_ASKS) {
            if (undecodable) *undecodable = true;
            return decoded;
        }
        logging::info(std::string("the answer to ") + op::name(operation) + " of object " +
                      handle_text(*params.begin()) + " doesn't decode (" + decoded.error().message() +
                      "), asking again");
    }
}

Result<Entry> Device::object(uint32_t handle) const { return object_in(handle, nullptr); }

Result<Entry> Device::object_in(uint32_t handle, const FolderKey* folder, bool* undecodable) const {
    // The object info's 32-bit size field may hold a larger size's low 32
    // bits: the size shown is the 64-bit one wherever the phone tells it.
    if (undecodable) *undecodable = false;
    bool unsettled = false;
    if (auto listed = QX_TRY(listed_object(handle, folder, &unsettled))) return std::move(*listed);
    SizeSource source;
    auto entry = object_info(handle, source, undecodable, folder == nullptr);
    if (unsettled && entry) refuse_object_lists();
    return entry;
}

Result<std::optional<Entry>> Device::folder_object(uint32_t handle, const FolderKey& folder,
                                                   std::string_view folder_path) const {
    bool undecodable = false;
    auto entry = object_in(handle, &folder, &undecodable);
    if (entry) {
        entry->path = join(folder_path, entry->name);
        return std::optional<Entry>(std::move(*entry));
    }
    if (entry.error().is(Error::Variant::NotFound)) return std::optional<Entry>(); // gone meanwhile
    if (!undecodable) return fail(std::move(entry.error()));
    logging::warn("the phone's answers about object " + handle_text(handle) + " in " + std::string(folder_path) +
                  " don't decode (" + entry.error().message() + "); it is left out of the listing");
    return std::optional<Entry>();
}

Result<Entry> Device::object(uint32_t handle, SizeSource& source) const { return object_info(handle, source, nullptr); }

Result<Entry> Device::object_info(uint32_t handle, SizeSource& source, bool* undecodable, bool every_size) const {
    source = {};
    auto info = QX_TRY(ask_object(
        op::GET_OBJECT_INFO, {handle},
        [](std::span<const uint8_t> bytes) { return ptp::datasets::ObjectInfo::parse(bytes); }, undecodable));
    Entry entry = entry_from_info(handle, info);
    source.info = info.size;
    if (entry.is_folder || !supports(op::GET_OBJECT_PROP_VALUE)) return entry;
    // The dataset's 32-bit field can't hold 4 GiB or more: it says 0xFFFFFFFF
    // then, or, on some phones, the size's low 32 bits. The 64-bit property
    // tells the size; where the two disagree, the larger one stands.
    if (!every_size && info.size != UNKNOWN_SIZE && !shared_->size_field_truncates.load()) return entry;
    auto size = object_size(handle);
    if (!size) {
        if (size.error().is(Error::Variant::Disconnected)) return fail(std::move(size.error()));
        return entry;
    }
    if (*size > MAX_REAL_SIZE) return entry;
    entry.size = info.size == UNKNOWN_SIZE ? *size : std::max<uint64_t>(*size, info.size);
    if (info.size != UNKNOWN_SIZE && *size > info.size) shared_->size_field_truncates.store(true);
    source.wide = true;
    return entry;
}

Result<uint64_t> Device::object_size(uint32_t handle) const {
    if (!supports(op::GET_OBJECT_PROP_VALUE)) return fail(Error::unsupported("file sizes over 4 GB"));
    auto answer = with([&](session::Session& s) {
        return call_in_bounded(s, op::GET_OBJECT_PROP_VALUE, {handle, prop::OBJECT_SIZE}, SMALL_ANSWER_CAP);
    });
    if (!answer) return fail(std::move(answer.error()));
    if (answer->first.size() < 8) return fail(ptp::data::too_short("bytes"));
    ptp::data::Reader reader(answer->first);
    return reader.u64();
}

Result<std::vector<uint32_t>> Device::handles(uint32_t storage_id, uint32_t parent) const {
    auto answer = with([&](session::Session& s) {
        return call_in_bounded(s, op::GET_OBJECT_HANDLES, {storage_id, 0, parent}, HANDLES_ANSWER_CAP);
    });
    if (!answer) return fail(std::move(answer.error()));
    ptp::data::Reader reader(answer->first);
    std::vector<uint32_t> hs = QX_TRY(reader.u32_array());
    const size_t listed = hs.size();
    std::erase_if(hs, [](uint32_t h) { return !is_object_handle(h); });
    if (hs.size() != listed) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "0x%08x", parent);
        logging::warn(std::string("the phone listed the handle 0 or 0xFFFFFFFF in folder ") + folder + "; left out");
    }
    return hs;
}

Result<std::vector<Entry>> Device::children(uint32_t storage_id, uint32_t parent, std::string_view parent_path,
                                            uint64_t parent_session) const {
    auto listing = shared_children(storage_id, parent, parent_path, nullptr, parent_session);
    if (!listing) return fail(std::move(listing.error()));
    return **listing;
}

bool Device::reads_by_object() const {
    const bool lists = supports(op::GET_OBJECT_PROP_LIST) || shared_->info.is_mtp();
    return !lists || shared_->prop_list_mode.load() == static_cast<uint8_t>(PropListMode::ObjectInfo);
}

Result<std::shared_ptr<const std::vector<Entry>>> Device::shared_children(uint32_t storage_id, uint32_t parent,
                                                                          std::string_view parent_path,
                                                                          std::shared_ptr<PagedFolder>* unread,
                                                                          uint64_t parent_session) const {
    const auto key = std::pair{storage_id, parent};
    // A phone that is gone answers nothing, not even what it listed before.
    if (shared_->gone.load()) return fail(error::Error::disconnected());
    // A folder's handle from before a reset may name another folder now, whose
    // listing would be taken for this one's, paths and all.
    const auto learnt_before = [&](uint64_t now) {
        return parent_session != 0 && parent != ROOT_HANDLE && parent_session != now;
    };
    if (learnt_before(session_number())) return fail(session::reset_refusal());
    take_in_changes();
    shared_->begin_listing(key);
    const auto cached = [&]() -> std::shared_ptr<const std::vector<Entry>> {
        std::lock_guard lock(shared_->cache_lock);
        if (auto it = shared_->children_cache.find(key); it != shared_->children_cache.end()) return it->second;
        return nullptr;
    };
    if (auto listing = cached()) return listing;
    std::lock_guard reading(shared_->listing_lock);
    if (auto listing = cached()) return listing;
    if (shared_->gone.load()) return fail(error::Error::disconnected());
    // Changes the phone reports while the folder is read wait to be placed in
    // the listing once it is stored; a drop of listings meanwhile keeps it out.
    const uint64_t generation = [&] {
        std::lock_guard lock(shared_->cache_lock);
        return shared_->generation;
    }();
    // The session the handles are asked for in, read before they are: each
    // entry carries it.
    const uint64_t session = session_number();
    if (learnt_before(session)) return fail(session::reset_refusal());

    // The objects of a folder read object by object, shared with its pages.
    const auto read_all =
        [&](const std::shared_ptr<PagedFolder>& paged) -> Result<std::shared_ptr<const std::vector<Entry>>> {
        if (unread) {
            *unread = paged;
            return std::shared_ptr<const std::vector<Entry>>();
        }
        const size_t count = [&] {
            std::lock_guard lock(shared_->cache_lock);
            return paged->handles.size();
        }();
        QX_CHECK(read_paged(key, paged, 0, count, parent_path));
        std::unique_lock lock(shared_->cache_lock);
        shared_->object_read.wait(lock, [&] { return !paged->sorting(); });
        return listing_now(*paged);
    };
    const bool by_object = reads_by_object();
    std::shared_ptr<PagedFolder> paged;
    // The handles of a reading opened for a count, taken for the folder's
    // property list.
    std::optional<std::vector<uint32_t>> counted;
    {
        std::lock_guard lock(shared_->cache_lock);
        if (auto it = shared_->paged_folders.find(key); it != shared_->paged_folders.end()) {
            if (it->second->read_by(by_object)) {
                paged = it->second;
            } else {
                const PagedFolder& opened = *it->second;
                counted.emplace();
                counted->reserve(opened.objects());
                for (size_t i = 0; i < opened.handles.size(); ++i)
                    if (opened.slots[i] != PagedFolder::Slot::Gone) counted->push_back(opened.handles[i]);
                shared_->paged_folders.erase(it);
            }
        }
    }
    if (paged) return read_all(paged);
    if (parent != ROOT_HANDLE && by_object) return read_all(QX_TRY(open_paged(key, parent_path)));

    std::vector<uint32_t> hs = counted ? std::move(*counted) : QX_TRY(handles(storage_id, parent));
    // A folder is never its own child, whatever the phone lists.
    std::erase(hs, parent);

    std::vector<Entry> entries;
    if (!hs.empty()) {
        std::unordered_map<uint32_t, Entry> prepared;
        if (parent != ROOT_HANDLE && !by_object) prepared = QX_TRY(prop_list_entries(storage_id, parent, hs));
        // Every object on its own: pages of the folder read meanwhile share
        // the work (a storage root is never read in pages).
        if (prepared.empty() && parent != ROOT_HANDLE)
            return read_all(paged_folder(key, std::move(hs), parent_path, generation, session));

        entries.reserve(hs.size());
        for (uint32_t h : hs) {
            if (auto it = prepared.find(h); it != prepared.end()) {
                entries.push_back(std::move(it->second));
                prepared.erase(it);
                continue;
            }
            // An object gone meanwhile, or left out, is not listed.
            if (auto entry = QX_TRY(folder_object(h, key, parent_path))) entries.push_back(std::move(*entry));
        }
        for (Entry& e : entries) {
            e.path = join(parent_path, e.name);
            e.session = session;
        }
        sort_listing(entries);
    }

    std::shared_ptr<const std::vector<Entry>> listing = std::make_shared<std::vector<Entry>>(std::move(entries));
    std::lock_guard lock(shared_->cache_lock);
    if (shared_->generation == generation) {
        shared_->children_cache[key] = listing;
        shared_->listing_paths[key] = std::string(parent_path);
    }
    return listing;
}

size_t Shared::scan_keep_limit_here() {
    static const size_t limit = std::max<uint64_t>(SCAN_KEEP_LIMIT, memory_limit() / 32 / 500);
    return limit;
}

Result<std::optional<std::shared_ptr<const std::vector<Entry>>>>
Device::scanned_children(uint32_t storage_id, uint32_t parent, std::string_view parent_path, uint64_t parent_session,
                         const std::function<Status(Entry&&)>& each) const {
    using Kept = std::optional<std::shared_ptr<const std::vector<Entry>>>;
    const FolderKey key{storage_id, parent};
    const auto read_whole = [&]() -> Result<Kept> {
        return Kept(QX_TRY(checked_children(storage_id, parent, parent_path, parent_session)));
    };
    take_in_changes();
    // What is kept of the folder, its listing or a reading another reader
    // opened (none, where it is to be read again), is checked against the
    // phone first; a reading of more objects than may be kept is not read.
    enum class Held : uint8_t { Nothing, Listing, Reading, BigReading };
    const Held kept = [&] {
        std::lock_guard lock(shared_->cache_lock);
        if (shared_->read_again.contains(key)) return Held::Nothing;
        if (shared_->children_cache.contains(key)) return Held::Listing;
        const auto it = shared_->paged_folders.find(key);
        if (it == shared_->paged_folders.end()) return Held::Nothing;
        return it->second->objects() <= shared_->scan_keep_limit.load() ? Held::Reading : Held::BigReading;
    }();
    if (kept == Held::Listing || kept == Held::Reading) return read_whole();
    // A storage root is never read in pages, and is small.
    if (parent == ROOT_HANDLE) return read_whole();
    if (shared_->gone.load()) return fail(error::Error::disconnected());
    if (parent_session != 0 && parent_session != session_number()) return fail(session::reset_refusal());
    uint64_t session = session_number();
    std::vector<uint32_t> hs;
    const auto paged =
        kept == Held::Nothing ? QX_TRY(reading_for_count(key, parent_path)) : std::shared_ptr<PagedFolder>();
    if (paged) {
        // The reading opened for the count serves the read that follows: a
        // folder it may keep is read from it, and a bigger one object by
        // object from its handles.
        const bool keeps = [&] {
            std::lock_guard lock(shared_->cache_lock);
            if (paged->objects() <= shared_->scan_keep_limit.load()) return true;
            hs.reserve(paged->objects());
            for (size_t i = 0; i < paged->handles.size(); ++i)
                if (paged->slots[i] != PagedFolder::Slot::Gone) hs.push_back(paged->handles[i]);
            session = paged->session;
            return false;
        }();
        if (keeps) return Kept(QX_TRY(shared_children(storage_id, parent, parent_path, nullptr, parent_session)));
    } else {
        hs = QX_TRY(handles(storage_id, parent));
        std::erase(hs, parent);
        if (hs.size() <= shared_->scan_keep_limit.load()) return read_whole();
    }
    logging::info("a folder of " + std::to_string(hs.size()) + " objects, " + std::string(parent_path) +
                  ", is read object by object and not kept");
    for (uint32_t h : hs) {
        auto entry = QX_TRY(folder_object(h, key, parent_path));
        if (!entry) continue; // gone meanwhile, or left out
        entry->session = session;
        QX_CHECK(each(std::move(*entry)));
    }
    return Kept();
}

namespace {

struct PropForm {
    PropListMode mode;
    const char* label;
};

constexpr uint16_t SINGLE_PROPERTIES[] = {prop::OBJECT_FILE_NAME, prop::OBJECT_FORMAT, prop::OBJECT_SIZE,
                                          prop::DATE_MODIFIED};

// Where an object read for its state alone is placed: nowhere in particular.
constexpr FolderKey UNPLACED{0, 0};

Entry blank_entry(uint32_t handle, uint32_t storage_id, uint32_t parent) {
    Entry e;
    e.handle = handle;
    e.storage_id = storage_id;
    e.parent = parent;
    e.format = fmt::UNDEFINED;
    e.kind = "other";
    return e;
}

void apply(Entry& e, uint16_t property, const Value& value, uint32_t storage_id) {
    const std::optional<uint64_t> n = value.as_unsigned();
    switch (property) {
    case prop::STORAGE_ID: e.storage_id = n ? static_cast<uint32_t>(*n) : storage_id; break;
    case prop::OBJECT_FORMAT: e.format = n ? static_cast<uint16_t>(*n) : 0; break;
    case prop::OBJECT_SIZE: e.size = reported_size(n.value_or(0)); break;
    case prop::OBJECT_FILE_NAME: {
        const std::string* s = value.as_str();
        e.name = s ? *s : std::string();
        break;
    }
    case prop::DATE_CREATED: {
        const std::string* s = value.as_str();
        e.created = s ? time::parse_mtp_date(*s) : std::nullopt;
        break;
    }
    case prop::DATE_MODIFIED: {
        const std::string* s = value.as_str();
        e.modified = s ? time::parse_mtp_date(*s) : std::nullopt;
        break;
    }
    case prop::WIDTH:
    case prop::HEIGHT: {
        std::optional<uint32_t> v;
        if (n && static_cast<uint32_t>(*n) != 0) v = static_cast<uint32_t>(*n);
        (property == prop::WIDTH ? e.width : e.height) = v;
        break;
    }
    case prop::DURATION: e.duration_ms = n && *n > 0 ? n : std::nullopt; break;
    default: break;
    }
}

} // namespace

Result<std::unordered_map<uint32_t, Entry>> Device::prop_list_entries(uint32_t storage_id, uint32_t parent,
                                                                      std::span<const uint32_t> folder_handles) const {
    std::atomic<uint8_t>& mode = shared_->prop_list_mode;
    const uint8_t mode_at_start = mode.load();

    std::vector<PropForm> forms;
    switch (static_cast<PropListMode>(mode_at_start)) {
    case PropListMode::Unknown:
        forms = {{PropListMode::SingleProperties, "single properties"},
                 {PropListMode::AllProperties, "all properties"}};
        break;
    case PropListMode::SingleProperties: forms = {{PropListMode::SingleProperties, "single properties"}}; break;
    case PropListMode::AllProperties: forms = {{PropListMode::AllProperties, "all properties"}}; break;
    case PropListMode::ObjectInfo: break;
    }

    const std::unordered_set<uint32_t> in_folder(folder_handles.begin(), folder_handles.end());

    for (const PropForm& form : forms) {
        const auto started = std::chrono::steady_clock::now();
        const bool single = form.mode == PropListMode::SingleProperties;

        // Only what the listing needs is kept of each answer: the entries of
        // the folder's own items, filled element by element.
        std::unordered_map<uint32_t, Entry> map;
        map.reserve(folder_handles.size());
        // Per handle: which of name, format and size its own request answered.
        std::unordered_map<uint32_t, uint8_t> seen;
        // A phone sends an object's properties one after another: the entry
        // they fill is looked up once per object, not once per property.
        uint32_t last_handle = 0;
        Entry* last = nullptr;
        auto take = [&](size_t request, ptp::datasets::PropListEntry&& element) {
            if (!last || element.handle != last_handle) {
                last = nullptr;
                if (element.handle == parent || !in_folder.contains(element.handle)) return;
                auto [it, added] = map.try_emplace(element.handle, Entry{});
                if (added) it->second = blank_entry(element.handle, storage_id, parent);
                last_handle = element.handle;
                last = &it->second;
            }
            apply(*last, element.property, element.value, storage_id);
            if (single && request < 3 && element.property == SINGLE_PROPERTIES[request])
                seen[element.handle] |= 1u << request;
        };

        // The answers, one per request, under one hold of the session lock and
        // within one budget for the whole listing.
        auto received = with([&](session::Session& s) -> Status {
            size_t budget = PROP_LIST_LISTING_CAP;
            const size_t requests = single ? std::size(SINGLE_PROPERTIES) : 1;
            for (size_t i = 0; i < requests; ++i) {
                const uint32_t property = single ? SINGLE_PROPERTIES[i] : 0xFFFFFFFF;
                auto r = call_in_bounded(s, op::GET_OBJECT_PROP_LIST, {parent, 0, property, 0, 1}, budget);
                if (!r) return fail(std::move(r.error()));
                budget -= std::min(budget, r->first.size());
                std::vector<uint8_t> bytes = std::move(r->first);
                QX_CHECK(ptp::datasets::for_each_prop_list_entry(
                    bytes, [&](ptp::datasets::PropListEntry&& element) { take(i, std::move(element)); }));
            }
            return {};
        });

        if (!received) {
            const Error& err = received.error();
            // A phone reset meanwhile may number its objects anew: the
            // folder's handles are asked for again, not read one by one.
            if (err.is(Error::Variant::Disconnected) || session::is_reset_refusal(err)) return fail(err);
            if (err.is(Error::Variant::Unsupported)) {
                logging::info("GetObjectPropList not supported, using GetObjectInfo");
                mode.store(static_cast<uint8_t>(PropListMode::ObjectInfo));
                return std::unordered_map<uint32_t, Entry>{};
            }
            logging::info(std::string("property lists (") + form.label + ") refused for this folder (" + err.message() +
                          ") after " + elapsed_text(started));
            continue;
        }

        std::erase_if(map, [&](const auto& kv) { return kv.second.name.empty(); });
        for (auto& [h, e] : map) {
            e.is_folder = e.format == fmt::ASSOCIATION;
            if (e.is_folder) e.size = 0;
            if (!e.modified) e.modified = e.created;
            e.kind = kind_of(e.name, e.format, e.is_folder);
        }
        if (single) std::erase_if(map, [&](const auto& kv) { return seen[kv.first] != 0b111; });

        if (map.empty()) {
            logging::info(std::string("property lists (") + form.label + ") answered without the folder's items");
            continue;
        }
        if (logging::enabled(logging::TRACE))
            logging::trace(std::string("property lists (") + form.label + "): " + std::to_string(map.size()) + " of " +
                           std::to_string(folder_handles.size()) + " items in " + elapsed_text(started));
        uint8_t expected = static_cast<uint8_t>(PropListMode::Unknown);
        mode.compare_exchange_strong(expected, static_cast<uint8_t>(form.mode));
        return map;
    }

    if (mode_at_start == static_cast<uint8_t>(PropListMode::Unknown)) {
        uint8_t expected = static_cast<uint8_t>(PropListMode::Unknown);
        mode.compare_exchange_strong(expected, static_cast<uint8_t>(PropListMode::ObjectInfo));
    }
    return std::unordered_map<uint32_t, Entry>{};
}

void Device::refuse_object_lists() const {
    logging::info("property lists of single objects don't serve, using GetObjectInfo");
    shared_->object_lists_refused.store(true);
}

Result<std::optional<Entry>> Device::listed_object(uint32_t handle, const FolderKey* folder, bool* unsettled) const {
    // Phones without the 64-bit property are asked their object info, which
    // says how far its 32-bit field can be trusted. A phone whose property
    // lists of a folder come without its items may still tell one object so.
    const bool lists = supports(op::GET_OBJECT_PROP_LIST) && supports(op::GET_OBJECT_PROP_VALUE) &&
                       !shared_->object_lists_refused.load();
    *unsettled = false;
    if (!lists) return std::nullopt;
    // What the object's list tells.
    struct Listed {
        Entry entry;
        bool sized = false;
        bool named = false;
        std::optional<uint32_t> storage;
        std::optional<uint32_t> parent;
    };
    auto answer = ask_object(
        op::GET_OBJECT_PROP_LIST, {handle, 0, 0xFFFFFFFF, 0, 0},
        [&](std::span<const uint8_t> bytes) -> Result<Listed> {
            Listed l;
            l.entry = blank_entry(handle, 0, ROOT_HANDLE);
            QX_CHECK(ptp::datasets::for_each_prop_list_entry(bytes, [&](ptp::datasets::PropListEntry&& e) {
                if (e.handle != handle) return;
                apply(l.entry, e.property, e.value, 0);
                const std::optional<uint64_t> n = e.value.as_unsigned();
                if (e.property == prop::OBJECT_SIZE) l.sized = e.value.get<Value::U64>() != nullptr;
                if (e.property == prop::OBJECT_FILE_NAME) l.named = !l.entry.name.empty();
                if (e.property == prop::STORAGE_ID && n) l.storage = static_cast<uint32_t>(*n);
                if (e.property == prop::PARENT_OBJECT && n) l.parent = static_cast<uint32_t>(*n);
            }));
            return l;
        },
        unsettled);
    if (answer) {
        auto& [entry, sized, named, storage, parent] = *answer;
        if (sized && named) {
            if (folder) {
                if (!storage) storage = folder->first;
                if (!parent) parent = folder->second;
            }
            // Without its folder the object can't be placed: its object info
            // tells it.
            if (!storage || !parent) return std::nullopt;
            entry.storage_id = *storage;
            entry.parent = *parent == 0 ? ROOT_HANDLE : *parent;
            entry.is_folder = entry.format == fmt::ASSOCIATION;
            if (entry.is_folder) entry.size = 0;
            if (!entry.modified) entry.modified = entry.created;
            entry.kind = kind_of(entry.name, entry.format, entry.is_folder);
            return std::optional<Entry>(std::move(entry));
        }
    } else {
        const Error& e = answer.error();
        if (e.is(Error::Variant::Disconnected) || e.is(Error::Variant::Timeout) || e.is(Error::Variant::Cancelled) ||
            session::is_reset_refusal(e) || e.is(Error::Variant::NotFound) ||
            (e.is(Error::Variant::Device) && e.mtp_code() == ptp::codes::rc::INVALID_OBJECT_HANDLE))
            return fail(e);
        // The object may be going: whether such lists serve is told by its
        // object info (see object_in).
        if (*unsettled) return std::nullopt;
        // Only the phone's own answer says its lists don't serve: a failure
        // of the link (bytes that made no answer) says nothing of them, and
        // this one object is asked its object info instead.
        if (!e.is(Error::Variant::Unsupported) && !e.is(Error::Variant::Device)) {
            logging::info("the property list of object " + std::to_string(handle) + " couldn't be read (" +
                          e.message() + "), asking its object info");
            return std::nullopt;
        }
    }
    refuse_object_lists();
    return std::nullopt;
}

Result<Entry> Device::object_state(uint32_t handle, SizeSource& source) const {
    source = {};
    bool unsettled = false;
    auto listed = listed_object(handle, &UNPLACED, &unsettled);
    if (!listed) return fail(std::move(listed.error()));
    if (!*listed) {
        auto entry = object(handle, source);
        if (unsettled && entry) refuse_object_lists();
        return entry;
    }
    Entry& entry = **listed;
    source.listed = true;
    source.wide = !entry.is_folder && entry.size != UNKNOWN_SIZE;
    return std::move(entry);
}

namespace {

// The objects read of a paged folder whose objects are all read, and their
// positions, taken out of it. Called with the cache lock held.
struct ReadObjects {
    std::vector<Entry> entries;
    std::vector<size_t> positions;
};

ReadObjects take_read(PagedFolder& paged) {
    ReadObjects read;
    read.entries.reserve(paged.handles.size());
    for (size_t i = 0; i < paged.slots.size(); ++i) {
        if (paged.slots[i] != PagedFolder::Slot::Read) continue;
        read.entries.push_back(std::move(paged.entries[i]));
        read.positions.push_back(i);
    }
    paged.entries = {};
    return read;
}

// The sorted listing of the objects of a folder of `count` positions, and
// per position its index there.
struct SortedObjects {
    std::shared_ptr<const std::vector<Entry>> listing;
    std::vector<uint32_t> order;
};

SortedObjects sort_read(ReadObjects read, size_t count) {
    const std::vector<size_t> sorted_order = listing_order(read.entries);
    std::vector<Entry> sorted;
    sorted.reserve(read.entries.size());
    SortedObjects out;
    out.order.assign(count, PagedFolder::GONE);
    for (size_t k = 0; k < sorted_order.size(); ++k) {
        sorted.push_back(std::move(read.entries[sorted_order[k]]));
        out.order[read.positions[sorted_order[k]]] = static_cast<uint32_t>(k);
    }
    out.listing = std::make_shared<std::vector<Entry>>(std::move(sorted));
    return out;
}

// Gives a paged folder its sorted listing and caches it, unless the folder's
// listing was dropped meanwhile. Called with the cache lock held.
void publish_sorted(Shared& shared, const FolderKey& key, PagedFolder& paged, SortedObjects sorted,
                    std::string_view folder_path) {
    paged.listing = std::move(sorted.listing);
    paged.order = std::move(sorted.order);
    auto it = shared.paged_folders.find(key);
    if (it != shared.paged_folders.end() && it->second.get() == &paged) {
        shared.children_cache[key] = paged.listing;
        shared.listing_drafts.erase(key); // a batch of changes finished it
        shared.listing_paths[key] = std::string(folder_path);
    }
}

// A reading made again of the folder's handles `hs` (in the phone's order)
// that keeps the positions `kept` of the one dropped: each object the phone
// still lists at its position there, to be read, a position whose object it
// no longer lists gone, and an object new to the folder at a new position
// after them, in the phone's order.
void keep_positions(PagedFolder& fresh, const std::vector<uint32_t>& kept, std::vector<uint32_t> hs) {
    using Slot = PagedFolder::Slot;
    std::unordered_set<uint32_t> listed(hs.begin(), hs.end());
    fresh.handles.reserve(kept.size() + hs.size());
    fresh.slots.reserve(kept.size() + hs.size());
    for (const uint32_t handle : kept) {
        // Each object once: a handle found again is not new.
        const bool here = listed.erase(handle) != 0;
        fresh.handles.push_back(handle);
        fresh.slots.push_back(here ? Slot::Unread : Slot::Gone);
        if (here) ++fresh.left;
    }
    for (const uint32_t handle : hs) {
        if (listed.erase(handle) == 0) continue;
        fresh.handles.push_back(handle);
        fresh.slots.push_back(Slot::Unread);
        ++fresh.left;
    }
}

} // namespace

void publish_paged(Shared& shared, const FolderKey& key, PagedFolder& paged) {
    publish_sorted(shared, key, paged, sort_read(take_read(paged), paged.handles.size()), paged.path);
}

std::shared_ptr<PagedFolder> Device::paged_folder(const FolderKey& key, std::vector<uint32_t> hs,
                                                  std::string_view folder_path, uint64_t generation, uint64_t session,
                                                  bool for_lists) const {
    auto fresh = std::make_shared<PagedFolder>();
    fresh->path = std::string(folder_path);
    fresh->session = session;
    fresh->for_lists = for_lists;
    std::lock_guard lock(shared_->cache_lock);
    const auto kept = shared_->kept_positions.find(key);
    if (kept == shared_->kept_positions.end()) {
        fresh->slots.assign(hs.size(), PagedFolder::Slot::Unread);
        fresh->left = hs.size();
        fresh->handles = std::move(hs);
    } else {
        keep_positions(*fresh, kept->second, std::move(hs));
    }
    // What changed while the handles were asked for, whether the answer knew
    // of it or not.
    if (auto asked = shared_->changes_while_asked.extract(key))
        for (ListingChange& change : asked.mapped()) follow_change(*fresh, key, std::move(change));
    // Handles asked for before the listings were dropped are read for this
    // reader alone: nothing of them is stored.
    if (shared_->generation != generation) {
        if (fresh->left == 0) publish_paged(*shared_, key, *fresh);
        return fresh;
    }
    // Another reader may have made it meanwhile: its objects count.
    auto [it, added] = shared_->paged_folders.try_emplace(key, std::move(fresh));
    if (added) shared_->kept_positions.erase(key);
    if (added && it->second->left == 0) // an empty folder, or every object already known
        publish_paged(*shared_, key, *it->second);
    return it->second;
}

Result<std::shared_ptr<PagedFolder>> Device::open_paged(const FolderKey& key, std::string_view folder_path,
                                                        bool for_lists) const {
    uint64_t generation = 0;
    {
        std::unique_lock lock(shared_->cache_lock);
        for (;;) {
            if (auto it = shared_->paged_folders.find(key); it != shared_->paged_folders.end()) return it->second;
            if (!shared_->handles_asked.contains(key)) break;
            shared_->object_read.wait(lock);
        }
        shared_->handles_asked.insert(key);
        shared_->changes_while_asked.erase(key);
        generation = shared_->generation;
    }
    const uint64_t session = session_number();
    auto hs = handles(key.first, key.second);
    std::shared_ptr<PagedFolder> paged;
    if (hs) {
        // A folder is never its own child, whatever the phone lists.
        std::erase(*hs, key.second);
        paged = paged_folder(key, std::move(*hs), folder_path, generation, session, for_lists);
    }
    std::lock_guard lock(shared_->cache_lock);
    shared_->handles_asked.erase(key);
    shared_->changes_while_asked.erase(key);
    shared_->object_read.notify_all();
    if (!hs) return fail(std::move(hs.error()));
    return paged;
}

Result<std::shared_ptr<PagedFolder>> Device::reading_for_count(const FolderKey& key,
                                                               std::string_view folder_path) const {
    if (key.second == ROOT_HANDLE) return std::shared_ptr<PagedFolder>();
    {
        std::lock_guard lock(shared_->cache_lock);
        if (shared_->read_again.contains(key)) return std::shared_ptr<PagedFolder>();
    }
    return open_paged(key, folder_path, !reads_by_object());
}

Status Device::read_paged(const FolderKey& key, const std::shared_ptr<PagedFolder>& paged, size_t from, size_t to,
                          std::string_view folder_path) const {
    using Slot = PagedFolder::Slot;
    std::unique_lock lock(shared_->cache_lock);
    size_t next = from;  // where this reader looks for an object no one reads
    size_t first = from; // below it, every object is read or gone
    for (;;) {
        // A finished reading may have closed its gaps meanwhile.
        to = std::min(to, paged->slots.size());
        while (next < to && paged->slots[next] != Slot::Unread) ++next;
        if (next >= to) {
            while (first < to && (paged->slots[first] == Slot::Read || paged->slots[first] == Slot::Gone)) ++first;
            if (first >= to) return {};
            // One another reader gave up is read here; else wait for it.
            if (paged->slots[first] == Slot::Unread)
                next = first;
            else
                shared_->object_read.wait(lock);
            continue;
        }
        const size_t at = next++;
        paged->slots[at] = Slot::Reading;
        const uint32_t handle = paged->handles[at];
        lock.unlock();
        auto entry = folder_object(handle, key, folder_path);
        lock.lock();
        if (paged->slots[at] != Slot::Reading) {
            // A change settled it meanwhile: what it brought holds.
        } else if (entry && *entry) {
            (*entry)->session = paged->session;
            paged->entry_at(at) = std::move(**entry);
            paged->slots[at] = Slot::Read;
        } else if (entry) {
            paged->slots[at] = Slot::Gone; // gone meanwhile, or left out
        } else {
            paged->slots[at] = Slot::Unread;
            shared_->object_read.notify_all();
            // Nothing of a read that failed is kept for the next one.
            auto it = shared_->paged_folders.find(key);
            if (it != shared_->paged_folders.end() && it->second == paged) shared_->paged_folders.erase(it);
            return fail(std::move(entry.error()));
        }
        if (--paged->left == 0) {
            // The last object: the folder is sorted without the lock, while
            // its other readers wait for the listing.
            ReadObjects read = take_read(*paged);
            lock.unlock();
            SortedObjects sorted = sort_read(std::move(read), paged->handles.size());
            lock.lock();
            publish_sorted(*shared_, key, *paged, std::move(sorted), folder_path);
        }
        shared_->object_read.notify_all();
    }
}

} // namespace qx::device
