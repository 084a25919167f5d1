// What telling look-alikes apart costs over the virtual USB bus: a camera
// folder of photos (2,000 by default) imported, then imported again with
// nothing new, backed up, then backed up again with nothing new, each run
// after the device's cached listings were dropped (as a new start of the
// application finds them). Prints each run's time, the commands it sent and
// how many of them read a file's bytes (whole, and partial: a copy's pieces
// and the samples that tell look-alikes apart; a second run with nothing new
// must read none but those samples), then the time the fingerprints of the
// first runs' copies take, each copy fingerprinted as a run does just after
// it landed, beside the run's time.
// Run by hand through e2e/bench-usb-vusb --look-alikes; started without the
// bus, it says so and fails.
//
// Environment: BENCH_PHOTOS (default 2000), BENCH_PHOTO_KIB (default 512,
// give or take 16), BENCH_RATE (the bus's cap in MB/s, for the output only).
//
// The program has its own main: each run happens once, in order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "backup/run.hpp"
#include "counting_transport.hpp"
#include "device/device.hpp"
#include "import/media.hpp"
#include "manager/device_manager.hpp"
#include "transfer/control.hpp"
#include "transfer/fingerprint.hpp"
#include "usb/backend.hpp"
#include "usb_bench_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qx;
using qx::bench::CountingBackend;
using qx::bench::CountingTransport;

using ::bench::env_number;
using ::bench::write_file;
constexpr const char* kPhoneId = ::bench::kUsbPhoneId;

struct Measure {
    double seconds = 0;
    uint64_t commands = 0;
    uint64_t whole_reads = 0;
    uint64_t partial_reads = 0;
};

// The fingerprints of every file under `folder` but the backup's own
// records, each taken as a run takes it; seconds.
double fingerprint_all(const fs::path& folder, uint64_t& files) {
    files = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file() || e.path().string().find("/.vantorell") != std::string::npos) continue;
        if (!transfer::local_fingerprint(e.path(), e.file_size())) std::fprintf(stderr, "no fingerprint\n");
        ++files;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    const char* storage_dir = std::getenv("E2E_STORAGE");
    if (std::getenv("VUSB_HOST_SOCK") == nullptr || storage_dir == nullptr) {
        std::fprintf(stderr, "not on the virtual USB bus: run e2e/bench-usb-vusb --look-alikes\n");
        return 2;
    }
    const uint64_t photos = env_number("BENCH_PHOTOS", 2000);
    const uint64_t photo = env_number("BENCH_PHOTO_KIB", 512) << 10;
    const fs::path camera = fs::path(storage_dir) / "DCIM" / "Camera";
    fs::create_directories(camera);
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < photos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05llu.jpg", static_cast<unsigned long long>(i));
        const uint64_t size = photo + (i * 7919) % (32 << 10) - (16 << 10);
        write_file(camera / name, size, static_cast<uint32_t>(i + 2));
        bytes += size;
    }

    const fs::path work = fs::temp_directory_path() / ("vantorell-bench-look-alikes-" + std::to_string(::getpid()));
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
    auto opened = manager.open(kPhoneId);
    if (!opened) {
        std::fprintf(stderr, "cannot open the phone: %s\n", opened.error().message().c_str());
        return 1;
    }
    const device::Device& d = *opened;

    const auto measure = [&](const char* what, const std::function<bool()>& run) -> std::optional<Measure> {
        d.invalidate_all();
        const uint64_t c0 = counts->commands, w0 = counts->whole_reads, p0 = counts->partial_reads;
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            std::fprintf(stderr, "%s failed\n", what);
            return std::nullopt;
        }
        Measure m;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.commands = counts->commands - c0;
        m.whole_reads = counts->whole_reads - w0;
        m.partial_reads = counts->partial_reads - p0;
        std::printf("%-16s %8.2f s  %6llu commands  %5llu whole reads  %3llu partial reads\n", what, m.seconds,
                    static_cast<unsigned long long>(m.commands), static_cast<unsigned long long>(m.whole_reads),
                    static_cast<unsigned long long>(m.partial_reads));
        std::fflush(stdout);
        return m;
    };
    const auto import_once = [&] {
        auto r = import::import_new(d, work / "imports.json", work / "Photos", {}, transfer::Control{}, nullptr);
        if (!r) std::fprintf(stderr, "%s\n", r.error().message().c_str());
        return r.has_value();
    };
    const auto backup_once = [&] {
        auto r = backup::backup(d, work / "Backup", backup::BackupOptions{}, transfer::Control{}, nullptr);
        if (!r) std::fprintf(stderr, "%s\n", r.error().message().c_str());
        return r.has_value();
    };

    std::printf("%llu photos, %.1f MB, bus cap %s MB/s\n", static_cast<unsigned long long>(photos), bytes / 1e6,
                std::getenv("BENCH_RATE") ? std::getenv("BENCH_RATE") : "none");
    const auto import1 = measure("import", import_once);
    uint64_t imported = 0;
    const double import_prints = import1 ? fingerprint_all(work / "Photos", imported) : 0;
    const auto import2 = measure("import again", import_once);
    const auto backup1 = measure("backup", backup_once);
    uint64_t backed_up = 0;
    const double backup_prints = backup1 ? fingerprint_all(work / "Backup", backed_up) : 0;
    const auto backup2 = measure("backup again", backup_once);
    if (!import1 || !import2 || !backup1 || !backup2) return 1;

    std::printf("fingerprints of the import's %llu copies: %.3f s, %.1f %% of the import\n",
                static_cast<unsigned long long>(imported), import_prints, 100 * import_prints / import1->seconds);
    std::printf("fingerprints of the backup's %llu copies: %.3f s, %.1f %% of the backup\n",
                static_cast<unsigned long long>(backed_up), backup_prints, 100 * backup_prints / backup1->seconds);
    std::printf("second runs' reads of file bytes: import %llu, backup %llu\n",
                static_cast<unsigned long long>(import2->whole_reads + import2->partial_reads),
                static_cast<unsigned long long>(backup2->whole_reads + backup2->partial_reads));
    return 0;
}
