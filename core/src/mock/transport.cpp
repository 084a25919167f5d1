/*
 * Plays the phone's end of a USB connection in memory. A write takes in a command and, for the
 * codes has_data_out names, the data phase that follows, then passes both to State::command; reads
 * hand out the outbox one message at a time, in pieces. Pending data, outbox and read offset live
 * in the State behind the phone's lock, and a connection number tells a stale transport from the
 * current one. Cancel and reset drop whatever is half done. Events take their own way, through
 * MockEvents.
 */
#include "mock/transport.hpp"

#include <algorithm>
#include <thread>

#include "ptp/codes.hpp"
#include "ptp/container.hpp"

namespace qx::mock {

namespace op = ptp::codes::op;

namespace {

constexpr size_t HEADER = ptp::container::HEADER_SIZE;

// A configured size of 0 counts as 1, because write and read take remainders by this value.
uint64_t packet_size(const State& s) { return std::max<uint64_t>(s.config.max_packet_size, 1); }

// The time-out of the class requests, as over USB.
constexpr transport::Duration CLASS_REQUEST_TIMEOUT{5000};

// A request the silent phone leaves unanswered: the host waits its time-out.
error::Error unanswered(State& s, transport::Duration timeout) {
    // Nobody really sleeps here: the wait is only added up, and the time-out error comes back at
    // once.
    s.silent_waited += timeout;
    return error::Error::timeout();
}

// Counts bytes that are about to pass towards the phone's falling silent;
// false when the phone falls silent first.
bool passes(State& s, uint64_t bytes) {
    if (!s.silent_after) return true;
    // The comparison is strict: with 512 left, 511 bytes pass and leave 1, while 512 bytes silence
    // the phone and none of them arrive.
    if (*s.silent_after > bytes) {
        *s.silent_after -= bytes;
        return true;
    }
    s.silent_after.reset();
    s.silent = true;
    return false;
}

} // namespace

// write holds these commands back until their data is in and runs other codes at once. If a code
// with data were left out, its data phase would be decoded as a new command.
bool has_data_out(uint16_t code) {
    return code == op::SEND_OBJECT_INFO || code == op::SEND_OBJECT || code == op::SET_DEVICE_PROP_VALUE ||
           code == op::SET_OBJECT_PROP_VALUE;
}

MockTransport::MockTransport(MockPhone phone, uint64_t connection)
    : phone_(std::move(phone)), connection_(connection),
      sleeper_([](std::chrono::duration<double> d) { std::this_thread::sleep_for(d); }) {}

size_t MockTransport::max_packet_size() const {
    auto state = phone_.lock();
    return static_cast<size_t>(std::min<uint64_t>(packet_size(*state), SIZE_MAX));
}

// Without a pending Inbound the bytes are a command, otherwise a piece of its data phase. Success
// means the bytes were taken, not that the operation worked: even an oversized phase returns
// success here.
Status MockTransport::write(std::span<const uint8_t> bytes, transport::Duration timeout) {
    auto state = phone_.lock();
    if (!state->connected(connection_)) return fail(error::Error::disconnected());
    if (state->silent || !passes(*state, bytes.size())) return fail(unanswered(*state, timeout));

    if (!state->inbound) {
        if (bytes.empty()) return {}; // the zero-length packet after a whole-packet phase
        auto container = QX_TRY(ptp::container::Params::decode(bytes));
        if (container.type != ptp::container::Type::Command)
            return fail(error::Error::protocol("mock expected a command"));
        if (has_data_out(container.code)) {
            Inbound in;
            in.code = container.code;
            in.transaction_id = container.transaction_id;
            in.params = std::move(container.params);
            state->inbound = std::move(in);
            return {};
        }
        // No payload at all, as opposed to the empty one that a data phase with only a header
        // gives.
        state->command(container.code, container.transaction_id, container.params, std::nullopt);
        return {};
    }

    Inbound& in = *state->inbound;
    const uint64_t packet = packet_size(*state);
    // Marks whether more may follow when the length is unknown: with 512-byte packets, 1024 bytes
    // leave the phase open, while 1000 or 0 bytes end it.
    const bool full_packet = !bytes.empty() && bytes.size() % packet == 0;

    // Keep the bytes while the phase stays within what the phone holds; past that,
    // count them and let them go.
    in.received += bytes.size();
    // The most data-phase bytes kept for one command: a whole held file and its header.
    const uint64_t limit = state->held_limit > UINT64_MAX - HEADER ? UINT64_MAX : state->held_limit + HEADER;
    if (!in.overflow && in.received > limit) {
        in.overflow = true;
        // The min stops resize from padding a header that has only partly arrived; the branch
        // below fills it from later writes.
        in.data.resize(std::min<size_t>(in.data.size(), HEADER));
        in.data.shrink_to_fit();
    }
    if (!in.overflow) {
        in.data.insert(in.data.end(), bytes.begin(), bytes.end());
    } else if (in.data.size() < HEADER) {
        const size_t take = std::min(HEADER - in.data.size(), bytes.size());
        in.data.insert(in.data.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
    }

    // The header may be spread over several writes, so it is parsed once, when enough bytes are
    // held.
    if (in.header == Inbound::Header::Unread) {
        if (in.data.size() >= HEADER) {
            auto header = QX_TRY(ptp::container::Header::parse(std::span(in.data).first(HEADER)));
            if (header.length) {
                in.header = Inbound::Header::Known;
                in.length = *header.length;
            } else {
                in.header = Inbound::Header::Unknown;
            }
        } else if (full_packet) {
            return {};
        } else {
            // Dropping the phase first lets the next write be read as a command again.
            state->inbound.reset();
            return fail(error::Error::protocol("data phase without header"));
        }
    }

    if (in.header == Inbound::Header::Known) {
        // The received count includes the header and bytes let go, so an oversized phase still
        // ends on time: for a length of 1012, writes of 512 and 500 finish it.
        if (in.received < in.length) return {};
    } else if (full_packet) {
        return {};
    }

    // Moved out first, because the reset leaves the reference in dangling.
    Inbound done = std::move(*state->inbound);
    state->inbound.reset();
    if (done.overflow) {
        state->refuse_oversized(done.code, done.transaction_id, done.params);
        return {};
    }
    size_t end = done.data.size();
    // Bytes beyond the stated length are cut off: 1024 received for a length of 1012 end at 1012.
    if (done.header == Inbound::Header::Known) end = std::min<size_t>(end, done.length);
    ByteString payload(done.data.begin() + HEADER, done.data.begin() + static_cast<ptrdiff_t>(end));
    // Frees the first copy, so that a large file isn't held twice while the command runs.
    done.data = {};
    state->command(done.code, done.transaction_id, done.params, std::move(payload));
    return {};
}

// One call returns bytes of one message at most, and read_offset remembers how far the front
// message has been read.
Result<size_t> MockTransport::read(std::span<uint8_t> into, transport::Duration timeout) {
    size_t count = 0;
    std::optional<uint64_t> speed;
    {
        auto state = phone_.lock();
        if (!state->connected(connection_)) return fail(error::Error::disconnected());
        if (state->silent) return fail(unanswered(*state, timeout));
        const uint64_t n = into.size();
        if (n == 0 || n % packet_size(*state) != 0)
            return fail(error::Error::usb("read length isn't a packet multiple"));
        if (state->outbox.empty()) return fail(error::Error::timeout());
        // Only the start of a message can be late, and it stays queued: with late_answers at 2,
        // two reads time out and the third gets it.
        if (state->late_answers > 0 && state->read_offset == 0) {
            --state->late_answers;
            return fail(error::Error::timeout());
        }
        const Msg& front = state->outbox.front();
        const uint64_t total = front.total();
        const uint64_t offset = state->read_offset;
        // Reached after a read that ended exactly at the message's end, or for an empty message;
        // the 0 bytes stand for the zero-length packet.
        if (offset >= total) {
            state->outbox.pop_front();
            state->read_offset = 0;
            return size_t{0};
        }
        const uint64_t left = total - offset;
        if (!passes(*state, std::min(left, n))) return fail(unanswered(*state, timeout));
        if (left > n) {
            count = front.copy(offset, into);
            state->read_offset = offset + n;
        } else if (left == n) {
            // An exact fit leaves the message queued, so 1024 bytes read by 512 come as 512, 512,
            // 0, whereas 1000 come as 512, 488.
            count = front.copy(offset, into);
            state->read_offset = total;
        } else {
            count = front.copy(offset, into.first(static_cast<size_t>(left)));
            state->outbox.pop_front();
            state->read_offset = 0;
        }
        speed = state->config.speed;
    }
    // Sleeps after the lock is released, so other callers aren't held up; 1000 bytes at a speed of
    // 500 take two seconds.
    if (speed && *speed != 0 && count > 0)
        sleeper_(std::chrono::duration<double>(static_cast<double>(count) / static_cast<double>(*speed)));
    return count;
}

Status MockTransport::cancel_transaction(uint32_t) {
    auto state = phone_.lock();
    if (!state->connected(connection_)) return fail(error::Error::disconnected());
    if (state->silent) return fail(unanswered(*state, CLASS_REQUEST_TIMEOUT));
    state->outbox.clear();
    state->read_offset = 0;
    // Must be worked out before the reset below clears the pending command.
    const bool sending = state->inbound && state->inbound->code == op::SEND_OBJECT;
    state->inbound.reset();
    if (sending) state->drop_reservation();
    return {};
}

Result<uint16_t> MockTransport::device_status() {
    auto state = phone_.lock();
    if (!state->connected(connection_)) return fail(error::Error::disconnected());
    if (state->silent) return fail(unanswered(*state, CLASS_REQUEST_TIMEOUT));
    return ptp::codes::rc::OK;
}

// Doesn't look at silent, so a phone that stopped answering can still be reset.
Status MockTransport::reset_device() {
    auto state = phone_.lock();
    // The phone's own reset still goes through while it is unplugged, but a
    // transport of an earlier connection never reaches the current one.
    if (state->connection != connection_) return fail(error::Error::disconnected());
    state->session_open = false;
    state->session_id = 0;
    state->outbox.clear();
    state->read_offset = 0;
    state->inbound.reset();
    if (state->renumbers_on_reset) state->renumber();
    return {};
}

Status MockTransport::clear_halts() { return {}; }

// The flag lives in the shared State, so a second call gets null, even from another transport of
// that phone.
std::unique_ptr<transport::EventSource> MockTransport::take_event_source() {
    auto state = phone_.lock();
    if (state->events_taken || state->connection != connection_) return nullptr;
    state->events_taken = true;
    return std::make_unique<MockEvents>(phone_, connection_);
}

// The probe captures its own copies and so doesn't depend on this transport staying alive.
transport::GoneProbe MockTransport::gone_probe() const {
    return [phone = phone_, number = connection_] { return !phone.lock()->connected(number); };
}

// An empty optional means the time passed without an event; a lost connection is an error.
Result<std::optional<std::vector<uint8_t>>> MockEvents::next_event(transport::Duration timeout) {
    const auto& shared = phone_.shared();
    std::unique_lock lock(shared->mutex);
    // A wait longer than a day is as good as a day, and keeps the deadline in range.
    const auto wait = std::clamp(timeout, transport::Duration::zero(), transport::Duration(std::chrono::hours(24)));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    State& state = shared->state;
    // The mutex is released while waiting, and the predicate guards against spurious wake-ups.
    shared->changed.wait_until(lock, deadline, [&] { return !state.events.empty() || !state.connected(connection_); });
    // Checked before the queue, so events still queued aren't delivered once the connection is
    // gone.
    if (!state.connected(connection_)) return fail(error::Error::disconnected());
    if (state.events.empty()) return std::optional<std::vector<uint8_t>>{};
    auto bytes = std::move(state.events.front());
    state.events.pop_front();
    return std::optional<std::vector<uint8_t>>(std::move(bytes));
}

} // namespace qx::mock
