// Downloads and uploads of a large file over USB, through the core's device
// manager and copy loops, against the MTP responder on the virtual USB bus, on
// an idle machine and with every core kept busy by the benchmark itself; a
// camera folder of many photos copied to this computer (what each file costs
// beside its bytes); and big folders read page by page, first from the phone,
// then from the cache.
// Run by hand through e2e/bench-usb-vusb (uncapped and at 40 MB/s); started
// without the bus, every benchmark is skipped.
#include <benchmark/benchmark.h>

#include "cpu_load.hpp"
#include "usb_bench_files.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "device/device.hpp"
#include "manager/device_manager.hpp"
#include "transfer/control.hpp"
#include "transfer/options.hpp"
#include "transfer/progress.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qx;

using ::bench::write_file;
constexpr const char* kPhoneId = ::bench::kUsbPhoneId;
constexpr const char* kPhoneFile = "/bench.bin";

uint64_t bench_size() {
    const char* mib = std::getenv("BENCH_MIB");
    return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 256) << 20;
}

constexpr int kFolderSizes[] = {10'000, 50'000};

// The camera folder: BENCH_CAMERA_FILES photos (default 1,005; 0 for none) of
// 500 KiB, about 503 MiB in all.
constexpr uint64_t kPhotoSize = 500 * 1024;
int camera_files() {
    const char* files = std::getenv("BENCH_CAMERA_FILES");
    return files != nullptr ? std::atoi(files) : 1005;
}

std::string folder_name(int count) { return "many" + std::to_string(count); }

using bench::CpuLoad;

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
        // BENCH_MAX_FOLDER leaves out the bigger folders (a short run).
        const char* max_folder = std::getenv("BENCH_MAX_FOLDER");
        for (int count : kFolderSizes) {
            if (max_folder != nullptr && count > std::atoi(max_folder)) continue;
            const fs::path folder = fs::path(storage_dir) / folder_name(count);
            fs::create_directories(folder);
            for (int i = 0; i < count; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "file%05d.txt", i);
                std::ofstream(folder / name) << i;
            }
        }
        if (camera_files() > 0) {
            const fs::path camera = fs::path(storage_dir) / "DCIM" / "Camera";
            fs::create_directories(camera);
            write_file(camera / "IMG_00000.jpg", kPhotoSize);
            for (int i = 1; i < camera_files(); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
                fs::copy_file(camera / "IMG_00000.jpg", camera / name);
            }
        }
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

void download(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    auto entry = p.device->stat(p.storage, kPhoneFile);
    if (!entry) return state.SkipWithError(entry.error().message().c_str());
    std::optional<CpuLoad> load;
    if (state.range(0) != 0) load.emplace();
    for (auto _ : state) {
        auto report = p.device->download_entries({*entry}, p.work / "down", replacing(), transfer::Control::create(),
                                                 [](const transfer::Progress&) {});
        if (!report) return state.SkipWithError(report.error().message().c_str());
        if (!report->failed.empty()) return state.SkipWithError(report->failed.front().error.dump().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench_size()));
}

void upload(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    std::optional<CpuLoad> load;
    if (state.range(0) != 0) load.emplace();
    for (auto _ : state) {
        auto report = p.device->upload_many({(p.work / "up.bin").string()}, p.storage, "/", replacing(),
                                            transfer::Control::create(), [](const transfer::Progress&) {});
        if (!report) return state.SkipWithError(report.error().message().c_str());
        if (!report->failed.empty()) return state.SkipWithError(report->failed.front().error.dump().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench_size()));
}

// Argument: 0 on an idle machine, 1 with a busy loop on every core.
void BM_Download(benchmark::State& state) { download(state); }
void BM_Upload(benchmark::State& state) { upload(state); }

// The transactions the phone's session has begun since it was opened.
uint32_t transactions(const device::Device& d) {
    auto n = d.with([](session::Session& s) -> Result<uint32_t> { return s.next_transaction_id(); });
    return n ? *n : 0;
}

// The camera folder copied whole into an empty folder. ms_per_file less the
// bytes' own time at the bus's cap (500 KiB at 40 MB/s: 12.8 ms) is what each
// file costs beyond its bytes (over_bytes_ms, where BENCH_RATE gives the cap
// in MB/s); requests_per_file counts the transactions, the listing's among
// them.
void BM_DownloadCameraFolder(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    if (camera_files() <= 0) return state.SkipWithError("no camera folder (BENCH_CAMERA_FILES=0)");
    auto folder = p.device->stat(p.storage, "/DCIM/Camera");
    if (!folder) return state.SkipWithError(folder.error().message().c_str());
    double copying_ms = 0;
    uint64_t requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(p.work / "camera");
        state.ResumeTiming();
        const uint32_t begun = transactions(*p.device);
        const auto start = std::chrono::steady_clock::now();
        auto report = p.device->download_entries({*folder}, p.work / "camera", replacing(), transfer::Control::create(),
                                                 [](const transfer::Progress&) {});
        copying_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        requests += transactions(*p.device) - begun;
        if (!report) return state.SkipWithError(report.error().message().c_str());
        if (!report->failed.empty()) return state.SkipWithError(report->failed.front().error.dump().c_str());
    }
    const double files = static_cast<double>(state.iterations()) * camera_files();
    state.SetBytesProcessed(static_cast<int64_t>(files * kPhotoSize));
    state.counters["ms_per_file"] = copying_ms / files;
    state.counters["requests_per_file"] = static_cast<double>(requests) / files;
    if (const char* rate = std::getenv("BENCH_RATE"); rate != nullptr && std::atof(rate) > 0)
        state.counters["over_bytes_ms"] = copying_ms / files - kPhotoSize / (std::atof(rate) * 1e3);
}

// Pages of 200 of a big folder. Argument: the folder's size.
constexpr uint64_t kPageSize = 200;

Status read_pages(Phone& p, const std::string& path, bool all) {
    for (uint64_t offset = 0;; offset += kPageSize) {
        auto page = p.device->list_page(p.storage, path, offset, kPageSize);
        if (!page) return fail(page.error());
        if (!all || offset + kPageSize >= page->total) return {};
    }
}

// The first page of a folder not listed before.
void BM_ListFirstPage(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    const std::string path = "/" + folder_name(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        p.device->invalidate_all();
        if (auto s = read_pages(p, path, false); !s) return state.SkipWithError(s.error().message().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The whole folder, page by page, starting from an empty cache.
void BM_ListAllPages(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    const std::string path = "/" + folder_name(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        p.device->invalidate_all();
        if (auto s = read_pages(p, path, true); !s) return state.SkipWithError(s.error().message().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The whole folder at once, from an empty cache: one transaction per object
// where the phone's property lists do not serve (the client's gaps between
// them show in a trace of this run, e2e/bench-usb-vusb --gaps).
void BM_ListFolder(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    const std::string path = "/" + folder_name(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        p.device->invalidate_all();
        if (auto all = p.device->list(p.storage, path); !all) return state.SkipWithError(all.error().message().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The whole folder again, page by page, from the cache (filled by listing the
// whole folder once; reading every page of it fills it too).
void BM_ListAllPagesCached(benchmark::State& state) {
    Phone& p = phone();
    if (!p.problem.empty()) return state.SkipWithError(p.problem.c_str());
    const std::string path = "/" + folder_name(static_cast<int>(state.range(0)));
    if (auto all = p.device->list(p.storage, path); !all) return state.SkipWithError(all.error().message().c_str());
    for (auto _ : state) {
        if (auto s = read_pages(p, path, true); !s) return state.SkipWithError(s.error().message().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Download)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadCameraFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ListFirstPage)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ListAllPages)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ListFolder)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ListAllPagesCached)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Not the folder of 50,000 in pages over this bus: the responder itself takes
// about 12 s to answer each GetObjectHandles of that folder (the core asks once
// for all the pages of a folder, but each iteration starts from an empty
// cache; bench/device_pages.cpp reads it in pages from the simulated phone).
BENCHMARK(BM_ListFirstPage)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ListAllPagesCached)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
