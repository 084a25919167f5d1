// The functions of a job queue handle.
#include <memory>

#include "call.hpp"
#include "callback.hpp"
#include "handles.hpp"
#include "qx.h"

using namespace qx::capi;

namespace {

// The queue a call works on, kept alive for the whole call.
std::shared_ptr<qx::queue::TransferQueue> hold(QXQueue* handle) { return handle->queue; }

// Shared by pause, resume and cancel, which have no err slot, so the number is the whole report: 1
// when the queue's method returned true, 0 when it returned false, -1 for a NULL handle and -2 for
// an exception.
template <typename Act> int32_t change(QXQueue* handle, Act act) {
    if (!handle) return -1;
    try {
        // The local reference must last until act returns, since act gets a plain reference to the
        // queue.
        auto queue = hold(handle);
        return act(*queue) ? 1 : 0;
    } catch (...) {
        return -2;
    }
}

} // namespace

extern "C" {

int32_t qx_queue_new(QXDevice* device, qx_json_callback callback, void* context, QXQueue** out, char** err) {
    if (!device || !out) return -1;
    return call(err, [&]() -> qx::Status {
        // Stays empty when no callback is given; the queue is still created, and its jobs can be
        // read with qx_queue_jobs.
        std::shared_ptr<const qx::queue::Callback> closure;
        if (callback) {
            // The closure copies this pair, so the caller's context has to stay valid for as long
            // as the queue can deliver snapshots.
            const JsonCallback target{callback, context};
            closure = std::make_shared<const qx::queue::Callback>(
                [target](const qx::queue::JobSnapshot& snapshot) { target.deliver_text(snapshot.to_json()); });
        }
        auto queue = QX_TRY(qx::queue::TransferQueue::new_(device->device, std::move(closure)));
        *out = new QXQueue{std::make_shared<qx::queue::TransferQueue>(std::move(queue))};
        return {};
    });
}

void qx_queue_free(QXQueue* handle) {
    if (!handle) return;
    // Deletes the handle and with it one reference. The handle itself must not be used again, even
    // if a running call still keeps the queue alive.
    quietly([&] { delete handle; });
}

int32_t qx_queue_add(QXQueue* handle, const char* request, uint64_t* out_id, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto text = QX_TRY(text_arg(request, "The request"));
        auto parsed = qx::queue::JobRequest::parse(text);
        // A request that doesn't parse returns here, before the queue is touched, so it adds no
        // job.
        if (!parsed) return qx::fail(json_arg_error("request: ", parsed.error()));
        auto queue = hold(handle);
        const uint64_t id = queue->add(std::move(*parsed));
        // The job is already in the queue at this point; a caller that passes no slot just doesn't
        // learn its id.
        if (out_id) *out_id = id;
        return {};
    });
}

int32_t qx_queue_jobs(QXQueue* handle, char** out, char** err) {
    if (!handle) return -1;
    return call(err, [&]() -> qx::Status {
        auto queue = hold(handle);
        const auto jobs = queue->jobs();
        // The JSON text is built only when there is a slot to put it in.
        if (out) put_text(out, qx::queue::to_json(jobs));
        return {};
    });
}

void qx_queue_clear_finished(QXQueue* handle) {
    if (!handle) return;
    quietly([&] { hold(handle)->clear_finished(); });
}

int32_t qx_queue_pause(QXQueue* handle, uint64_t job_id) {
    return change(handle, [&](qx::queue::TransferQueue& q) { return q.pause(job_id); });
}

int32_t qx_queue_resume(QXQueue* handle, uint64_t job_id) {
    return change(handle, [&](qx::queue::TransferQueue& q) { return q.resume(job_id); });
}

int32_t qx_queue_cancel(QXQueue* handle, uint64_t job_id) {
    return change(handle, [&](qx::queue::TransferQueue& q) { return q.cancel(job_id); });
}

} // extern "C"
