// What telling look-alikes apart costs: 2,000 photos of 1 MiB imported and
// backed up from the simulated phone, a first run and a second one with
// nothing new, in the internal storage of a phone with its own serial, on a
// memory card, and on a phone whose serial many phones share. The counters
// give the phone transactions and the partial reads (the byte samples) of
// each run; the first run's time carries the fingerprints.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backup/run.hpp"
#include "counting_transport.hpp"
#include "device/device.hpp"
#include "import/media.hpp"
#include "mock/phone.hpp"
#include "mock/transport.hpp"
#include "transfer/fingerprint.hpp"

namespace {

using namespace qx;
namespace fs = std::filesystem;

constexpr int PHOTOS = 2'000;
constexpr uint64_t PHOTO = uint64_t{1} << 20;

using bench::CountingTransport;

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "qx-bench-look-alikes-XXXXXX").native();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

enum Where : int64_t { Internal = 0, Card = 1, SharedSerial = 2 };

struct Phone {
    mock::MockPhone phone;
    std::shared_ptr<CountingTransport::Counts> counts = std::make_shared<CountingTransport::Counts>();
    std::optional<device::Device> device;

    explicit Phone(Where where) : phone(make(where)) {
        const uint32_t storage = where == Card ? mock::SD_CARD_STORAGE : mock::INTERNAL_STORAGE;
        for (int i = 0; i < PHOTOS; ++i)
            (void)phone.add_synthetic_file(storage, "DCIM/Camera/IMG_" + std::to_string(100000 + i) + ".jpg", PHOTO,
                                           static_cast<uint8_t>(i), 1700000000 + i * 60);
        auto opened = device::Device::open("mock-1", std::nullopt,
                                           std::make_unique<CountingTransport>(phone.transport(), counts), {});
        if (!opened) std::abort();
        device.emplace(std::move(*opened));
    }
    static mock::MockPhone make(Where where) {
        mock::MockConfig config;
        if (where == SharedSerial) config.serial = "0123456789ABCDEF";
        mock::MockPhone p = mock::MockPhone::new_(config);
        p.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        if (where == Card) p.add_storage(mock::SD_CARD_STORAGE, "SD card", 64000000000ULL, true);
        return p;
    }
};

// Runs `once` twice per iteration on a fresh folder: the first run's time is
// the benchmark's, the second's counts are counters.
template <class Run> void first_and_second(benchmark::State& state, Run once) {
    Phone p(static_cast<Where>(state.range(0)));
    TempFolder tmp;
    uint64_t second_commands = 0, second_reads = 0, first_reads = 0;
    double second_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(tmp.path / "run");
        p.device->invalidate_all();
        const uint64_t reads0 = p.counts->partial_reads;
        state.ResumeTiming();
        if (!once(p, tmp.path / "run")) {
            state.SkipWithError("the first run failed");
            return;
        }
        state.PauseTiming();
        first_reads = p.counts->partial_reads - reads0;
        p.device->invalidate_all();
        const uint64_t commands = p.counts->commands, reads = p.counts->partial_reads;
        const auto start = std::chrono::steady_clock::now();
        if (!once(p, tmp.path / "run")) {
            state.SkipWithError("the second run failed");
            return;
        }
        second_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        second_commands = p.counts->commands - commands;
        second_reads = p.counts->partial_reads - reads;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PHOTOS * PHOTO));
    state.counters["first_partial_reads"] = static_cast<double>(first_reads);
    state.counters["second_commands"] = static_cast<double>(second_commands);
    state.counters["second_partial_reads"] = static_cast<double>(second_reads);
    state.counters["second_ms"] = second_ms;
}

void BM_Import2000Photos(benchmark::State& state) {
    first_and_second(state, [](Phone& p, const fs::path& folder) {
        auto r =
            import::import_new(*p.device, folder / "imports.json", folder / "Photos", {}, transfer::Control{}, nullptr);
        return r.has_value();
    });
}
BENCHMARK(BM_Import2000Photos)
    ->Arg(Internal)
    ->Arg(Card)
    ->Arg(SharedSerial)
    ->ArgName("internal0_card1_shared2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Backup2000Photos(benchmark::State& state) {
    first_and_second(state, [](Phone& p, const fs::path& folder) {
        auto r = backup::backup(*p.device, folder / "Backup", backup::BackupOptions{}, transfer::Control{}, nullptr);
        return r.has_value();
    });
}
BENCHMARK(BM_Backup2000Photos)
    ->Arg(Internal)
    ->Arg(Card)
    ->Arg(SharedSerial)
    ->ArgName("internal0_card1_shared2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

namespace {

// The fingerprints alone of a first run's 2,000 copies, each taken as its
// copy lands (its head still in memory).
void BM_Fingerprint2000Copies(benchmark::State& state) {
    TempFolder tmp;
    std::vector<uint8_t> bytes(PHOTO);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < PHOTOS; ++i) {
        FILE* f = std::fopen((tmp.path / std::to_string(i)).c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        std::fclose(f);
    }
    for (auto _ : state)
        for (int i = 0; i < PHOTOS; ++i)
            benchmark::DoNotOptimize(transfer::local_fingerprint(tmp.path / std::to_string(i), PHOTO));
}
BENCHMARK(BM_Fingerprint2000Copies)->Unit(benchmark::kMillisecond);

} // namespace
