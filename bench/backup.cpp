// Backups of the simulated phone into a temporary folder: 10,000 small files,
// one 4 GiB file (throughput and peak memory), the re-run of 10,000 unchanged
// files (time and phone transactions), with its index and after the index was
// lost (each copy then compared with the phone's bytes), and a backup's start
// over the listings kept from before.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backup/run.hpp"
#include "counting_transport.hpp"
#include "device/device.hpp"
#include "mock/phone.hpp"
#include "mock/transport.hpp"

namespace {

using namespace qx;
namespace fs = std::filesystem;

constexpr int FILES = 10'000;
// One pass over the small files is 10,000 × 4096 = 40,960,000 bytes, about 39 MiB.
constexpr uint64_t SMALL = 4096;

// Linux gives ru_maxrss in KiB, hence the division by 1024. It is the peak of the whole process
// and never falls, so a benchmark that runs later also reports what an earlier one reached.
double max_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The device is declared last so that it is destroyed first, while the simulated phone and the
// counts still exist. The benchmarks add their files before they call open().
struct Phone {
    mock::MockPhone phone = mock::MockPhone::bare();
    // Shared with the transport, which is handed over to the device: the benchmarks go on reading
    // the counts here after that.
    std::shared_ptr<bench::CountingTransport::Counts> transactions =
        std::make_shared<bench::CountingTransport::Counts>();
    std::optional<device::Device> device;

    void open() {
        auto opened = device::Device::open(
            "mock-1", std::nullopt, std::make_unique<bench::CountingTransport>(phone.transport(), transactions), {});
        if (!opened) std::abort();
        device.emplace(std::move(*opened));
    }
};

// Ten thousand small files in a hundred folders.
void add_small_files(Phone& p) {
    // A hundred files to a folder: i = 1234 becomes DCIM/F12/IMG_101234.jpg. Starting the numbers
    // at 100000 keeps all names the same length, and the last argument differs for each file.
    for (int i = 0; i < FILES; ++i)
        (void)p.phone.add_synthetic_file(
            mock::INTERNAL_STORAGE, "DCIM/F" + std::to_string(i / 100) + "/IMG_" + std::to_string(100000 + i) + ".jpg",
            SMALL, 7, 1700000000 + i);
}

// A fresh folder for one benchmark, removed with everything in it when the benchmark returns, also
// on its error paths.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the real name over the X's in place, so it needs a string of its own that
        // can be changed, and path is set only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "qx-bench-backup-XXXXXX").native();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        // The overload with an error code, since an exception leaving a destructor would end the
        // program.
        fs::remove_all(path, ec);
    }
};

// Drops what the device has kept before each run, so that the listings are read from the phone
// again and their transactions count.
Result<backup::BackupReport> run_backup(Phone& p, const fs::path& folder) {
    p.device->invalidate_all();
    return backup::backup(*p.device, folder, backup::BackupOptions{}, transfer::Control{}, nullptr);
}

void BM_Backup10000SmallFiles(benchmark::State& state) {
    Phone p;
    add_small_files(p);
    p.open();
    TempFolder tmp;
    // Taken once the phone is set up, so the growth leaves out the simulated files. It is the rise
    // of the peak: if an earlier benchmark already went higher, it reads 0.
    const double rss_before = max_rss_mib();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this the second iteration would find its files already backed up, copy none and
        // fail the check below. The removal is not timed.
        fs::remove_all(tmp.path / "b");
        state.ResumeTiming();
        auto r = run_backup(p, tmp.path / "b");
        if (!r || r->transfer.files.size() != FILES) {
            state.SkipWithError("the backup failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILES * SMALL));
    state.counters["max_rss_MiB"] = max_rss_mib();
    state.counters["rss_growth_MiB"] = max_rss_mib() - rss_before;
}
BENCHMARK(BM_Backup10000SmallFiles)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Backup4GiBFile(benchmark::State& state) {
    // 4,294,967,296 bytes; the shift is done in 64 bits because the result does not fit in 32.
    constexpr uint64_t size = uint64_t{4} << 30;
    Phone p;
    (void)p.phone.add_synthetic_file(mock::INTERNAL_STORAGE, "Movies/big.mp4", size, 7, 1700000000);
    p.open();
    TempFolder tmp;
    const double rss_before = max_rss_mib();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(tmp.path / "b");
        state.ResumeTiming();
        auto r = run_backup(p, tmp.path / "b");
        if (!r || r->transfer.bytes != size) {
            state.SkipWithError("the backup failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["max_rss_MiB"] = max_rss_mib();
    state.counters["rss_growth_MiB"] = max_rss_mib() - rss_before;
}
BENCHMARK(BM_Backup4GiBFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Rerun10000Unchanged(benchmark::State& state) {
    Phone p;
    add_small_files(p);
    p.open();
    TempFolder tmp;
    // The first backup fills the folder outside the timed loop; the loop then measures only runs
    // that find everything in place.
    if (!run_backup(p, tmp.path / "b")) {
        state.SkipWithError("the first backup failed");
        return;
    }
    uint64_t transactions = 0;
    for (auto _ : state) {
        // The counter runs on from the phone's opening and includes the first backup, so each
        // run's share is the difference.
        const uint64_t before = p.transactions->commands.load();
        auto r = run_backup(p, tmp.path / "b");
        transactions += p.transactions->commands.load() - before;
        if (!r || r->unchanged != FILES || !r->transfer.files.empty()) {
            state.SkipWithError("the re-run failed");
            return;
        }
    }
    // The mean for one run, as a plain value: without flags the library does not divide it by time
    // or iterations.
    state.counters["transactions"] =
        benchmark::Counter(static_cast<double>(transactions) / static_cast<double>(state.iterations()));
    state.counters["max_rss_MiB"] = max_rss_mib();
}
BENCHMARK(BM_Rerun10000Unchanged)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Rerun10000UnchangedWithoutIndex(benchmark::State& state) {
    Phone p;
    add_small_files(p);
    p.open();
    TempFolder tmp;
    if (!run_backup(p, tmp.path / "b")) {
        state.SkipWithError("the first backup failed");
        return;
    }
    uint64_t transactions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Only the index goes; the copies stay for the run to compare.
        fs::remove(tmp.path / "b" / ".vantorell" / "files.jsonl");
        state.ResumeTiming();
        const uint64_t before = p.transactions->commands.load();
        auto r = run_backup(p, tmp.path / "b");
        transactions += p.transactions->commands.load() - before;
        // Looser than the check with the index: each file must be accounted for, but may count as
        // unchanged, new or changed.
        if (!r || r->unchanged + r->new_files + r->changed_files != FILES) {
            state.SkipWithError("the re-run failed");
            return;
        }
        state.counters["adopted"] = static_cast<double>(r->adopted);
    }
    state.counters["transactions"] =
        benchmark::Counter(static_cast<double>(transactions) / static_cast<double>(state.iterations()));
    state.counters["max_rss_MiB"] = max_rss_mib();
}
BENCHMARK(BM_Rerun10000UnchangedWithoutIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

// The time a backup takes to start, its plan made over the listings the
// program keeps from before (a window, the count of new photos), which are
// checked against the phone: 10,000 files in 100 folders, and the phone
// transactions a start costs.
void BM_BackupStartOverKeptListings(benchmark::State& state) {
    Phone p;
    add_small_files(p);
    p.open();
    TempFolder tmp;
    backup::BackupOptions plan_only;
    // Plans without copying, so the folder stays as it was and each iteration starts alike.
    plan_only.scan_only = true;
    // Every folder read once, and kept.
    if (!backup::backup(*p.device, tmp.path / "b", plan_only, transfer::Control{}, nullptr)) {
        state.SkipWithError("the first plan failed");
        return;
    }
    uint64_t transactions = 0;
    for (auto _ : state) {
        const uint64_t before = p.transactions->commands.load();
        // Called directly, not through run_backup, which would first drop the kept listings this
        // benchmark is about.
        auto r = backup::backup(*p.device, tmp.path / "b", plan_only, transfer::Control{}, nullptr);
        transactions += p.transactions->commands.load() - before;
        if (!r || r->found != FILES) {
            state.SkipWithError("the plan failed");
            return;
        }
    }
    state.counters["transactions"] =
        benchmark::Counter(static_cast<double>(transactions) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BackupStartOverKeptListings)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
