// Changes to the phone's tree: new folders, deletes, renames, moves and copies.
#include <chrono>

#include "device/collect.hpp"
#include "device/device.hpp"
#include "device/path.hpp"
#include "ptp/codes.hpp"
#include "ptp/data.hpp"
#include "time/mtp_date.hpp"

namespace qx::device {

namespace op = ptp::codes::op;
namespace fmt = ptp::codes::format;
using error::Error;

namespace {

// A clock set before 1970 gives 0, not a negative time.
int64_t now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return s < 0 ? 0 : s;
}

// This record is sent to the phone and also becomes the new folder's entry when the phone makes
// the folder but then can't describe it.
ptp::datasets::ObjectInfo new_folder_info(uint32_t storage_id, uint32_t parent, const std::string& name) {
    ptp::datasets::ObjectInfo info;
    info.storage_id = storage_id;
    info.format = fmt::ASSOCIATION;
    info.parent = parent;
    info.association_type = 1; // a generic folder
    info.filename = name;
    const std::string now = time::format_local(now_seconds());
    info.capture_date = now;
    info.modification_date = now;
    return info;
}

// Refuses an entry whose handle would stand for more than one object.
Status check_handle(const Entry& entry) {
    if (is_object_handle(entry.handle)) return {};
    return fail(Error::protocol("the phone gave " + curly_quoted(entry.name) + " no usable handle"));
}

} // namespace

Result<Entry> Device::mkdir(uint32_t storage_id, std::string_view path) const {
    // Each folder on the way is listed, and made in, by the handle its
    // parent's listing gave, in that listing's session: a walk that meets a
    // reset on the way starts again from the root, once, and finds by its
    // path what it made already.
    return session::again_after_reset([&] { return mkdir_once(storage_id, path); });
}

// Walks down from the root, stepping into folders that exist and making those that don't. With
// only /DCIM present, "/DCIM/Trip/Day1" makes Trip, then Day1 inside it. A path that exists in
// full returns its last folder, and one with no parts returns the root. Folders made before a
// failure stay on the phone.
Result<Entry> Device::mkdir_once(uint32_t storage_id, std::string_view path) const {
    Entry current = root_entry(storage_id);
    for (const std::string& part : components(path)) {
        const std::vector<Entry> listing = QX_TRY(children(storage_id, current.handle, current.path, current.session));
        if (const Entry* found = find_child(listing, part)) {
            if (!found->is_folder) return fail(Error::already_exists("A file named " + curly_quoted(part)));
            // Copied, because `found` points into `listing`, which ends with this pass of the
            // loop.
            current = *found;
            continue;
        }
        // Only a name about to be made is checked; folders the phone already has are entered under
        // whatever name they carry.
        QX_CHECK(check_name(part));

        const ptp::datasets::ObjectInfo info = new_folder_info(storage_id, current.handle, part);
        // The session the new folder's handle is learnt in: its parent's, or
        // the phone's for a folder made at the top.
        const uint64_t session = current.session != 0 ? current.session : session_number();
        auto sent = create_folder(storage_id, current.handle, info, session);
        if (!sent) {
            // The phone may have made the folder before the call failed, so the parent's kept
            // listing can't be relied on.
            invalidate(storage_id, current.handle);
            return fail(std::move(sent.error()));
        }

        // The answer to SendObjectInfo carries the storage, the parent and the new handle, in that
        // order. An answer with fewer than three values counts as handle 0.
        const uint32_t handle = sent->params.size() >= 3 ? sent->params[2] : 0;
        Entry created;
        if (is_object_handle(handle)) {
            auto read = object(handle);
            // The folder exists by now, so a failed read of it isn't an error: the entry is built
            // from what was sent.
            created = read ? std::move(*read) : entry_from_info(handle, info);
            created.storage_id = storage_id;
            created.parent = current.handle;
            apply_change({ListingChange::Kind::Place, handle, created});
        } else {
            invalidate(storage_id, current.handle);
            // The phone named no handle: never take 0 for the new folder (it would
            // stand for the whole storage); find the folder the phone now lists.
            const std::vector<Entry> again =
                QX_TRY(children(storage_id, current.handle, current.path, current.session));
            const Entry* made = nullptr;
            for (const Entry& e : again)
                if (e.is_folder && e.name == part) {
                    made = &e;
                    break;
                }
            if (!made) return fail(Error::protocol("the phone didn't report the new folder " + curly_quoted(part)));
            created = *made;
        }
        // The path takes the name in the entry, which is the phone's own when the phone described
        // the folder.
        created.path = join(current.path, created.name);
        created.parent = current.handle;
        // An entry found by listing again keeps the session that listing gave it. The next pass
        // lists the folder by this handle and session together.
        if (is_object_handle(handle)) created.session = session;
        current = std::move(created);
    }
    return current;
}

Result<session::Response> Device::create_folder(uint32_t storage_id, uint32_t parent,
                                                const ptp::datasets::ObjectInfo& info, uint64_t session) const {
    const std::vector<uint8_t> dataset = info.encode();
    return with_in(session, [&](session::Session& s) {
        return s.call_out(op::SEND_OBJECT_INFO, {storage_id, parent}, dataset);
    });
}

Status Device::delete_(uint32_t storage_id, std::string_view path, std::optional<uint32_t> handle) const {
    const Entry entry = QX_TRY(lookup(storage_id, path, handle));
    if (entry.handle == ROOT_HANDLE) return fail(Error::invalid_argument("The storage itself can't be deleted"));
    QX_CHECK(check_handle(entry));
    // The second parameter is an object format, and 0 sets none.
    auto r = with_in(entry.session, [&](session::Session& s) { return s.call(op::DELETE_OBJECT, {entry.handle, 0}); });
    if (!r) {
        // A folder's delete can fail halfway with some of its contents gone, so every listing is
        // dropped, not just the parent's.
        invalidate_all();
        return fail(std::move(r.error()));
    }
    apply_change({ListingChange::Kind::Remove, entry.handle, std::nullopt});
    return {};
}

Result<Entry> Device::rename(uint32_t storage_id, std::string_view path, std::string_view new_name,
                             std::optional<uint32_t> handle) const {
    QX_CHECK(check_name(new_name));
    Entry entry = QX_TRY(lookup(storage_id, path, handle));
    if (entry.handle == ROOT_HANDLE) return fail(Error::invalid_argument("The storage can't be renamed"));
    // Nothing to change, so the phone isn't asked and needn't support renaming.
    if (entry.name == new_name) return entry;

    const std::string parent_path = parent_path_of(entry.path);
    const std::vector<Entry> siblings = QX_TRY(children(storage_id, entry.parent, parent_path, entry.session));
    // The entry itself is left out, so "img.jpg" can become "IMG.JPG"; another sibling called
    // "Img.jpg" would refuse it.
    for (const Entry& sibling : siblings)
        if (sibling.handle != entry.handle && equal_ignoring_ascii_case(sibling.name, new_name))
            return fail(Error::already_exists(curly_quoted(new_name)));
    if (!supports(op::SET_OBJECT_PROP_VALUE)) return fail(Error::unsupported("renaming"));
    QX_CHECK(check_handle(entry));

    ptp::data::Writer writer;
    writer.string(new_name);
    const std::vector<uint8_t> value = writer.take();
    auto r = with_in(entry.session, [&](session::Session& s) {
        return s.call_out(op::SET_OBJECT_PROP_VALUE, {entry.handle, ptp::codes::prop::OBJECT_FILE_NAME}, value);
    });
    if (!r) {
        // After a failure it isn't known which name the phone holds.
        invalidate_all();
        return fail(std::move(r.error()));
    }
    // The handle stays the same, so the entry is updated here without asking the phone again:
    // "/DCIM/a.jpg" renamed to "b.jpg" becomes "/DCIM/b.jpg".
    entry.name = std::string(new_name);
    entry.path = join(parent_path, entry.name);
    apply_change({ListingChange::Kind::Place, entry.handle, entry});
    return entry;
}

Result<Entry> Device::move_to(uint32_t storage_id, std::string_view path, uint32_t dest_storage_id,
                              std::string_view dest_folder, std::optional<uint32_t> handle) const {
    return move_or_copy(op::MOVE_OBJECT, storage_id, path, dest_storage_id, dest_folder, handle);
}

Result<Entry> Device::copy_to(uint32_t storage_id, std::string_view path, uint32_t dest_storage_id,
                              std::string_view dest_folder, std::optional<uint32_t> handle) const {
    return move_or_copy(op::COPY_OBJECT, storage_id, path, dest_storage_id, dest_folder, handle);
}

// Moves and copies share every check and differ in the operation sent and in the handle of the
// result. All refusals come before the call, so a refused request changes nothing on the phone.
Result<Entry> Device::move_or_copy(uint16_t operation, uint32_t storage_id, std::string_view path,
                                   uint32_t dest_storage_id, std::string_view dest_folder,
                                   std::optional<uint32_t> handle) const {
    const bool copy = operation == op::COPY_OBJECT;
    if (!supports(operation)) return fail(Error::unsupported(copy ? "copying files" : "moving files"));

    Entry source = QX_TRY(lookup(storage_id, path, handle));
    const Entry dest = QX_TRY(stat(dest_storage_id, dest_folder));
    if (!dest.is_folder) return fail(Error::invalid_argument(curly_quoted(dest_folder) + " isn't a folder"));
    // The added slash keeps the test to whole names: "/DCIM/Trip" may go into "/DCIM/Trip2" but
    // not into "/DCIM/Trip/Day1". The same path on another storage is a different folder, so the
    // storages are compared first.
    if (source.is_folder && source.storage_id == dest.storage_id &&
        (dest.path == source.path || dest.path.starts_with(source.path + "/")))
        return fail(Error::invalid_argument("A folder can't go inside itself"));

    const std::vector<Entry> inside = QX_TRY(children(dest_storage_id, dest.handle, dest.path, dest.session));
    // The source is skipped by its handle, so its own presence in the destination folder isn't
    // taken for a clash.
    for (const Entry& child : inside)
        if (child.handle != source.handle && equal_ignoring_ascii_case(child.name, source.name))
            return fail(Error::already_exists(curly_quoted(source.name) + " in " + curly_quoted(dest.path)));

    QX_CHECK(check_handle(source));
    // Both handles are of one session, the phone's.
    const uint64_t session = source.session != 0 ? source.session : dest.session;
    // A handle from an earlier session may name another object now, so a source of session 4 and a
    // folder of session 5 are refused. The root is exempt, since its handle is a constant and not
    // one a listing gave.
    if (dest.handle != ROOT_HANDLE && dest.session != 0 && dest.session != session)
        return fail(session::reset_refusal());
    auto r = with_in(session, [&](session::Session& s) {
        return s.call(operation, {source.handle, dest_storage_id, dest.handle});
    });
    if (!r) {
        invalidate_all();
        return fail(std::move(r.error()));
    }

    // A move keeps the object's handle, while a copy's answer names a new one. Without it the
    // handle becomes 0, since the old one would make the returned entry stand for the original.
    if (copy) source.handle = r->params.empty() ? 0 : r->params[0];
    source.storage_id = dest_storage_id;
    source.parent = dest.handle;
    source.path = join(dest.path, source.name);
    // A copy without a usable handle can't be placed in the kept listing, so the destination's
    // listing is dropped and the next one read shows it. The entry is still returned, with the
    // handle as it is.
    if (is_object_handle(source.handle))
        apply_change({ListingChange::Kind::Place, source.handle, source});
    else
        invalidate(dest_storage_id, dest.handle);
    return source;
}

} // namespace qx::device
