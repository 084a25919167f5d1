// The device functions that read the phone: identity, storages, listings,
// look-ups, walks, searches, counts, media facts and thumbnails.
#include <algorithm>
#include <string>

#include "call.hpp"
#include "handles.hpp"
#include "qx.h"
#include "records.hpp"

using namespace qx::capi;

extern "C" {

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
        put_json(out, qx::device::to_json(entries));
        return {};
    });
}

int32_t qx_device_list_page(QXDevice* handle, uint32_t storage_id, const char* path, uint32_t offset,
                            uint32_t limit, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        auto page = QX_TRY(device.list_page(storage_id, p, offset, std::max<uint32_t>(limit, 1)));
        put_json(out, page_json(page));
        return {};
    });
}

int32_t qx_device_stat(QXDevice* handle, uint32_t storage_id, const char* path, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        auto entry = QX_TRY(device.stat(storage_id, p));
        put_json(out, qx::device::to_json(entry));
        return {};
    });
}

int32_t qx_device_thumbnail(QXDevice* handle, uint32_t storage_id, const char* path, uint8_t** out_bytes,
                            size_t* out_len, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto p = QX_TRY(text_arg(path, "The path"));
        const qx::device::Device device = handle->device;
        auto thumb = QX_TRY(device.thumbnail(storage_id, p));
        put_bytes(out_bytes, out_len, thumb ? *thumb : std::vector<uint8_t>{});
        return {};
    });
}

}  // extern "C"
