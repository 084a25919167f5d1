// A scripted phone link for tests: a transport that replays what the phone sends
// (reads, zero-length packets, time-outs, stalls, a disconnection) and records
// every call the host makes on it (writes with their bytes, reads with their size
// and time-out, the class requests), so byte-level behaviour and recovery
// sequences can be asserted exactly.
//
//   auto script = std::make_shared<qx::testing::Script>(512);
//   script->reply(qx::testing::response(0x2001, 0));          // OpenSession OK
//   auto session = qx::session::Session::open(script->transport(), options);
//   EXPECT_EQ(script->trace(), (std::vector<std::string>{"write 16 20000ms", "read 1048576 5000ms"}));
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "transport/transport.hpp"

namespace qx::testing {

using Bytes = std::vector<uint8_t>;

// ---- containers as the phone and the host put them on the wire ----

// A container with the given length field (12 + payload when not given) and payload.
Bytes container(uint16_t type, uint16_t code, uint32_t tid, const Bytes& payload = {},
                std::optional<uint32_t> length_field = std::nullopt);
Bytes command(uint16_t code, uint32_t tid, const std::vector<uint32_t>& params = {});
Bytes response(uint16_t code, uint32_t tid, const std::vector<uint32_t>& params = {});
Bytes event(uint16_t code, const std::vector<uint32_t>& params = {}, uint32_t tid = 0xFFFFFFFF);
// A data container whose length states exactly the payload.
Bytes data(uint16_t code, uint32_t tid, const Bytes& payload);
// The 12-byte header of a data container with the given length field.
Bytes data_header(uint16_t code, uint32_t tid, uint32_t length_field);
Bytes concat(std::initializer_list<Bytes> parts);
// `n` bytes counting up from `first` (mod 256).
Bytes pattern(size_t n, uint8_t first = 0);
// Little-endian u32 words as bytes.
Bytes u32s(const std::vector<uint32_t>& values);

// ---- the record of what the host did ----

struct Call {
    enum class Kind {
        Write,
        Read,
        Cancel,
        DeviceStatus,
        ResetDevice,
        ResetPort,
        ClearHalts,
        TakeEventSource,
        CancelQueued
    };
    Kind kind = Kind::Write;
    Bytes bytes;                    // Write: what was sent
    size_t max_len = 0;             // Read: the most bytes asked for; CancelQueued: how many
    transport::Duration timeout{0}; // Write, Read
    uint32_t transaction_id = 0;    // Cancel

    // "write 16 20000ms", "read 1048576 5000ms", "cancel 5", "device_status",
    // "reset_device", "reset_port", "clear_halts", "take_event_source",
    // "cancel_queued 2".
    std::string text() const;
};

// The phone side of the link and the record of the host side, shared by the test
// and the transport (which the session owns). Thread-safe.
class Script : public std::enable_shared_from_this<Script> {
  public:
    explicit Script(size_t max_packet_size = 512);

    // A transport playing this script. Several may be made; they share the script.
    std::unique_ptr<transport::Transport> transport();

    // ---- what the phone sends on the bulk IN pipe, one entry per transfer ----
    // With nothing left to replay, a read fails with Timeout.

    // One transfer carrying `bytes`. A read that asks for less gets the first part
    // and the rest stays as the next transfer's start (a transfer ends only with a
    // short or zero-length packet).
    Script& reply(Bytes bytes);
    // Several transfers, in order.
    Script& replies(std::initializer_list<Bytes> transfers);
    // A zero-length packet.
    Script& reply_empty(int count = 1);
    // A read failing with this error.
    Script& reply_error(error::Error e, int count = 1);
    Script& reply_timeout(int count = 1) { return reply_error(error::Error::timeout(), count); }
    Script& reply_stall();
    // The phone is unplugged when the host reaches this read: it and every later
    // call fail with Disconnected.
    Script& unplug_at_read();

    // ---- outcomes of the host's requests; unscripted ones succeed ----

    // The outcomes of the next writes, in order.
    Script& write_result(Status s, int count = 1);
    Script& write_ok(int count = 1) { return write_result({}, count); }
    Script& cancel_result(Status s);
    // Answers to Get Device Status; unscripted: 0x2001.
    Script& device_status(Result<uint16_t> r, int count = 1);
    Script& clear_halts_result(Status s);
    Script& reset_result(Status s);
    // Lets transports of this script reset the phone's USB port, as a link on
    // a bus that allows it; by default they can't.
    Script& with_port_reset(bool possible);

    // Unplugs the phone now.
    void unplug();
    bool unplugged() const;

    // ---- the event pipe ----

    // Whether take_event_source gives a source (the first time). Default: yes.
    Script& with_event_source(bool present);
    // Queues an event container for the event source.
    Script& event_container(Bytes bytes);

    // ---- transfers queued ahead ----

    // Lets transports of this script queue up to `depth` transfers (default 1:
    // no queue of their own). A queued read takes its transfer from the script
    // at once, as a phone that answers at once fills it; it is recorded as a
    // read when it is reaped. A queued write is sent, from its buffer as it is
    // then, when it is reaped. Cancelled queued transfers are recorded as
    // "cancel_queued N" and what cancelled reads took is lost.
    Script& queue_ahead(size_t depth);
    size_t queue_depth() const;
    // The most transfers queued at once so far.
    size_t most_queued() const;

    // ---- the record ----

    std::vector<Call> calls() const;
    std::vector<std::string> trace() const; // Call::text of every call
    std::vector<Bytes> writes() const;      // the bytes of every write
    void clear_record();
    // Scripted transfers not read yet.
    size_t replies_left() const;

    size_t max_packet_size() const { return max_packet_size_; }

  private:
    friend class ScriptedTransport;
    friend class ScriptedEvents;

    struct Reply {
        enum class Kind { Bytes, Error, Unplug } kind = Kind::Bytes;
        Bytes bytes;
        size_t offset = 0;
        std::optional<error::Error> error;
    };

    template <typename T> static T take(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T v = std::move(queue.front());
        queue.pop_front();
        return v;
    }

    Status do_write(std::span<const uint8_t> bytes, transport::Duration timeout);
    Result<size_t> do_read(std::span<uint8_t> into, transport::Duration timeout);
    // The read without its record, and the record alone.
    Result<size_t> take_read(std::span<uint8_t> into);
    void record_read(size_t max_len, transport::Duration timeout);
    void record_queued(size_t queued);
    void record_cancel_queued(size_t count);
    Status do_cancel(uint32_t tid);
    Result<uint16_t> do_device_status();
    Status do_reset();
    Status do_reset_port();
    Status do_clear_halts();
    bool do_take_events();
    Result<std::optional<Bytes>> do_next_event(transport::Duration timeout);

    const size_t max_packet_size_;
    mutable std::mutex mutex_;
    std::condition_variable events_cv_;
    std::deque<Reply> replies_;
    std::deque<Status> write_results_;
    std::deque<Status> cancel_results_;
    std::deque<Result<uint16_t>> status_results_;
    std::deque<Status> clear_halts_results_;
    std::deque<Status> reset_results_;
    std::deque<Bytes> events_;
    bool port_reset_ = false;
    bool event_source_present_ = true;
    bool event_source_taken_ = false;
    bool unplugged_ = false;
    size_t queue_depth_ = 1;
    size_t most_queued_ = 0;
    std::vector<Call> calls_;
};

} // namespace qx::testing
