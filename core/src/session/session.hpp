// One PTP/MTP session with a phone over a byte transport: transaction numbering,
// command containers, data phases in chunks, responses (with zero-length packets,
// stray containers and stale answers coped with), recovery of the link after a
// failure, and the call forms with their busy and time-out retries.
//
// A session is used by one thread at a time (the phone's session lock).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "session/data.hpp"
#include "transport/transport.hpp"

namespace qx::session {

using Duration = std::chrono::milliseconds;

// Where the session's fixed waits go (busy steps, status polls).
using Sleeper = std::function<void(Duration)>;

struct Options {
    Duration command_timeout{20'000}; // writing a command and waiting for an answer
    Duration data_timeout{30'000};    // each chunk of a data phase
    // How long a phone that answers its status may take to begin the answer
    // to a listing of a folder (gathering a huge folder takes a while).
    Duration listing_timeout{300'000};
    uint64_t chunk_size = 1'048'576; // bytes per bulk transfer of a data phase
    bool unknown_length = false;     // send data-out phases with the length 0xFFFFFFFF
    // Bulk transfers a data-out phase keeps queued, at most what the transport
    // allows: the next chunk is on the endpoint while the one before it goes out.
    size_t data_out_queue = 4;
    // Waits between retries and polls; empty: the calling thread sleeps.
    Sleeper sleep;
};

struct Response {
    uint16_t code = 0;
    std::vector<uint32_t> params; // at most five

    bool operator==(const Response&) const = default;
};

// The parameters of a command: at most five u32 values, held inline.
class ParamList {
  public:
    ParamList() = default;
    ParamList(std::initializer_list<uint32_t> values) : ParamList(std::span(values.begin(), values.size())) {}
    ParamList(std::span<const uint32_t> values) : count_(values.size()) {
        std::copy_n(values.begin(), std::min(values.size(), values_.size()), values_.begin());
    }
    ParamList(const std::vector<uint32_t>& values) : ParamList(std::span<const uint32_t>(values)) {}

    // The number given, which may exceed what is kept (a command refuses that).
    size_t size() const { return count_; }
    std::span<const uint32_t> values() const { return {values_.data(), std::min(count_, values_.size())}; }

  private:
    std::array<uint32_t, 5> values_{};
    size_t count_ = 0;
};

// A bound on what a call keeps of a data-in phase: the phone states counts and
// lengths, but what it states never sizes what the host keeps.
struct InCap {
    size_t bytes = 0;      // the most bytes kept
    bool truncate = false; // past them: drop the excess, else fail with Protocol
};

// Keeps the pieces of a data phase up to a cap. Past it, it either fails the
// phase with Protocol (an answer larger than any sane one) or, when `truncate`
// is set, drops the excess.
class BoundedSink final : public DataSink {
  public:
    BoundedSink(std::vector<uint8_t>& out, size_t cap, bool truncate = false)
        : out_(out), cap_(cap), truncate_(truncate) {}
    Status data(std::span<const uint8_t> bytes) override;

  private:
    std::vector<uint8_t>& out_;
    size_t cap_;
    bool truncate_;
};

// The error a response code other than OK means for an operation.
error::Error response_error(uint16_t op, uint16_t code);

class Session {
  public:
    // Builds the session over the transport and opens the PTP session. On failure
    // the transport is released with the half-built session.
    static Result<std::unique_ptr<Session>> open(std::unique_ptr<transport::Transport> transport, Options options);

    // Sends CloseSession when the session is open (its result is ignored), then
    // releases the transport.
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the PTP session, with the retries for a session already open, a busy
    // phone and a phone that does not answer.
    Status open_session();

    // One complete transaction. `source` supplies a data-out phase; `sink`
    // receives a data-in phase (discarded without one). Any response code is
    // returned as it is.
    Result<Response> transaction(uint16_t op, ParamList params, DataSource* source, DataSink* sink);

    // No data phase; busy and time-out retries; a code other than OK is an error.
    Result<Response> call(uint16_t op, ParamList params = {});
    // As call, with the data-in phase collected into a byte vector; with a cap,
    // through a BoundedSink.
    Result<std::pair<std::vector<uint8_t>, Response>> call_in(uint16_t op, ParamList params = {},
                                                              std::optional<InCap> cap = std::nullopt);
    // As call, with a data-out phase carrying `bytes`.
    Result<Response> call_out(uint16_t op, ParamList params, std::span<const uint8_t> bytes);
    // One transaction with a data-out phase from the caller's source; no retries.
    Result<Response> call_from(uint16_t op, ParamList params, DataSource& source);
    // One transaction with a data-in phase into the caller's sink; no retries.
    Result<Response> call_into(uint16_t op, ParamList params, DataSink& sink);

    // The transport, for taking its event source once right after opening.
    transport::Transport& transport() { return *transport_; }

    bool is_open() const { return open_; }
    // Whether the next command first brings the session back in step.
    bool out_of_step() const { return out_of_step_; }
    // Brings a session that may be out of step back in step now (no request
    // when it is in step), as the next command would first.
    Status bring_in_step();
    // Counts the sessions opened on this link. A phone reset and opened again
    // may name its objects by other handles than before: a handle learnt
    // under an earlier number names nothing sure.
    uint64_t session_number() const { return sessions_opened_; }
    // After a reset that opened a new session, commands that name objects are
    // refused (nothing is sent) until the owner, having dropped every handle
    // it learnt before, says so here.
    bool renumbered() const { return renumbered_; }
    void set_renumbered(bool renumbered) { renumbered_ = renumbered; }
    // Closing the phone clears the flag after sending CloseSession itself.
    void mark_closed() { open_ = false; }

    const Options& options() const { return options_; }
    // The id the next transaction takes: ids count the transactions since the
    // session was opened (measurements read it).
    uint32_t next_transaction_id() const { return next_tid_; }
    size_t packet_size() const { return packet_; }
    size_t chunk() const { return chunk_; }

  private:
    Session(std::unique_ptr<transport::Transport> transport, Options options);

    struct Start {
        size_t have;     // bytes in hand at the start of buf_
        bool full_chunk; // they came from one read that filled a whole chunk
    };

    uint32_t take_transaction_id(uint16_t op);
    Result<Response> run(uint16_t op, uint32_t tid, ParamList params, DataSource* source, DataSink* sink);
    Status send_data(uint16_t op, uint32_t tid, DataSource& source);
    Result<Response> response_phase(uint16_t op, uint32_t tid, DataSink& sink);
    Result<Start> next_container_start(uint16_t op);
    Status data_in(std::optional<uint32_t> length, Start start, DataSink& sink);
    Status data_in_phase(std::optional<uint32_t> length, Start start, DataSink& sink);
    Result<size_t> read_logged(std::span<uint8_t> into, Duration timeout);
    void keep_pending(size_t from, size_t to);
    void keep_pending(std::span<const uint8_t> bytes);
    // Slot `i` of the ring a data phase queues its transfers from: slot 0 is the
    // start of buf_, the others are made on first use. Each holds one chunk.
    std::span<uint8_t> ring_slot(size_t i);
    error::Error recover(uint32_t tid, error::Error err);
    // Reads and drops what the phone still sends, at most DRAIN_READS chunks;
    // answers whether it fell quiet.
    bool drain();
    // Reads and drops what the phone still sends, until it falls quiet or
    // `bound` has passed; answers whether it fell quiet.
    bool drain_until_quiet(Duration bound);
    // Brings a session that may be out of step back in step before the next
    // command: waits for the phone to say it is ready, drains what is left of
    // an aborted phase, and asks one small question; an answer out of step
    // (or none) resets the phone and opens a new session.
    Status resync();
    Status reopen_after_reset();
    void wait(Duration d);

    template <typename Run> Result<Response> with_retries(uint16_t op, Run&& run);

    std::unique_ptr<transport::Transport> transport_;
    Options options_;
    size_t packet_;
    size_t chunk_;
    // One chunk plus one packet: reads, the data-out buffer, and a container start
    // completed from pending bytes all live here.
    std::vector<uint8_t> buf_;
    std::vector<uint8_t> pending_;
    std::vector<std::vector<uint8_t>> ring_;
    uint32_t next_tid_ = 0;
    // The last transaction waited past a command's time-out for a listing of
    // a phone that said it was still there.
    bool waited_on_ = false;
    // A transaction failed in a way that may leave the phone out of step with
    // the host (a data phase cut short, a phone that didn't say it was ready,
    // bytes that made no container): checked before the next command.
    bool out_of_step_ = false;
    // A data phase is under way: a failure now cuts it short.
    bool in_data_phase_ = false;
    // The first OpenSession of an opening waits less for its answer.
    bool first_open_ = false;
    // Bytes of the data-out phase under way not handed to the transport yet:
    // while there are any, the phone can't have ended the transaction.
    uint64_t unsent_ = 0;
    // The transaction id of the last response accepted.
    uint32_t answered_tid_ = 0;
    // The error of a data phase that was nevertheless completed (the rest of
    // the bytes sent as zeros, or read and dropped) so that the phone stays
    // in step: the transaction fails with it after its response.
    std::optional<error::Error> deferred_;
    static constexpr uint32_t SESSION_ID = 1;
    bool open_ = false;
    uint64_t sessions_opened_ = 0;
    bool renumbered_ = false;
};

// What a command naming objects answers when it met a reset that opened a new
// session on its way (nothing was sent); a caller that found its objects by
// their paths may find them again and ask once more.
inline constexpr const char* RESET_WORDS =
    "The phone was reset and may now number its files differently, so nothing was done. Try again.";
error::Error reset_refusal();
bool is_reset_refusal(const error::Error& e);

// Runs `once`, and once more where the first try met a reset (its objects,
// found by their paths, are found again by the second).
template <typename Try> auto again_after_reset(Try&& once) {
    auto r = once();
    if (!r && is_reset_refusal(r.error())) r = once();
    return r;
}

} // namespace qx::session
