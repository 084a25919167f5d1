/*
 * Builds protocol containers byte by byte and plays the phone's side of a USB link from a script,
 * without hardware. A Script holds the replies to be read, the results other calls should give and
 * a record of the calls made. The transport made by transport() and its event source are thin
 * fronts that share one Script, so a test can still drive and inspect it while they are in use.
 * Results and events are queued before the call that consumes them; Script guards its state with
 * one mutex, so the event source may wait on another thread.
 */
#include "support/scripted_transport.hpp"

#include <algorithm>
#include <cstring>

namespace qx::testing {

using error::Error;

namespace {

// Low byte first, whatever the host's byte order: 0x2001 is stored as 01 20.
void put_u16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

// The header is 12 bytes: length (4), type (2), code (2), transaction id (4), all little-endian.
// The length counts the header too, so a payload of 8 bytes gives 20. A given length_field
// replaces that sum without changing the bytes that follow, which lets a test declare a length
// that differs from what is sent.
Bytes container(uint16_t type, uint16_t code, uint32_t tid, const Bytes& payload,
                std::optional<uint32_t> length_field) {
    Bytes b;
    b.reserve(12 + payload.size());
    put_u32(b, length_field.value_or(static_cast<uint32_t>(12 + payload.size())));
    put_u16(b, type);
    put_u16(b, code);
    put_u32(b, tid);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes u32s(const std::vector<uint32_t>& values) {
    Bytes b;
    for (uint32_t v : values) put_u32(b, v);
    return b;
}

Bytes command(uint16_t code, uint32_t tid, const std::vector<uint32_t>& params) {
    return container(1, code, tid, u32s(params));
}
Bytes response(uint16_t code, uint32_t tid, const std::vector<uint32_t>& params) {
    return container(3, code, tid, u32s(params));
}
Bytes event(uint16_t code, const std::vector<uint32_t>& params, uint32_t tid) {
    return container(4, code, tid, u32s(params));
}
Bytes data(uint16_t code, uint32_t tid, const Bytes& payload) { return container(2, code, tid, payload); }
// Makes the 12 header bytes alone, with the caller's length in them; the payload is then scripted
// as transfers of its own.
Bytes data_header(uint16_t code, uint32_t tid, uint32_t length_field) {
    return container(2, code, tid, {}, length_field);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Bytes count up from first and wrap after 255: pattern(3, 254) gives 254, 255, 0.
Bytes pattern(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// One line for each recorded call, which trace() collects for comparison. A write shows its size
// and not its content, so tests that care about the bytes use writes().
std::string Call::text() const {
    switch (kind) {
    case Kind::Write: return "write " + std::to_string(bytes.size()) + " " + std::to_string(timeout.count()) + "ms";
    case Kind::Read: return "read " + std::to_string(max_len) + " " + std::to_string(timeout.count()) + "ms";
    case Kind::Cancel: return "cancel " + std::to_string(transaction_id);
    case Kind::DeviceStatus: return "device_status";
    case Kind::ResetDevice: return "reset_device";
    case Kind::ResetPort: return "reset_port";
    case Kind::ClearHalts: return "clear_halts";
    case Kind::TakeEventSource: return "take_event_source";
    // For this kind max_len holds the number of transfers dropped, not a buffer size;
    // record_cancel_queued() stores it there.
    case Kind::CancelQueued: return "cancel_queued " + std::to_string(max_len);
    }
    return "?";
}

// ---- the transport and event source over a script ----

class ScriptedEvents final : public transport::EventSource {
  public:
    explicit ScriptedEvents(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    Result<std::optional<std::vector<uint8_t>>> next_event(transport::Duration timeout) override {
        return script_->do_next_event(timeout);
    }

  private:
    // Shared ownership keeps the script alive even if the event source outlives the transport that
    // handed it out.
    std::shared_ptr<Script> script_;
};

class ScriptedTransport final : public transport::Transport {
  public:
    explicit ScriptedTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    size_t max_packet_size() const override { return script_->max_packet_size(); }
    Status write(std::span<const uint8_t> bytes, transport::Duration timeout) override {
        return script_->do_write(bytes, timeout);
    }
    Result<size_t> read(std::span<uint8_t> into, transport::Duration timeout) override {
        return script_->do_read(into, timeout);
    }
    Status cancel_transaction(uint32_t tid) override { return script_->do_cancel(tid); }
    Result<uint16_t> device_status() override { return script_->do_device_status(); }
    Status reset_device() override { return script_->do_reset(); }
    Status reset_port() override { return script_->do_reset_port(); }
    Status clear_halts() override { return script_->do_clear_halts(); }
    std::unique_ptr<transport::EventSource> take_event_source() override {
        if (!script_->do_take_events()) return nullptr;
        return std::make_unique<ScriptedEvents>(script_);
    }

    size_t queue_depth() const override { return script_->queue_depth(); }

    Status queue_read(std::span<uint8_t> into) override {
        // At depth 1 or less the base class's own version is used, here and in the other queue
        // calls, and queued_ is left alone.
        if (script_->queue_depth() <= 1) return Transport::queue_read(into);
        // Checking the front entry is enough: since each push passes this test, the queue holds
        // one direction at a time.
        if (!queued_.empty() && queued_.front().out) return fail(Error::usb("reads and writes queued together"));
        if (queued_.size() >= script_->queue_depth()) return fail(Error::usb("too many queued transfers"));
        // The reply is taken now, not when reaped, so reads get the script's transfers in the
        // order they were queued. The buffer is filled at once and must be valid already; a
        // failure is kept in the entry and shows only in reap_read().
        queued_.push_back(Queued{false, into, {}, script_->take_read(into)});
        script_->record_queued(queued_.size());
        return {};
    }

    // Hands back the oldest read's stored result. The call enters the record here, with the
    // timeout given to the reap, so the trace lists queued reads in reaping order.
    Result<size_t> reap_read(transport::Duration timeout) override {
        if (script_->queue_depth() <= 1) return Transport::reap_read(timeout);
        if (queued_.empty() || queued_.front().out) return fail(Error::usb("no read is queued"));
        Queued q = std::move(queued_.front());
        queued_.pop_front();
        script_->record_read(q.in.size(), timeout);
        // One failed read drops those queued behind it. Replies they had already taken are not put
        // back into the script.
        if (!q.result) (void)cancel_queued();
        return q.result;
    }

    // Only the span is kept, so the caller's bytes must stay alive and unchanged until
    // reap_write() has passed them on.
    Status queue_write(std::span<const uint8_t> bytes) override {
        if (script_->queue_depth() <= 1) return Transport::queue_write(bytes);
        if (!queued_.empty() && !queued_.front().out) return fail(Error::usb("reads and writes queued together"));
        if (queued_.size() >= script_->queue_depth()) return fail(Error::usb("too many queued transfers"));
        queued_.push_back(Queued{true, {}, bytes, size_t{0}});
        script_->record_queued(queued_.size());
        return {};
    }

    Status reap_write(transport::Duration timeout) override {
        if (script_->queue_depth() <= 1) return Transport::reap_write(timeout);
        if (queued_.empty() || !queued_.front().out) return fail(Error::usb("no write is queued"));
        Queued q = std::move(queued_.front());
        queued_.pop_front();
        // The write reaches the script only now, so a queued write that gets cancelled never
        // appears as a write in the record.
        Status s = script_->do_write(q.out_bytes, timeout);
        if (!s) (void)cancel_queued();
        return s;
    }

    // Returns one count for each dropped transfer, oldest first: the bytes a read had already
    // received, or 0 for a failed read or a write. Two queued reads, the first with 512 bytes and
    // the second failed, give {512, 0}. An empty queue gives an empty list and leaves no record.
    std::vector<size_t> cancel_queued() override {
        if (script_->queue_depth() <= 1) return Transport::cancel_queued();
        std::vector<size_t> counts;
        for (const Queued& q : queued_) counts.push_back(!q.out && q.result ? *q.result : 0);
        if (!queued_.empty()) script_->record_cancel_queued(queued_.size());
        queued_.clear();
        return counts;
    }

  private:
    struct Queued {
        bool out = false;
        std::span<uint8_t> in;
        std::span<const uint8_t> out_bytes;
        // For a read, the outcome already taken from the script; for a write, a placeholder, as
        // its outcome comes from do_write() when reaped.
        Result<size_t> result;
    };

    std::shared_ptr<Script> script_;
    std::deque<Queued> queued_;
};

// ---- the script ----

Script::Script(size_t max_packet_size) : max_packet_size_(max_packet_size) {}

// The script must already be owned by a shared_ptr, or shared_from_this() throws.
std::unique_ptr<transport::Transport> Script::transport() {
    return std::make_unique<ScriptedTransport>(shared_from_this());
}

Script& Script::reply(Bytes bytes) {
    std::lock_guard lock(mutex_);
    Reply r;
    r.bytes = std::move(bytes);
    replies_.push_back(std::move(r));
    return *this;
}

// Takes no lock here, as reply() locks for each transfer.
Script& Script::replies(std::initializer_list<Bytes> transfers) {
    for (const Bytes& t : transfers) reply(t);
    return *this;
}

// Each one is a transfer of zero bytes: the read succeeds with 0, unlike an exhausted script,
// which times out.
Script& Script::reply_empty(int count) {
    for (int i = 0; i < count; ++i) reply({});
    return *this;
}

Script& Script::reply_error(Error e, int count) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
        Reply r;
        r.kind = Reply::Kind::Error;
        r.error = e;
        replies_.push_back(std::move(r));
    }
    return *this;
}

Script& Script::reply_stall() { return reply_error(Error::usb("the phone stalled the transfer")); }

// Places the unplugging among the replies: earlier ones are still served, and the read that
// reaches this one fails and leaves the phone unplugged for every later call.
Script& Script::unplug_at_read() {
    std::lock_guard lock(mutex_);
    Reply r;
    r.kind = Reply::Kind::Unplug;
    replies_.push_back(std::move(r));
    return *this;
}

Script& Script::write_result(Status s, int count) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) write_results_.push_back(s);
    return *this;
}

Script& Script::cancel_result(Status s) {
    std::lock_guard lock(mutex_);
    cancel_results_.push_back(std::move(s));
    return *this;
}

Script& Script::device_status(Result<uint16_t> r, int count) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) status_results_.push_back(r);
    return *this;
}

Script& Script::clear_halts_result(Status s) {
    std::lock_guard lock(mutex_);
    clear_halts_results_.push_back(std::move(s));
    return *this;
}

Script& Script::reset_result(Status s) {
    std::lock_guard lock(mutex_);
    reset_results_.push_back(std::move(s));
    return *this;
}

Script& Script::with_port_reset(bool possible) {
    std::lock_guard lock(mutex_);
    port_reset_ = possible;
    return *this;
}

// Takes effect at once, ahead of replies still queued. The waiting event source is woken so that
// it fails now and not at its timeout.
void Script::unplug() {
    {
        std::lock_guard lock(mutex_);
        unplugged_ = true;
    }
    events_cv_.notify_all();
}

bool Script::unplugged() const {
    std::lock_guard lock(mutex_);
    return unplugged_;
}

Script& Script::with_event_source(bool present) {
    std::lock_guard lock(mutex_);
    event_source_present_ = present;
    return *this;
}

Script& Script::event_container(Bytes bytes) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(bytes));
    }
    events_cv_.notify_all();
    return *this;
}

std::vector<Call> Script::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> Script::trace() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(calls_.size());
    for (const Call& c : calls_) out.push_back(c.text());
    return out;
}

std::vector<Bytes> Script::writes() const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (const Call& c : calls_) {
        if (c.kind == Call::Kind::Write) out.push_back(c.bytes);
    }
    return out;
}

// Forgets the calls only; queued replies, results and the most_queued() mark stay.
void Script::clear_record() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

size_t Script::replies_left() const {
    std::lock_guard lock(mutex_);
    return replies_.size();
}

// The call is recorded before the unplugged check, so attempts on an unplugged phone still show in
// the trace. The early return also leaves the scripted results unconsumed.
Status Script::do_write(std::span<const uint8_t> bytes, transport::Duration timeout) {
    std::lock_guard lock(mutex_);
    Call c;
    c.kind = Call::Kind::Write;
    c.bytes.assign(bytes.begin(), bytes.end());
    c.timeout = timeout;
    calls_.push_back(std::move(c));
    if (unplugged_) return fail(Error::disconnected());
    return take(write_results_, Status{});
}

Script& Script::queue_ahead(size_t depth) {
    std::lock_guard lock(mutex_);
    // A depth of 0 is raised to 1, which means no queueing.
    queue_depth_ = std::max<size_t>(1, depth);
    return *this;
}

size_t Script::queue_depth() const {
    std::lock_guard lock(mutex_);
    return queue_depth_;
}

size_t Script::most_queued() const {
    std::lock_guard lock(mutex_);
    return most_queued_;
}

void Script::record_read(size_t max_len, transport::Duration timeout) {
    std::lock_guard lock(mutex_);
    Call c;
    c.kind = Call::Kind::Read;
    c.max_len = max_len;
    c.timeout = timeout;
    calls_.push_back(std::move(c));
}

// Keeps the highest number of transfers queued at one time, for most_queued().
void Script::record_queued(size_t queued) {
    std::lock_guard lock(mutex_);
    most_queued_ = std::max(most_queued_, queued);
}

void Script::record_cancel_queued(size_t count) {
    std::lock_guard lock(mutex_);
    Call c;
    c.kind = Call::Kind::CancelQueued;
    c.max_len = count;
    calls_.push_back(std::move(c));
}

Result<size_t> Script::do_read(std::span<uint8_t> into, transport::Duration timeout) {
    record_read(into.size(), timeout);
    return take_read(into);
}

// Serves a read from the front reply without recording it, so that queue_read() can take data
// before the read is reaped. A reply larger than the buffer is spread over several reads: 1000
// bytes read 512 at a time give 512, then 488.
Result<size_t> Script::take_read(std::span<uint8_t> into) {
    std::lock_guard lock(mutex_);
    if (unplugged_) return fail(Error::disconnected());
    // Fails at once, without waiting out any timeout.
    if (replies_.empty()) return fail(Error::timeout());
    Reply& front = replies_.front();
    switch (front.kind) {
    case Reply::Kind::Unplug:
        replies_.pop_front();
        unplugged_ = true;
        events_cv_.notify_all();
        return fail(Error::disconnected());
    case Reply::Kind::Error: {
        // Moved out before the pop, which destroys the reply that front refers to.
        Error e = std::move(*front.error);
        replies_.pop_front();
        return fail(std::move(e));
    }
    case Reply::Kind::Bytes: break;
    }
    const size_t left = front.bytes.size() - front.offset;
    const size_t n = std::min(left, into.size());
    // An empty reply's data pointer may be null, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(into.data(), front.bytes.data() + front.offset, n);
    front.offset += n;
    // An empty reply is dropped by the read that returns its 0 bytes. A reply that fills the
    // buffer exactly is dropped too, so a zero-length transfer after it has to be scripted with
    // reply_empty().
    if (front.offset == front.bytes.size()) replies_.pop_front();
    return n;
}

Status Script::do_cancel(uint32_t tid) {
    std::lock_guard lock(mutex_);
    Call c;
    c.kind = Call::Kind::Cancel;
    c.transaction_id = tid;
    calls_.push_back(std::move(c));
    if (unplugged_) return fail(Error::disconnected());
    return take(cancel_results_, Status{});
}

Result<uint16_t> Script::do_device_status() {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{Call::Kind::DeviceStatus, {}, 0, {}, 0});
    if (unplugged_) return fail(Error::disconnected());
    return take(status_results_, Result<uint16_t>(0x2001));
}

Status Script::do_reset() {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{Call::Kind::ResetDevice, {}, 0, {}, 0});
    if (unplugged_) return fail(Error::disconnected());
    return take(reset_results_, Status{});
}

Status Script::do_reset_port() {
    std::lock_guard lock(mutex_);
    // Refused before it is recorded, unlike the other calls: a trace shows reset_port only if
    // with_port_reset() allowed it.
    if (!port_reset_) return fail(Error::unsupported("resetting the USB port"));
    calls_.push_back(Call{Call::Kind::ResetPort, {}, 0, {}, 0});
    if (unplugged_) return fail(Error::disconnected());
    return {};
}

Status Script::do_clear_halts() {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{Call::Kind::ClearHalts, {}, 0, {}, 0});
    if (unplugged_) return fail(Error::disconnected());
    return take(clear_halts_results_, Status{});
}

// Each request is recorded, but the source is given out once at most; later requests get false,
// which the transport turns into a null pointer.
bool Script::do_take_events() {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{Call::Kind::TakeEventSource, {}, 0, {}, 0});
    if (!event_source_present_ || event_source_taken_) return false;
    event_source_taken_ = true;
    return true;
}

Result<std::optional<Bytes>> Script::do_next_event(transport::Duration timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so an event queued earlier is returned without
    // delay, and again after each wake-up, so a spurious one doesn't end the wait.
    events_cv_.wait_for(lock, timeout, [&] { return unplugged_ || !events_.empty(); });
    // Unplugging wins over events still queued. A timeout, by contrast, is a success holding no
    // event.
    if (unplugged_) return fail(Error::disconnected());
    if (events_.empty()) return std::optional<Bytes>();
    Bytes e = std::move(events_.front());
    events_.pop_front();
    return std::optional<Bytes>(std::move(e));
}

} // namespace qx::testing
