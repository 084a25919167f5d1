// Throughput of the session's data phases over an in-memory loopback phone, and
// the allocations made per chunk once a phase is running (expected: none).
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "ptp/codes.hpp"
#include "session/session.hpp"
#include "transport/transport.hpp"

namespace {

// Raised by the replaced operator new below, for the whole process and on all threads. Memory
// taken directly with malloc is not counted. Relaxed order is enough because the value is a plain
// tally that guards no other data.
std::atomic<uint64_t> g_allocations{0};

} // namespace

// Kept out of line: the compiler would otherwise see malloc and free meet across
// inlined calls and warn about a mismatch that is not there.
__attribute__((noinline)) void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, so a request for no
    // bytes asks for one.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// The array forms forward to the single-object forms, so each request is counted once.
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

namespace op = qx::ptp::codes::op;
using qx::transport::Duration;

// Stores the low byte first, as PTP containers over USB are laid out: 0x1009 becomes 09 10.
void store_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void store_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t load_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t load_u32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more
    // shifted by 24 would not fit.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A phone in memory: GetObject answers `object_size` bytes, SendObject takes a
// data phase; everything else is answered OK. Reads end at the end of a
// container, as a phone's transfers end with a short packet.
class Loopback final : public qx::transport::Transport {
  public:
    // The payload is a fixed 4 MiB that read goes round as often as needed, so a large object
    // costs no more memory. A 64 MiB object is served from it in 16 rounds.
    explicit Loopback(uint64_t object_size) : object_size_(object_size), payload_(4 << 20) {
        for (size_t i = 0; i < payload_.size(); ++i) payload_[i] = static_cast<uint8_t>(i * 7);
    }

    size_t max_packet_size() const override { return 512; }

    // Works in two states. While receiving_ is set, the bytes belong to a data phase and are only
    // counted; otherwise they are a command, which prepares what the next reads will return.
    qx::Status write(std::span<const uint8_t> bytes, Duration) override {
        if (receiving_) {
            // The container's length is taken from the first piece alone. It includes the 12
            // header bytes, and so does received_, which makes the two comparable.
            if (!header_seen_ && bytes.size() >= 12) {
                header_seen_ = true;
                expected_ = load_u32(bytes.data());
            }
            received_ += bytes.size();
            // The response becomes ready only when the whole container has arrived, and the phone
            // is then back to waiting for a command.
            if (header_seen_ && received_ >= expected_) {
                receiving_ = false;
                respond(tid_);
            }
            return {};
        }
        if (bytes.size() < 12) return {}; // a zero-length packet
        // The code sits at offset 6 and the transaction id at 8, behind a 4-byte length and a
        // 2-byte type. The id is kept because the response to a SendObject is built later, after
        // its data.
        const uint16_t code = load_u16(bytes.data() + 6);
        tid_ = load_u32(bytes.data() + 8);
        if (code == op::GET_OBJECT) {
            // The length field has 32 bits; 64 MiB plus the header, 67108876, fits. The count in
            // data_left_ is kept in 64 bits.
            store_u32(data_head_, static_cast<uint32_t>(12 + object_size_));
            store_u16(data_head_ + 4, 2);
            store_u16(data_head_ + 6, code);
            store_u32(data_head_ + 8, tid_);
            data_left_ = 12 + object_size_;
            data_pos_ = 0;
            // Made ready right away, but read does not hand it out until data_left_ has fallen to
            // 0, so the data still comes before the response.
            respond(tid_);
        } else if (code == op::SEND_OBJECT) {
            receiving_ = true;
            header_seen_ = false;
            received_ = 0;
        } else {
            respond(tid_);
        }
        return {};
    }

    // Serves the rest of the data container first, then the pending response once, and otherwise
    // fails with a timeout at once, without waiting.
    qx::Result<size_t> read(std::span<uint8_t> into, Duration) override {
        if (data_left_ > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(data_left_, into.size()));
            size_t done = 0;
            while (done < n) {
                // The first 12 bytes come from the header. A small buffer may end inside it, and
                // data_pos_ lets the next read go on from there; a larger one continues with
                // payload in the same read.
                if (data_pos_ < 12) {
                    const size_t k = std::min<size_t>(12 - data_pos_, n - done);
                    std::memcpy(into.data() + done, data_head_ + data_pos_, k);
                    done += k;
                    data_pos_ += k;
                    continue;
                }
                // Positions behind the header wrap round the payload: at data_pos_ 4194316 the
                // offset is 4194304 % 4194304, so copying starts at its beginning again. The next
                // line stops each copy at the payload's end.
                const size_t at = static_cast<size_t>((data_pos_ - 12) % payload_.size());
                const size_t k = std::min(payload_.size() - at, n - done);
                std::memcpy(into.data() + done, payload_.data() + at, k);
                done += k;
                data_pos_ += k;
            }
            data_left_ -= n;
            return n;
        }
        if (response_ready_) {
            response_ready_ = false;
            std::memcpy(into.data(), response_, 12);
            return size_t{12};
        }
        return qx::fail(qx::error::Error::timeout());
    }

    // The benchmarks need no cancelling, resetting or events, so these calls report success, or no
    // event source, and leave the state alone.
    qx::Status cancel_transaction(uint32_t) override { return {}; }
    qx::Result<uint16_t> device_status() override { return uint16_t{0x2001}; }
    qx::Status reset_device() override { return {}; }
    qx::Status clear_halts() override { return {}; }
    std::unique_ptr<qx::transport::EventSource> take_event_source() override { return nullptr; }

  private:
    void respond(uint32_t tid) {
        // The response is a bare header without parameters, so its length is 12.
        store_u32(response_, 12);
        store_u16(response_ + 4, 3);
        store_u16(response_ + 6, 0x2001);
        store_u32(response_ + 8, tid);
        response_ready_ = true;
    }

    uint64_t object_size_;
    std::vector<uint8_t> payload_;
    uint8_t data_head_[12]{};
    uint64_t data_left_ = 0;
    uint64_t data_pos_ = 0;
    uint8_t response_[12]{};
    bool response_ready_ = false;
    uint32_t tid_ = 0;
    bool receiving_ = false;
    bool header_seen_ = false;
    uint64_t expected_ = 0;
    uint64_t received_ = 0;
};

// Counts the allocations made between the first and the last piece of a phase.
struct AllocationWindow {
    uint64_t first = 0, last = 0, pieces = 0;
    // Notes the allocation count at the first piece and at each one after it, so last - first
    // leaves out what is allocated before the first piece and after the last. Counts of 40, 40 and
    // 42 at three pieces give 2.
    void piece() {
        const uint64_t now = g_allocations.load(std::memory_order_relaxed);
        if (pieces++ == 0) first = now;
        last = now;
    }
};

struct CountingSink final : qx::session::DataSink {
    AllocationWindow window;
    qx::Status data(std::span<const uint8_t> bytes) override {
        window.piece();
        benchmark::DoNotOptimize(bytes.data());
        return {};
    }
};

struct PatternSource final : qx::session::DataSource {
    uint64_t size;
    uint64_t pos = 0;
    AllocationWindow window;
    explicit PatternSource(uint64_t n) : size(n) {}
    uint64_t len() const override { return size; }
    qx::Result<size_t> read(std::span<uint8_t> buffer) override {
        window.piece();
        // The last piece is cut to what is left, and once the source is used up a read returns 0.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - pos));
        // A whole piece gets one byte value, the low byte of its starting position (300 gives 44),
        // which keeps the cost of making data small beside the cost of sending it.
        std::memset(buffer.data(), static_cast<int>(pos & 0xFF), n);
        pos += n;
        return n;
    }
};

// The session takes ownership of the phone. A failed open gives a null pointer, which both
// benchmarks check before use.
std::unique_ptr<qx::session::Session> open_session(uint64_t object_size, uint64_t chunk) {
    qx::session::Options options;
    options.chunk_size = chunk;
    auto s = qx::session::Session::open(std::make_unique<Loopback>(object_size), options);
    return s ? std::move(*s) : nullptr;
}

// Both benchmarks must move exactly this much per iteration, since report works out the throughput
// from it and not from the bytes seen.
constexpr uint64_t OBJECT_SIZE = 64ull << 20;

// allocs_per_chunk: allocations while a phase runs, between its first and last
// chunk. allocs_per_transaction: all allocations of a call (command, response).
void report(benchmark::State& state, uint64_t allocations, uint64_t steady_pieces, uint64_t transactions,
            uint64_t all_allocations) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * OBJECT_SIZE));
    state.counters["allocs_per_transaction"] =
        benchmark::Counter(transactions ? static_cast<double>(all_allocations) / static_cast<double>(transactions) : 0);
    // The divisions are guarded because a run that delivers each object in one piece has no steps
    // between pieces to divide by.
    state.counters["allocs_per_chunk"] =
        benchmark::Counter(steady_pieces ? static_cast<double>(allocations) / static_cast<double>(steady_pieces) : 0);
    state.counters["transactions"] = benchmark::Counter(static_cast<double>(transactions));
}

void BM_DataIn(benchmark::State& state) {
    const uint64_t chunk = static_cast<uint64_t>(state.range(0));
    auto session = open_session(OBJECT_SIZE, chunk);
    if (!session) {
        state.SkipWithError("the session did not open");
        return;
    }
    { // warm-up
        // An uncounted first transaction, so that buffers set up on first use do not show in the
        // figures. The starting count is read after it.
        CountingSink sink;
        (void)session->call_into(op::GET_OBJECT, {1}, sink);
    }
    uint64_t allocations = 0, pieces = 0, transactions = 0;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        CountingSink sink;
        auto r = session->call_into(op::GET_OBJECT, {1}, sink);
        if (!r) {
            state.SkipWithError("GetObject failed");
            return;
        }
        allocations += sink.window.last - sink.window.first;
        // Allocations are measured between pieces, so n pieces give n - 1 steps: 64 pieces count
        // as 63.
        pieces += sink.window.pieces - 1;
        ++transactions;
    }
    // The total is worked out before report is entered, so what report allocates for its counters
    // is not included.
    report(state, allocations, pieces, transactions, g_allocations.load() - before);
}

void BM_DataOut(benchmark::State& state) {
    const uint64_t chunk = static_cast<uint64_t>(state.range(0));
    // The object size is 0 because this benchmark only sends; the phone's data comes from nowhere
    // but PatternSource.
    auto session = open_session(0, chunk);
    if (!session) {
        state.SkipWithError("the session did not open");
        return;
    }
    { // warm-up
        PatternSource source(OBJECT_SIZE);
        (void)session->call_from(op::SEND_OBJECT, {}, source);
    }
    uint64_t allocations = 0, pieces = 0, transactions = 0;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        PatternSource source(OBJECT_SIZE);
        auto r = session->call_from(op::SEND_OBJECT, {}, source);
        if (!r) {
            state.SkipWithError("SendObject failed");
            return;
        }
        // The window sits in the source here, so it moves when the session asks for data and not
        // when the phone receives it.
        allocations += source.window.last - source.window.first;
        pieces += source.window.pieces - 1;
        ++transactions;
    }
    report(state, allocations, pieces, transactions, g_allocations.load() - before);
}

// The same 64 MiB goes through in chunks of 64 KiB, 1 MiB and 4 MiB, so the runs differ only in
// how often the work per chunk is done.
BENCHMARK(BM_DataIn)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataOut)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

} // namespace
