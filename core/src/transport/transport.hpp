// The byte transport a session talks through, and the phone's event stream.
// The same session runs over real USB, over the simulated phone and over the
// scripted transport of the tests: each of them implements these two contracts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "error/error.hpp"

namespace qx::transport {

// Every wait of a transport is given in milliseconds.
using Duration = std::chrono::milliseconds;

// The phone's event stream (the interrupt pipe on USB). Owned by whoever took it
// from the transport; used on one thread, outside the session lock.
class EventSource {
  public:
    virtual ~EventSource() = default;

    // One raw event container as the phone sent it; nullopt when no event arrived
    // within the time-out; or an error (Disconnected when the phone is gone).
    // The caller parses the container.
    virtual Result<std::optional<std::vector<uint8_t>>> next_event(Duration timeout) = 0;
};

// Answers whether the link to the phone is known to be gone for good (unplugged,
// or replaced by a newer connection). Callable from any thread at any time, also
// while a transaction runs and after the transport itself was released; it never
// talks to the phone.
using GoneProbe = std::function<bool()>;

// A bulk byte pipe to one phone plus the still-image class requests. A session owns
// its transport exclusively and uses it from one thread at a time.
class Transport {
  public:
    virtual ~Transport() = default;

    // The bulk packet size in bytes, at least 1.
    virtual size_t max_packet_size() const = 0;

    // Sends all of `bytes` as one bulk transfer; an empty span sends a zero-length
    // packet.
    virtual Status write(std::span<const uint8_t> bytes, Duration timeout) = 0;

    // Receives one bulk transfer of at most `into.size()` bytes (the maximum length)
    // into `into` and answers the count received; 0 is a zero-length packet.
    virtual Result<size_t> read(std::span<uint8_t> into, Duration timeout) = 0;

    // Class request Cancel for the given transaction.
    virtual Status cancel_transaction(uint32_t transaction_id) = 0;

    // Class request Get Device Status: the status code (0x2001 when ready).
    virtual Result<uint16_t> device_status() = 0;

    // Class request Device Reset.
    virtual Status reset_device() = 0;

    // Clears the halt of the bulk IN endpoint, then of the bulk OUT endpoint; both
    // are attempted; the first failure is answered.
    virtual Status clear_halts() = 0;

    // Resets the phone's USB port, where the bus allows it: every transfer the
    // phone had in hand is dropped, and the link stays claimed.
    virtual Status reset_port() { return fail(error::Error::unsupported("resetting the USB port")); }

    // ---- transfers queued ahead ----
    // A data phase of known length keeps up to queue_depth() bulk transfers queued
    // on an endpoint, so that the bus stays busy while the host hands a finished
    // one on. Transfers of one direction complete in the order they were queued;
    // a queued buffer must stay valid and untouched until its transfer was reaped
    // (or cancel_queued returned). Reads and writes are never queued at the same
    // time, nor mixed with read and write.
    //
    // The default has a depth of 1 and does the transfer when it is reaped, so a
    // transport without queues of its own behaves as with read and write.

    // How many transfers may be queued at once; at least 1.
    virtual size_t queue_depth() const { return 1; }

    // Queues one IN transfer of at most `into.size()` bytes behind those queued.
    virtual Status queue_read(std::span<uint8_t> into);

    // Waits up to `timeout` for the oldest queued read and answers its count, as
    // read does. When it fails (time-out, stall, unplug), every other queued
    // transfer is cancelled and reaped before the error is answered.
    virtual Result<size_t> reap_read(Duration timeout);

    // Queues one OUT transfer of `bytes` (empty: a zero-length packet).
    virtual Status queue_write(std::span<const uint8_t> bytes);

    // Waits up to `timeout` for the oldest queued write, as write does; a failure
    // cancels and reaps every other queued transfer first.
    virtual Status reap_write(Duration timeout);

    // Cancels every queued transfer and waits until each has finished. Answers,
    // oldest first, the bytes each queued read received before it ended (0 for a
    // read that failed, and for writes).
    virtual std::vector<size_t> cancel_queued();

    // The phone's event source, the first time it is asked for; nullptr on later
    // calls and when the phone has no event endpoint.
    virtual std::unique_ptr<EventSource> take_event_source() = 0;

    // The probe of this link; an empty one when the transport cannot tell (the
    // phone then counts as gone only once an operation finds it so).
    virtual GoneProbe gone_probe() const { return {}; }

  private:
    // The one transfer the default queue holds until it is reaped.
    std::span<uint8_t> queued_in_;
    std::span<const uint8_t> queued_out_;
    bool has_queued_in_ = false;
    bool has_queued_out_ = false;
};

} // namespace qx::transport
