// The device functions that read the phone: identity, storages, listings,
// look-ups, walks, searches, counts, media facts and thumbnails, the last two
// also for one object named by its path and handle.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "call.hpp"
#include "device/entry.hpp"
#include "handles.hpp"
#include "qx.h"
#include "records.hpp"
#include "transfer/control.hpp"

// The C header and the core each define this value. Entries go out with the core's number and
// callers compare with the header's, so a difference between the two must stop the build.
static_assert(QX_SIZE_UNKNOWN == qx::device::UNKNOWN_SIZE, "the size of an entry the phone can't tell");

using namespace qx::capi;

namespace {

// The most entries a walk collects.
constexpr size_t WALK_LIMIT = 100000;

// Each read by path alone (no object) or of the object of that handle at the
// path.
using Object = std::optional<uint32_t>;

// Both media exports end here. The path is checked even when an object is given, so a null path
// fails in either case.
int32_t media_info_of(QXDevice* handle, uint32_t storage_id, const char* path, Object object, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        // A failed read leaves the body at this point, before the out slot is touched.
        auto facts = QX_TRY(device.media_info(storage_id, p, object));
        put_json(out, media_json(facts));
        return {};
    });
}

// Both thumbnail exports end here. The length slot is required, while a null byte slot is
// accepted: put_bytes then reports the length and allocates nothing.
int32_t thumbnail_of(QXDevice* handle, uint32_t storage_id, const char* path, Object object, uint8_t** out_bytes,
                     size_t* out_len, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        // Without the length a buffer handed out could never be freed.
        if (!out_len) return qx::fail(qx::error::Error::invalid_argument("The length slot is missing"));
        const qx::device::Device device = handle->device;
        auto thumb = QX_TRY(device.thumbnail(storage_id, p, object));
        // No thumbnail is a success, not an error: the empty vector makes put_bytes write a null
        // buffer and length 0, and the call returns 0.
        put_bytes(out_bytes, out_len, thumb ? *thumb : std::vector<uint8_t>{});
        return {};
    });
}

} // namespace

extern "C" {

// Takes no text and unwraps no result, since details comes back as a plain value; only a throw can
// make this call fail once the handle is given.
int32_t qx_device_info(QXDevice* handle, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        const qx::device::Device device = handle->device;
        const auto details = device.details();
        put_json(out, details_json(details));
        return {};
    });
}

int32_t qx_device_storages(QXDevice* handle, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        const qx::device::Device device = handle->device;
        // An error from the device ends the body here with its own code, which call returns as the
        // status.
        auto storages = QX_TRY(device.storages());
        put_json(out, storages_json(storages));
        return {};
    });
}

int32_t qx_device_list(QXDevice* handle, uint32_t storage_id, const char* path, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        auto entries = QX_TRY(device.list(storage_id, p));
        // The entries are turned straight into text, so this goes through put_text and not
        // put_json. With a null out slot the listing is still read and written, then dropped.
        put_text(out, qx::device::to_json_text(entries));
        return {};
    });
}

// Drops what is kept for one folder; the device's status is the outcome, and nothing is written
// out.
int32_t qx_device_forget_listing(QXDevice* handle, uint32_t storage_id, const char* path, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        return device.forget_folder(storage_id, p);
    });
}

// The counterpart of qx_device_forget_listing for all folders at once, so it needs neither a
// storage nor a path.
int32_t qx_device_forget_listings(QXDevice* handle, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        handle->device.invalidate_all();
        return {};
    });
}

int32_t qx_device_settle_sends(QXDevice* handle, const char* journal, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        // A null journal is allowed here, unlike other text arguments: the path stays empty and is
        // passed on as it is. One that is given must still be UTF-8.
        std::string path;
        if (journal) path = QX_TRY(text_arg(journal, "The journal"));
        const qx::device::Device device = handle->device;
        return device.settle_sends(path);
    });
}

int32_t qx_device_list_page(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t offset, uint32_t limit,
                            char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        // A limit of 0 is raised to 1, while 50 stays 50, so the device is never asked for a page
        // of no entries. The offset is passed on unchanged.
        auto page = QX_TRY(device.list_page(storage_id, p, offset, std::max<uint32_t>(limit, 1)));
        put_text(out, page_text(page));
        return {};
    });
}

// Like qx_device_list_page, but carries a load number from one page to the next. The slot is both
// input and output, so a null one gives -1 at once, with the error slot untouched.
int32_t qx_device_list_load_page(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t offset,
                                 uint32_t limit, uint64_t* load, char** out, char** err) {
    if (!handle || !load) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        // The device works on a local copy, which is stored back only after the page was read. A
        // failed read leaves the caller's number as it was, ready for another try.
        uint64_t number = *load;
        auto page = QX_TRY(device.list_page(storage_id, p, offset, std::max<uint32_t>(limit, 1), number));
        *load = number;
        put_text(out, page_text(page));
        return {};
    });
}

int32_t qx_device_stat(QXDevice* handle, uint32_t storage_id, const char* path, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        // The error of a path the device can't resolve comes back through this result, so the out
        // slot is written for a found entry only.
        auto entry = QX_TRY(device.stat(storage_id, p));
        put_json(out, qx::device::to_json(entry));
        return {};
    });
}

// The handle is a plain number here, not an optional, because stat_object has no form without one;
// the look-up by path alone is qx_device_stat.
int32_t qx_device_stat_object(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t object, char** out,
                              char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        auto entry = QX_TRY(device.stat_object(storage_id, p, object));
        put_json(out, qx::device::to_json(entry));
        return {};
    });
}

// Looks up by handle alone: with no storage or path to go by, there is no text to check first.
int32_t qx_device_object(QXDevice* handle, uint32_t object, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        const qx::device::Device device = handle->device;
        auto entry = QX_TRY(device.current_object(object));
        put_json(out, qx::device::to_json(entry));
        return {};
    });
}

int32_t qx_device_walk(QXDevice* handle, uint32_t storage_id, const char* path, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        // Nobody else holds this control: the walk runs to its end.
        auto entries = QX_TRY(device.tree(storage_id, p, WALK_LIMIT, qx::transfer::Control()));
        // The whole walk is gathered in memory and handed over as one text, which is why the
        // number of entries is capped.
        put_text(out, qx::device::to_json_text(entries));
        return {};
    });
}

int32_t qx_device_search(QXDevice* handle, uint32_t storage_id, const char* query, uint32_t limit, char** out,
                         char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto text = QX_TRY(text_arg(query, "The search"));
        const qx::device::Device device = handle->device;
        // Storage 0 means no particular storage: 0 becomes nullopt, while 7 becomes an optional
        // holding 7. The second branch names its type because nullopt and a bare number have no
        // common type.
        const std::optional<uint32_t> storage = storage_id == 0 ? std::nullopt : std::optional<uint32_t>(storage_id);
        // A limit of 0 asks for one match, as with pages. The fresh control is held by nobody
        // else, so the caller can't stop the search through it.
        auto entries = QX_TRY(device.search(storage, text, std::max<uint32_t>(limit, 1), qx::transfer::Control()));
        put_text(out, qx::device::to_json_text(entries));
        return {};
    });
}

int32_t qx_device_count_items(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t* out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        // The count is a number and needs no freeing. It reaches the slot only on success, so
        // after an error the caller's variable keeps its old value.
        const uint32_t count = QX_TRY(device.count_items(storage_id, p));
        if (out) *out = count;
        return {};
    });
}

// Goes by path alone; the nullopt tells the device that no handle was given.
int32_t qx_device_media_info(QXDevice* handle, uint32_t storage_id, const char* path, char** out, char** err) {
    return media_info_of(handle, storage_id, path, std::nullopt, out, err);
}

int32_t qx_device_media_info_object(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t object,
                                    char** out, char** err) {
    return media_info_of(handle, storage_id, path, object, out, err);
}

int32_t qx_device_thumbnail(QXDevice* handle, uint32_t storage_id, const char* path, uint8_t** out_bytes,
                            size_t* out_len, char** err) {
    return thumbnail_of(handle, storage_id, path, std::nullopt, out_bytes, out_len, err);
}

// The handle goes along with the path, and 0 counts as a handle too. The buffer and length follow
// the same rules as in the form by path.
int32_t qx_device_thumbnail_object(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t object,
                                   uint8_t** out_bytes, size_t* out_len, char** err) {
    return thumbnail_of(handle, storage_id, path, object, out_bytes, out_len, err);
}

} // extern "C"
