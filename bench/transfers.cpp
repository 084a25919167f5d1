// The copy loops against the simulated phone at unlimited speed: a 4 GiB
// download into a temporary folder (throughput and peak memory), a 1 GiB upload,
// 1,000 small files uploaded into one folder (transactions in all), and a
// camera folder of 1,005 photos of 500 KiB copied to this computer (the
// requests and the time each file costs beside its bytes).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "device/device.hpp"
#include "mock/phone.hpp"
#include "mock/transport.hpp"
#include "ptp/container.hpp"

namespace fs = std::filesystem;
namespace mock = qx::mock;
namespace device = qx::device;
namespace transfer = qx::transfer;

namespace {

// The kernel keeps the highest resident size since the process began, so this figure can only
// rise: freeing memory does not lower it, and a benchmark also sees the peaks of those that ran
// before it in the same process.
double max_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qx-bench-XXXXXX").native();
        // mkdtemp replaces the six X's in place, so it needs a writable string; path_ is set only
        // afterwards, once tmpl holds the real name.
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor; the
        // folder is then simply left behind.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Passes everything on and counts the command containers: one per transaction.
class CountingTransport final : public qx::transport::Transport {
  public:
    // The count is shared because this object disappears into the device's ownership, while the
    // benchmark must still read and reset the number from outside.
    CountingTransport(std::unique_ptr<qx::transport::Transport> inner, std::shared_ptr<std::atomic<uint64_t>> count)
        : inner_(std::move(inner)), count_(std::move(count)) {}

    size_t max_packet_size() const override { return inner_->max_packet_size(); }
    qx::Status write(std::span<const uint8_t> bytes, qx::transport::Duration timeout) override {
        // Shorter writes cannot hold a header, and first() requires that many bytes to be there.
        // Only a parsed header of type Command adds one, so data containers pass uncounted.
        // Counting comes before the inner write, so a command whose write fails is counted too.
        if (bytes.size() >= qx::ptp::container::HEADER_SIZE) {
            auto header = qx::ptp::container::Header::parse(bytes.first(qx::ptp::container::HEADER_SIZE));
            if (header && header->type == qx::ptp::container::Type::Command) count_->fetch_add(1);
        }
        return inner_->write(bytes, timeout);
    }
    qx::Result<size_t> read(std::span<uint8_t> into, qx::transport::Duration timeout) override {
        return inner_->read(into, timeout);
    }
    qx::Status cancel_transaction(uint32_t tid) override { return inner_->cancel_transaction(tid); }
    qx::Result<uint16_t> device_status() override { return inner_->device_status(); }
    qx::Status reset_device() override { return inner_->reset_device(); }
    qx::Status clear_halts() override { return inner_->clear_halts(); }
    // The one call that is not handed to the inner transport: the caller gets no event source,
    // whatever the inner one could offer.
    std::unique_ptr<qx::transport::EventSource> take_event_source() override { return nullptr; }

  private:
    std::unique_ptr<qx::transport::Transport> inner_;
    std::shared_ptr<std::atomic<uint64_t>> count_;
};

// Member order matters: device is declared last, so it is destroyed first, while the phone behind
// its transport still exists.
struct Phone {
    mock::MockPhone phone = mock::MockPhone::new_();
    std::shared_ptr<std::atomic<uint64_t>> transactions = std::make_shared<std::atomic<uint64_t>>(0);
    std::optional<device::Device> device;

    // The ULL suffix is needed: 256 << 30 is 2^38, which does not fit a 32-bit int.
    Phone() { phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 256ULL << 30, false); }

    bool open() {
        qx::session::Options options;
        // A sleep that returns at once, so that waits the session makes through this option add
        // nothing to the measured times.
        options.sleep = [](qx::session::Duration) {};
        auto opened = device::Device::open("mock-1", std::nullopt,
                                           std::make_unique<CountingTransport>(phone.transport(), transactions),
                                           std::move(options));
        if (!opened) return false;
        device.emplace(std::move(*opened));
        // Opening sends commands of its own; zeroing here leaves only what the benchmark does
        // after open().
        transactions->store(0);
        return true;
    }
};

void BM_Download4GiB(benchmark::State& state) {
    constexpr uint64_t size = uint64_t{4} << 30;
    Phone p;
    (void)p.phone.add_synthetic_file(mock::INTERNAL_STORAGE, "Movies/big.mp4", size, 7, 1700000000);
    if (!p.open()) return state.SkipWithError("the phone did not open");
    auto entry = p.device->stat(mock::INTERNAL_STORAGE, "/Movies/big.mp4");
    if (!entry) return state.SkipWithError("no file");
    TempDir dir;
    // Taken after the phone, its file and the folder are set up, so the growth reported below
    // covers the loop alone. It is 0 if the process had already peaked higher.
    const double rss_before = max_rss_mib();
    for (auto _ : state) {
        transfer::TransferOptions options;
        options.collision = transfer::Collision::Replace;
        transfer::Tracker tracker(nullptr);
        auto r = p.device->download_file(*entry, dir.path(), options, transfer::Control(), tracker);
        if (!r || r->bytes != size) return state.SkipWithError("the download failed");
        // Removing the 4 GiB file is kept off the clock, and it lets each pass write a new file
        // rather than replace the last one.
        state.PauseTiming();
        fs::remove(dir.path() / "big.mp4");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["max_rss_MiB"] = max_rss_mib();
    state.counters["rss_growth_MiB"] = max_rss_mib() - rss_before;
    // The count runs from open() over all passes, so the stat above is in it too, its share
    // divided by the two iterations.
    state.counters["transactions"] =
        static_cast<double>(p.transactions->load()) / static_cast<double>(state.iterations());
}
// The rates are worked out from wall-clock time, so work on other threads and time spent waiting
// count as well as this thread's processor time.
BENCHMARK(BM_Download4GiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Upload1GiB(benchmark::State& state) {
    // The simulated phone keeps what it receives in memory, so its own copy of the
    // file shows in the process's peak memory; the throughput is the measure here.
    constexpr uint64_t size = mock::HELD_CONTENT_LIMIT;
    Phone p;
    if (!p.open()) return state.SkipWithError("the phone did not open");
    TempDir dir;
    const fs::path file = dir.path() / "big.bin";
    {
        // The inner block closes the stream, which flushes the last bytes to disk before the
        // upload reads the file.
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        // The bytes go 0, 131, 6 (262 - 256), 137 and so on, repeating every 256.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
        // Whole blocks of 1 MiB are written, so the file is exactly size bytes long only while
        // size is a multiple of 1 MiB; for 1 GiB that is 1,024 writes.
        for (uint64_t done = 0; done < size; done += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    for (auto _ : state) {
        auto r =
            p.device->upload_many({file.native()}, mock::INTERNAL_STORAGE, "/Upload", {}, transfer::Control(), nullptr);
        if (!r || r->files.size() != 1) return state.SkipWithError("the upload failed");
        // Deleting the uploaded file, untimed, frees its name for the next pass, which uploads to
        // the same place with default options.
        state.PauseTiming();
        (void)p.device->delete_(mock::INTERNAL_STORAGE, "/Upload/big.bin");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["max_rss_MiB"] = max_rss_mib();
}
BENCHMARK(BM_Upload1GiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Upload1000SmallFiles(benchmark::State& state) {
    constexpr int files = 1000;
    TempDir dir;
    const fs::path folder = dir.path() / "Small";
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        // Starting at 10000 keeps every name the same length, note_10000.txt to note_10999.txt.
        // The stream closes at the end of each pass, so all files are complete before the upload.
        std::ofstream out(folder / ("note_" + std::to_string(10000 + i) + ".txt"), std::ios::binary);
        // Each file is 2,048 copies of one letter; file 26 starts again at 'a'.
        out << std::string(2048, static_cast<char>('a' + i % 26));
    }
    uint64_t transactions = 0;
    for (auto _ : state) {
        // Every pass gets a new phone, so the folder never meets an earlier copy of itself;
        // building and opening it stay off the clock.
        state.PauseTiming();
        Phone p;
        if (!p.open()) return state.SkipWithError("the phone did not open");
        state.ResumeTiming();
        auto r =
            p.device->upload_many({folder.native()}, mock::INTERNAL_STORAGE, "/", {}, transfer::Control(), nullptr);
        if (!r || r->files.size() != static_cast<size_t>(files)) return state.SkipWithError("the upload failed");
        // The phone and its counter go away with this pass, so the number is added to a total that
        // outlives the loop.
        transactions += p.transactions->load();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files));
    state.counters["transactions"] = static_cast<double>(transactions) / static_cast<double>(state.iterations());
    state.counters["transactions_per_file"] =
        static_cast<double>(transactions) / static_cast<double>(state.iterations() * files);
}
BENCHMARK(BM_Upload1000SmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A camera folder of 1,005 photos of 500 KiB (about 503 MiB) copied from the
// phone: what each file costs beside its bytes. A request is one round trip
// on a real link, so transactions_per_file is the per-file cost that the
// link's latency multiplies; ms_per_file is this machine's own share.
void BM_DownloadCameraFolder(benchmark::State& state) {
    constexpr int files = 1005;
    constexpr uint64_t size = 500 * 1024;
    Phone p;
    for (int i = 0; i < files; ++i)
        (void)p.phone.add_synthetic_file(mock::INTERNAL_STORAGE,
                                         "DCIM/Camera/IMG_" + std::to_string(10000 + i) + ".jpg", size,
                                         static_cast<uint8_t>(i), 1700000000 + i);
    if (!p.open()) return state.SkipWithError("the phone did not open");
    // Looked up once and reused by every pass. Its commands do not show in the results, because
    // the counter is zeroed at the start of each pass.
    auto folder = p.device->stat(mock::INTERNAL_STORAGE, "/DCIM/Camera");
    if (!folder) return state.SkipWithError("no folder");
    uint64_t transactions = 0;
    double copying_ms = 0;
    // Held outside the loop so that the folder's removal can be placed in the paused part; a local
    // in the loop body would delete its 1,005 photos while the clock runs.
    std::optional<TempDir> dir;
    for (auto _ : state) {
        state.PauseTiming();
        // The old folder is removed before the new one is made, so at most one copy of the photos
        // is on disk and each copy starts in an empty folder.
        dir.reset();
        dir.emplace();
        p.transactions->store(0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto r = p.device->download_entries({*folder}, dir->path(), {}, transfer::Control(), nullptr);
        // This separate stopwatch covers the download call alone and stops before the result is
        // checked; it feeds ms_per_file.
        copying_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!r || r->files.size() != static_cast<size_t>(files)) return state.SkipWithError("the download failed");
        transactions += p.transactions->load();
    }
    // Files copied over all passes: 3 x 1,005 = 3,015. A total of 6,030 ms would therefore give 2
    // ms per file.
    const double copies = static_cast<double>(state.iterations()) * files;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files * size));
    state.counters["transactions_per_file"] = static_cast<double>(transactions) / copies;
    state.counters["ms_per_file"] = copying_ms / copies;
}
BENCHMARK(BM_DownloadCameraFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
