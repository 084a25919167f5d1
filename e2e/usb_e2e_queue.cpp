/*
 * Drives a job queue through the C API: create comes first, add returns the id that wait_end looks
 * for in the snapshots, and free ends it.
 */
#include <gtest/gtest.h>

#include "usb_e2e_support.hpp"

namespace e2e {

void Queue::create(QXDevice* device) {
    // snapshots is handed over as the callback's context, so it must outlive the queue.
    Answer a = ask([&](char**, char** e) { return qx_queue_new(device, &Log::callback, &snapshots, &queue, e); });
    ASSERT_EQ(a.status, 0) << a.text();
}

uint64_t Queue::add(const json& request) {
    uint64_t id = 0;
    Answer a = ask([&](char**, char** e) { return qx_queue_add(queue, request.dump().c_str(), &id, e); });
    EXPECT_EQ(a.status, 0) << a.text();
    return id;
}

std::optional<json> Queue::wait_end(uint64_t id, std::chrono::milliseconds limit) {
    return snapshots.wait_for(
        [id](const json& s) {
            if (s.value("id", 0ull) != id) return false;
            std::string state = s.value("state", "");
            return state == "completed" || state == "failed" || state == "cancelled";
        },
        limit);
}

void Queue::free() {
    // A second call finds null and does nothing.
    if (queue != nullptr) {
        qx_queue_free(queue);
        queue = nullptr;
    }
}

} // namespace e2e
