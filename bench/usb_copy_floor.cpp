// Downloads and the backup beside their floor, over the virtual USB bus: a
// plain read of the same files through the core's own session (one GetObject
// each, every piece written straight to a file, nothing else) against the
// core's download of them (one big file, then a camera folder of photos) and
// against the backup and the import of that folder, run in turn in each round, so that a
// machine that gets busier slows every case alike. Prints each case's median
// of the rounds, its fraction of the link and what each file costs beyond its
// bytes, the ratios the goals are set in, and the phone transactions each
// file took.
// Run by hand through e2e/bench-usb-vusb --floor (uncapped, at 40 MB/s and at
// 150 MB/s, on two pinned cores); started without the bus, it says so and
// fails.
//
// Environment: BENCH_MIB (the big file, default 256), BENCH_PHOTOS (default
// 1005, of about 512 KiB each), BENCH_ROUNDS (default 7), BENCH_RATE (the
// bus's cap in MB/s, 0 for none), BENCH_CASES (a comma-separated subset of
// plain-file, file, plain-photos, photos, backup, import; for a profile of one
// case).
//
// The program has its own main: Google Benchmark runs each benchmark's
// repetitions one after another, not in turn with the others'.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup/run.hpp"
#include "device/device.hpp"
#include "import/media.hpp"
#include "manager/device_manager.hpp"
#include "ptp/codes.hpp"
#include "transfer/control.hpp"
#include "transfer/options.hpp"
#include "transfer/progress.hpp"
#include "usb_bench_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qx;

using ::bench::env_number;
using ::bench::write_file;
constexpr const char* kPhoneId = ::bench::kUsbPhoneId;

// A photo of about 512 KiB: 512 KiB give or take up to 16 KiB.
uint64_t photo_size(uint64_t i) { return (512 << 10) + (i * 7919) % (32 << 10) - (16 << 10); }

// Writes each piece of a data phase straight to a file descriptor.
class FdSink final : public session::DataSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    Status data(std::span<const uint8_t> bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n <= 0) return fail(error::Error::from_errno(errno));
            bytes = bytes.subspan(static_cast<size_t>(n));
        }
        return {};
    }

  private:
    int fd_;
};

// The transactions the phone's session has begun since it was opened.
uint32_t transactions(const device::Device& d) {
    auto n = d.with([](session::Session& s) -> Result<uint32_t> { return s.next_transaction_id(); });
    return n ? *n : 0;
}

struct Phone {
    std::optional<manager::DeviceManager> manager;
    std::optional<device::Device> device;
    uint32_t storage = 0;
    fs::path work;
};

// The floor: each file read with one GetObject into a file of its own.
Status plain_read(const device::Device& d, const std::vector<device::Entry>& files, const fs::path& into) {
    for (const device::Entry& e : files) {
        const int fd = ::open((into / e.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return fail(error::Error::from_errno(errno));
        FdSink sink(fd);
        auto r = d.with([&](session::Session& s) { return s.call_into(ptp::codes::op::GET_OBJECT, {e.handle}, sink); });
        ::close(fd);
        if (!r) return fail(std::move(r.error()));
    }
    return {};
}

Status download(const device::Device& d, const device::Entry& what, const fs::path& into) {
    transfer::TransferOptions o;
    o.collision = transfer::Collision::Replace;
    auto report = d.download_entries({what}, into, o, transfer::Control::create(), [](const transfer::Progress&) {});
    if (!report) return fail(std::move(report.error()));
    if (!report->failed.empty()) return fail(error::Error::io(report->failed.front().error.dump()));
    return {};
}

struct Case {
    Case(std::string n, std::string w, uint64_t b, uint64_t f, std::function<Status(const fs::path&)> r)
        : name(std::move(n)), what(std::move(w)), bytes(b), files(f), run(std::move(r)) {}
    std::string name;
    std::string what;
    uint64_t bytes = 0;
    uint64_t files = 0;
    std::function<Status(const fs::path&)> run;
    std::vector<double> seconds;
    uint64_t requests = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool wanted(const std::string& name) {
    const char* cases = std::getenv("BENCH_CASES");
    if (cases == nullptr || *cases == '\0') return true;
    const std::string list = std::string(",") + cases + ",";
    return list.find("," + name + ",") != std::string::npos;
}

} // namespace

int main() {
    const char* storage_dir = std::getenv("E2E_STORAGE");
    if (std::getenv("VUSB_HOST_SOCK") == nullptr || storage_dir == nullptr) {
        std::fprintf(stderr, "not on the virtual USB bus: run e2e/bench-usb-vusb --floor\n");
        return 2;
    }
    const uint64_t big = env_number("BENCH_MIB", 256) << 20;
    const uint64_t photos = env_number("BENCH_PHOTOS", 1005);
    const uint64_t rounds = std::max<uint64_t>(1, env_number("BENCH_ROUNDS", 7));
    const double rate = static_cast<double>(env_number("BENCH_RATE", 0));

    // The phone's storage: the big file and the camera folder, nothing else.
    const fs::path storage(storage_dir);
    write_file(storage / "big.bin", big, 1);
    uint64_t photo_bytes = 0;
    fs::create_directories(storage / "DCIM" / "Camera");
    for (uint64_t i = 0; i < photos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05llu.jpg", static_cast<unsigned long long>(i));
        write_file(storage / "DCIM" / "Camera" / name, photo_size(i), static_cast<uint32_t>(i + 2));
        photo_bytes += photo_size(i);
    }

    Phone p;
    p.work = fs::temp_directory_path() / ("vantorell-bench-floor-" + std::to_string(::getpid()));
    fs::remove_all(p.work);
    fs::create_directories(p.work);
    struct Tidy {
        fs::path path;
        ~Tidy() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } tidy{p.work};

    p.manager.emplace(manager::DeviceManager::default_());
    auto opened = p.manager->open(kPhoneId);
    if (!opened) {
        std::fprintf(stderr, "cannot open the phone: %s\n", opened.error().message().c_str());
        return 1;
    }
    p.device.emplace(std::move(*opened));
    auto storages = p.device->storages();
    if (!storages || storages->empty()) {
        std::fprintf(stderr, "the phone shows no storage\n");
        return 1;
    }
    p.storage = storages->front().id;
    const device::Device& d = *p.device;
    auto big_entry = d.stat(p.storage, "/big.bin");
    auto camera = d.stat(p.storage, "/DCIM/Camera");
    auto camera_files = d.list(p.storage, "/DCIM/Camera");
    if (!big_entry || !camera || !camera_files) {
        std::fprintf(stderr, "the phone's files are not there\n");
        return 1;
    }

    std::vector<Case> cases;
    cases.emplace_back("plain-file", "plain read", big, 1,
                       [&](const fs::path& into) { return plain_read(d, {*big_entry}, into); });
    cases.emplace_back("file", "download", big, 1, [&](const fs::path& into) { return download(d, *big_entry, into); });
    cases.emplace_back("plain-photos", "plain read", photo_bytes, photos,
                       [&](const fs::path& into) { return plain_read(d, *camera_files, into); });
    cases.emplace_back("photos", "download", photo_bytes, photos,
                       [&](const fs::path& into) { return download(d, *camera, into); });
    // The backup of a phone that holds the camera folder and the big file,
    // the big file left out: the camera folder alone is backed up.
    backup::BackupOptions backing;
    backing.exclude.push_back({p.storage, "/big.bin"});
    cases.emplace_back("backup", "backup", photo_bytes, photos, [&](const fs::path& into) -> Status {
        auto r = backup::backup(d, into, backing, transfer::Control::create(), nullptr);
        if (!r) return fail(std::move(r.error()));
        if (r->transfer.files.size() != photos)
            return fail(error::Error::io("the backup copied " + std::to_string(r->transfer.files.size()) + " files"));
        return {};
    });
    // The import of the camera folder's photos into a folder of their own,
    // with a history of its own: every photo is new.
    cases.emplace_back("import", "import", photo_bytes, photos, [&](const fs::path& into) -> Status {
        auto r = import::import_new(d, into / "imports.json", into / "Photos", import::ImportOptions{},
                                    transfer::Control::create(), nullptr);
        if (!r) return fail(std::move(r.error()));
        if (r->transfer.files.size() != photos)
            return fail(error::Error::io("the import copied " + std::to_string(r->transfer.files.size()) + " files"));
        return {};
    });
    std::erase_if(cases, [](const Case& c) { return !wanted(c.name); });

    for (uint64_t round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            const fs::path into = p.work / c.name;
            fs::remove_all(into);
            fs::create_directories(into);
            // Every case starts from a disk that has written out the last
            // one's files.
            ::sync();
            const uint32_t begun = transactions(d);
            const auto start = std::chrono::steady_clock::now();
            const Status s = c.run(into);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            c.requests += transactions(d) - begun;
            if (!s) {
                std::fprintf(stderr, "%s failed: %s\n", c.name.c_str(), s.error().message().c_str());
                return 1;
            }
            c.seconds.push_back(took);
            std::printf("round %llu %-13s %8.3f s\n", static_cast<unsigned long long>(round + 1), c.name.c_str(), took);
            std::fflush(stdout);
        }
    }

    std::map<std::string, double> medians;
    for (const Case& c : cases) medians[c.name] = median(c.seconds);
    // What each file costs beyond its bytes: at a cap, beyond the time the
    // link takes for them; uncapped, beyond the plain read of the same files.
    auto beyond = [&](const Case& c) -> std::optional<double> {
        const double m = medians[c.name];
        if (rate > 0) return (m - static_cast<double>(c.bytes) / (rate * 1e6)) * 1e3 / static_cast<double>(c.files);
        const char* plain = c.files == 1 ? "plain-file" : "plain-photos";
        if (!medians.contains(plain)) return std::nullopt;
        return (m - medians[plain]) * 1e3 / static_cast<double>(c.files);
    };
    std::printf("\n%-13s %-11s %8s %9s %9s %13s %14s", "case", "", "median s", "MB/s", "ms/file", "requests/file",
                rate > 0 ? "beyond bytes" : "beyond plain");
    if (rate > 0) std::printf(" %9s", "of link");
    std::printf("\n");
    for (const Case& c : cases) {
        const double m = medians[c.name];
        const double mbs = static_cast<double>(c.bytes) / m / 1e6;
        std::printf("%-13s %-11s %8.3f %9.1f %9.3f %13.2f", c.name.c_str(), c.what.c_str(), m, mbs,
                    m * 1e3 / static_cast<double>(c.files),
                    static_cast<double>(c.requests) / static_cast<double>(rounds * c.files));
        if (const auto b = beyond(c))
            std::printf(" %11.3f ms", *b);
        else
            std::printf(" %14s", "");
        if (rate > 0) std::printf(" %9.3f", mbs / rate);
        std::printf("\n");
    }
    // The ratio of the medians, and the median of each round's own ratio:
    // the cases of one round ran side by side, so a machine that got busier
    // between rounds moves the second less.
    auto ratio = [&](const char* label, const char* a, const char* b, double goal) {
        const Case* ca = nullptr;
        const Case* cb = nullptr;
        for (const Case& c : cases) {
            if (c.name == a) ca = &c;
            if (c.name == b) cb = &c;
        }
        if (ca == nullptr || cb == nullptr || medians[b] <= 0) return;
        std::vector<double> each;
        for (size_t i = 0; i < ca->seconds.size() && i < cb->seconds.size(); ++i)
            each.push_back(ca->seconds[i] / cb->seconds[i]);
        const double r = medians[a] / medians[b];
        const double paired = median(each);
        std::printf("%-34s %6.3f  per round %6.3f  (goal %.2f: %s)\n", label, r, paired, goal,
                    std::max(r, paired) <= goal   ? "met"
                    : std::min(r, paired) <= goal ? "met by one"
                                                  : "missed");
    };
    std::printf("\n%-34s %6s\n", "ratio", "of medians");
    ratio("big file: download / plain read", "file", "plain-file", 1.05);
    ratio("photos: download / plain read", "photos", "plain-photos", 1.05);
    ratio("photos: backup / download", "backup", "photos", 1.10);
    ratio("photos: import / download", "import", "photos", 1.10);
    // The photos' goals at a cap: the fraction of the link (0.99 at 40 MB/s,
    // 0.93 on a faster link) and, on a faster link, at most 0.4 ms a file
    // beyond the bytes.
    for (const Case& c : cases) {
        if (rate <= 0 || c.name != "photos") continue;
        const double of_link = static_cast<double>(c.bytes) / medians[c.name] / 1e6 / rate;
        const double goal = rate > 40 ? 0.93 : 0.99;
        std::printf("%-34s %6.3f  (goal %.2f: %s)\n", "photos: fraction of the link", of_link, goal,
                    of_link >= goal ? "met" : "missed");
        if (rate > 40)
            if (const auto b = beyond(c))
                std::printf("%-34s %6.3f  (goal 0.40: %s)\n", "photos: ms a file beyond the bytes", *b,
                            *b <= 0.4 ? "met" : "missed");
    }
    return 0;
}
