// The time a backup takes to start over the virtual USB bus, its plan made
// over the listings the program keeps from before (a window, the count of
// new photos): 10,000 small files in 100 folders (BENCH_FILES,
// BENCH_FOLDERS), every folder read once by a first plan and kept, then the
// plan made again BENCH_RUNS times (default 5), each run's time to the
// plan's end and the commands it sent printed, then their median.
// Run by hand on the bus (e2e/bench-usb-vusb --backup-start); started
// without the bus, it says so and fails.
//
// The program has its own main: each run happens once, in order.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "backup/run.hpp"
#include "counting_transport.hpp"
#include "device/device.hpp"
#include "manager/device_manager.hpp"
#include "transfer/control.hpp"
#include "usb/backend.hpp"
#include "usb_bench_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qx;
using qx::bench::CountingBackend;
using qx::bench::CountingTransport;

} // namespace

int main() {
    const char* storage_dir = std::getenv("E2E_STORAGE");
    if (std::getenv("VUSB_HOST_SOCK") == nullptr || storage_dir == nullptr) {
        std::fprintf(stderr, "not on the virtual USB bus: run e2e/bench-usb-vusb --backup-start\n");
        return 2;
    }
    const uint64_t files = ::bench::env_number("BENCH_FILES", 10000);
    const uint64_t folders = std::max<uint64_t>(1, ::bench::env_number("BENCH_FOLDERS", 100));
    const uint64_t runs = std::max<uint64_t>(1, ::bench::env_number("BENCH_RUNS", 5));
    for (uint64_t i = 0; i < files; ++i) {
        const fs::path folder = fs::path(storage_dir) / "DCIM" / ("F" + std::to_string(i % folders));
        if (i < folders) fs::create_directories(folder);
        ::bench::write_file(folder / ("IMG_" + std::to_string(100000 + i) + ".jpg"), 4096,
                            static_cast<uint32_t>(i + 1));
    }

    const fs::path work = fs::temp_directory_path() / ("vantorell-bench-backup-start-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    struct Tidy {
        fs::path path;
        ~Tidy() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } tidy{work};

    auto counts = std::make_shared<CountingTransport::Counts>();
    auto manager = manager::DeviceManager::with_backend(std::make_shared<CountingBackend>(counts));
    auto opened = manager.open(::bench::kUsbPhoneId);
    if (!opened) {
        std::fprintf(stderr, "cannot open the phone: %s\n", opened.error().message().c_str());
        return 1;
    }
    const device::Device& d = *opened;
    backup::BackupOptions plan_only;
    plan_only.scan_only = true;
    // Every folder read once, and kept.
    if (auto first = backup::backup(d, work / "Backup", plan_only, transfer::Control{}, nullptr); !first) {
        std::fprintf(stderr, "the first plan failed: %s\n", first.error().message().c_str());
        return 1;
    }
    std::vector<double> times;
    for (uint64_t run = 0; run < runs; ++run) {
        const uint64_t c0 = counts->commands;
        const auto start = std::chrono::steady_clock::now();
        auto plan = backup::backup(d, work / "Backup", plan_only, transfer::Control{}, nullptr);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!plan || plan->found != files) {
            std::fprintf(stderr, "the plan failed or missed files\n");
            return 1;
        }
        times.push_back(ms);
        std::printf("plan over the kept listings: %8.1f ms  %6llu commands\n", ms,
                    static_cast<unsigned long long>(counts->commands - c0));
        std::fflush(stdout);
    }
    std::sort(times.begin(), times.end());
    std::printf("MEDIAN %.1f ms over %llu runs (%llu files in %llu folders)\n", times[times.size() / 2],
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(folders));
    return 0;
}
