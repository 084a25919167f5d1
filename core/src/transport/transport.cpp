/*
 * Gives a transport without queues of its own a queue of one: queueing only notes the caller's
 * buffer, and the matching reap does the blocking read or write. Both directions share the one
 * place, so a queued read refuses a write and the other way round.
 */
#include "transport/transport.hpp"

namespace qx::transport {

namespace {

error::Error queue_full_error() { return error::Error::usb("a transfer is already queued"); }
error::Error queue_empty_error() { return error::Error::usb("no transfer is queued"); }

} // namespace

Status Transport::queue_read(std::span<uint8_t> into) {
    if (has_queued_in_ || has_queued_out_) return fail(queue_full_error());
    queued_in_ = into;
    has_queued_in_ = true;
    return {};
}

Result<size_t> Transport::reap_read(Duration timeout) {
    if (!has_queued_in_) return fail(queue_empty_error());
    // Cleared before the transfer runs, so that a failed read leaves the place free.
    has_queued_in_ = false;
    return read(queued_in_, timeout);
}

Status Transport::queue_write(std::span<const uint8_t> bytes) {
    if (has_queued_in_ || has_queued_out_) return fail(queue_full_error());
    queued_out_ = bytes;
    has_queued_out_ = true;
    return {};
}

Status Transport::reap_write(Duration timeout) {
    if (!has_queued_out_) return fail(queue_empty_error());
    has_queued_out_ = false;
    return write(queued_out_, timeout);
}

std::vector<size_t> Transport::cancel_queued() {
    // Nothing has started: dropping the queued transfer cancels it.
    std::vector<size_t> counts;
    // One entry, with 0 bytes since the transfer never ran; none when nothing was queued.
    if (has_queued_in_ || has_queued_out_) counts.push_back(0);
    has_queued_in_ = false;
    has_queued_out_ = false;
    return counts;
}

} // namespace qx::transport
