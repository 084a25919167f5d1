// Downloads and uploads of a large file over USB, through the core's device
// manager and copy loops, against the MTP responder on the virtual USB bus.
// Run by hand through e2e/bench-usb-vusb (uncapped and at 40 MB/s); started
// without the bus, every benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "device/device.hpp"
#include "manager/device_manager.hpp"
#include "transfer/control.hpp"
#include "transfer/options.hpp"
#include "transfer/progress.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qx;

constexpr const char* kPhoneId = "usb-01130000-18d1-4ee1";
constexpr const char* kPhoneFile = "/bench.bin";

uint64_t bench_size() {
    const char* mib = std::getenv("BENCH_MIB");
    return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 256) << 20;
}

void write_file(const fs::path& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    uint32_t state = 0x9E3779B9u;
    for (uint64_t left = size; left > 0;) {
        for (char& c : buf) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        out.write(buf.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// The phone on the bus, opened once for all benchmarks.
struct Phone {
    std::optional<manager::DeviceManager> manager;
    std::optional<device::Device> device;
    uint32_t storage = 0;
    fs::path work;
    std::string problem;

    Phone() {
        const char* storage_dir = std::getenv("E2E_STORAGE");
        if (std::getenv("VUSB_HOST_SOCK") == nullptr || storage_dir == nullptr) {
            problem = "not on the virtual USB bus: run e2e/bench-usb-vusb";
            return;
        }
        write_file(fs::path(storage_dir) / "bench.bin", bench_size());
        work = fs::temp_directory_path() / "vantorell-bench-usb";
        fs::remove_all(work);
        fs::create_directories(work / "down");
        write_file(work / "up.bin", bench_size());

        manager.emplace(manager::DeviceManager::default_());
        auto opened = manager->open(kPhoneId);
        if (!opened) {
            problem = "cannot open the phone: " + opened.error().message();
            return;
        }
        device.emplace(std::move(*opened));
        auto storages = device->storages();
        if (!storages || storages->empty()) {
            problem = "the phone shows no storage";
            return;
        }
        storage = storages->front().id;
    }
    ~Phone() {
        if (!work.empty()) fs::remove_all(work);
    }
};

Phone& phone() {
    static Phone p;
    return p;
}

transfer::TransferOptions replacing() {
    transfer::TransferOptions o;
    o.collision = transfer::Collision::Replace;
    o.resume = false;
    return o;
}

void BM_Download(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    auto entry = p.device->stat(p.storage, kPhoneFile);
    if (!entry) return state.SkipWithError(entry.error().message().c_str());
    for (auto _ : state) {
        auto report = p.device->download_entries({*entry}, p.work / "down", replacing(), transfer::Control::create(),
                                                 [](const transfer::Progress&) {});
        if (!report || !report->failed.empty()) return state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench_size()));
}

void BM_Upload(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    for (auto _ : state) {
        auto report = p.device->upload_many({(p.work / "up.bin").string()}, p.storage, "/", replacing(),
                                            transfer::Control::create(), [](const transfer::Progress&) {});
        if (!report || !report->failed.empty()) return state.SkipWithError("the upload failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench_size()));
}

BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
