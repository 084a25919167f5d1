/*
 * Reads a phone's answer into memory up to a byte cap. Each attempt gets a fresh BoundedSink; a
 * busy response is retried after a growing wait, a timeout only for the listed operations, and
 * other failures go to the caller.
 */
#include "device/collect.hpp"

#include <thread>

#include "logging/logging.hpp"
#include "ptp/codes.hpp"

namespace qx::device {

namespace op = ptp::codes::op;

namespace {

constexpr int BUSY_RETRIES = 5;
constexpr session::Duration BUSY_STEP{100};
constexpr int TIMEOUT_RUNS = 3;

// Read-only operations that are asked again when no answer came.
bool asked_again_on_timeout(uint16_t code) {
    switch (code) {
        case op::GET_DEVICE_INFO:
        case op::GET_STORAGE_IDS:
        case op::GET_STORAGE_INFO:
        case op::GET_NUM_OBJECTS:
        case op::GET_OBJECT_HANDLES:
        case op::GET_OBJECT_INFO:
        case op::GET_THUMB:
        case op::GET_DEVICE_PROP_VALUE:
        case op::GET_OBJECT_PROP_VALUE:
        case op::GET_OBJECT_PROP_LIST: return true;
        default: return false;
    }
}

void wait(const session::Session& session, session::Duration d) {
    if (session.options().sleep) {
        session.options().sleep(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

}  // namespace

Status BoundedSink::data(std::span<const uint8_t> bytes) {
    // The min keeps the unsigned subtraction from wrapping when out_ already exceeds the cap. With
    // a cap of 10 and 8 bytes held, room is 2: a chunk of 5 fails, or with truncate_ adds its
    // first 2 bytes.
    const size_t room = cap_ - std::min(cap_, out_.size());
    if (bytes.size() > room) {
        if (!truncate_)
            return fail(error::Error::protocol("an answer of more than " + std::to_string(cap_) + " bytes"));
        bytes = bytes.first(room);
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
}

Result<std::pair<std::vector<uint8_t>, session::Response>> call_in_bounded(session::Session& session, uint16_t code,
                                                                          session::ParamList params, size_t cap,
                                                                          bool truncate) {
    std::vector<uint8_t> data;
    int busy = 0;
    int timeouts = 0;
    for (;;) {
        // The sink counts what data already holds, so bytes left from a failed attempt would use
        // up the cap and precede the new answer.
        data.clear();
        BoundedSink sink(data, cap, truncate);
        auto r = session.transaction(code, params, nullptr, &sink);
        if (!r) {
            // The count spans the whole call: two timeouts are asked again, the third is returned.
            if (r.error().is(error::Error::Variant::Timeout) && asked_again_on_timeout(code) &&
                ++timeouts < TIMEOUT_RUNS) {
                logging::info(std::string(op::name(code)) + " got no answer, asking again");
                continue;
            }
            return fail(std::move(r.error()));
        }
        // The waits grow from 100 to 500 in steps of 100; a sixth busy response falls through and
        // becomes an error below.
        if (r->code == ptp::codes::rc::DEVICE_BUSY && busy < BUSY_RETRIES) {
            ++busy;
            wait(session, BUSY_STEP * busy);
            continue;
        }
        if (r->code != ptp::codes::rc::OK) return fail(session::response_error(code, r->code));
        return std::pair{std::move(data), std::move(*r)};
    }
}

}  // namespace qx::device
