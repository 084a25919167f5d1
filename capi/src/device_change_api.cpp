// The device functions that change the phone: mkdir, rename, move, copy, delete,
// each also for one object named by its path and handle.
#include <optional>
#include <string>

#include "call.hpp"
#include "handles.hpp"
#include "qx.h"

using namespace qx::capi;

namespace {

// Shared ending of the changes that yield an entry. A failed change passes its error on and leaves
// the out slot unwritten; a null out slot drops the entry's JSON, but the change has been made all
// the same.
qx::Status put_entry(char** out, const qx::Result<qx::device::Entry>& entry) {
    if (!entry) return qx::fail(entry.error());
    put_json(out, qx::device::to_json(*entry));
    return {};
}

// Each change by path alone (no object) or of the object of that handle at
// the path.
using Object = std::optional<uint32_t>;

// Both rename exports end here, with or without an object. A null handle gives -1 before call
// runs, so the error slot is then neither cleared nor written.
int32_t rename_entry(QXDevice* handle, uint32_t storage_id, const char* path, Object object, const char* new_name,
                     char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        // Arguments are checked in order and the first bad one ends the body: with both texts
        // missing, the error names the path, and the phone isn't asked for anything.
        auto p = QX_TRY(text_arg(path, "The path"));
        auto name = QX_TRY(text_arg(new_name, "The new name"));
        // The copy keeps the device usable for the rest of the body even if a callback frees the
        // handle during the rename.
        const qx::device::Device device = handle->device;
        return put_entry(out, device.rename(storage_id, p, name, object));
    });
}

// Source and destination each have their own storage id, so a move can name two different
// storages. The ids go to the device unchecked; only the two texts are tested here.
int32_t move_entry(QXDevice* handle, uint32_t storage_id, const char* path, Object object, uint32_t dest_storage_id,
                   const char* dest_folder, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        auto folder = QX_TRY(text_arg(dest_folder, "The folder"));
        const qx::device::Device device = handle->device;
        // The object comes last, after the destination, unlike in this function's own parameter
        // list.
        return put_entry(out, device.move_to(storage_id, p, dest_storage_id, folder, object));
    });
}

// Takes the same arguments and makes the same checks as move_entry, but calls copy_to; the entry
// written out is the one copy_to returns.
int32_t copy_entry(QXDevice* handle, uint32_t storage_id, const char* path, Object object, uint32_t dest_storage_id,
                   const char* dest_folder, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        auto folder = QX_TRY(text_arg(dest_folder, "The folder"));
        const qx::device::Device device = handle->device;
        return put_entry(out, device.copy_to(storage_id, p, dest_storage_id, folder, object));
    });
}

// A deletion leaves no entry to describe, so there is no out slot and the device's status is
// returned as the outcome.
int32_t delete_entry(QXDevice* handle, uint32_t storage_id, const char* path, Object object, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        return device.delete_(storage_id, p, object);
    });
}

} // namespace

extern "C" {

// Has no variant for an object, so the body stands here instead of in a shared helper. The path
// names the folder to make, and its entry is written out.
int32_t qx_device_mkdir(QXDevice* handle, uint32_t storage_id, const char* path, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        return put_entry(out, device.mkdir(storage_id, p));
    });
}

// The nullopt makes this a rename by path alone.
int32_t qx_device_rename(QXDevice* handle, uint32_t storage_id, const char* path, const char* new_name, char** out,
                         char** err) {
    return rename_entry(handle, storage_id, path, std::nullopt, new_name, out, err);
}

int32_t qx_device_move(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t dest_storage_id,
                       const char* dest_folder, char** out, char** err) {
    return move_entry(handle, storage_id, path, std::nullopt, dest_storage_id, dest_folder, out, err);
}

int32_t qx_device_copy(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t dest_storage_id,
                       const char* dest_folder, char** out, char** err) {
    return copy_entry(handle, storage_id, path, std::nullopt, dest_storage_id, dest_folder, out, err);
}

int32_t qx_device_delete(QXDevice* handle, uint32_t storage_id, const char* path, char** err) {
    return delete_entry(handle, storage_id, path, std::nullopt, err);
}

// The number becomes a filled optional, so even object 0 counts as a given handle and is not the
// same as nullopt.
int32_t qx_device_rename_object(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t object,
                                const char* new_name, char** out, char** err) {
    return rename_entry(handle, storage_id, path, object, new_name, out, err);
}

int32_t qx_device_move_object(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t object,
                              uint32_t dest_storage_id, const char* dest_folder, char** out, char** err) {
    return move_entry(handle, storage_id, path, object, dest_storage_id, dest_folder, out, err);
}

int32_t qx_device_copy_object(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t object,
                              uint32_t dest_storage_id, const char* dest_folder, char** out, char** err) {
    return copy_entry(handle, storage_id, path, object, dest_storage_id, dest_folder, out, err);
}

// Passes the object along with the path, so the device gets both to find what to delete.
int32_t qx_device_delete_object(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t object, char** err) {
    return delete_entry(handle, storage_id, path, object, err);
}

} // extern "C"
