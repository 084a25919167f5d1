// A device handle's life and events: close, free, subscribe, unsubscribe.
//
// Every call works on its own copy of the handle's device, so a callback that
// frees the handle while the call is under way (a "disconnected" event is
// delivered on the calling thread) leaves the call with a live phone.
#include <memory>

#include "call.hpp"
#include "callback.hpp"
#include "handles.hpp"
#include "qx.h"
#include "records.hpp"

using namespace qx::capi;

extern "C" {

void qx_device_close(QXDevice* handle) {
    if (!handle) return;
    quietly([&] {
        const qx::device::Device device = handle->device;
        device.close();
    });
}

void qx_device_free(QXDevice* handle) {
    if (!handle) return;
    quietly([&] { delete handle; });
}

int32_t qx_device_subscribe(QXDevice* handle, qx_json_callback callback, void* context, uint64_t* out_id, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        if (!callback) return qx::fail(qx::error::Error::invalid_argument("The callback is missing"));
        const qx::device::Device device = handle->device;
        const JsonCallback target{callback, context};
        const uint64_t id = device.subscribe_resolved(
            [target](const qx::device::ResolvedEvent& told) { target.deliver(resolved_event_json(told)); });
        if (out_id) *out_id = id;
        return {};
    });
}

void qx_device_unsubscribe(QXDevice* handle, uint64_t id) {
    if (!handle) return;
    quietly([&] {
        const qx::device::Device device = handle->device;
        device.unsubscribe(id);
    });
}

} // extern "C"
