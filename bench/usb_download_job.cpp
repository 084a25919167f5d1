// The whole download job of a camera folder as a person starts it, over the
// virtual USB bus, beside the plainest whole read of the same files and the
// link: each round opens the phone afresh (nothing of it known), finds the
// folder, then
// - plain: asks for the folder's handles and, file by file, the object's
//   info (for its name) and its bytes with one GetObject written straight to
//   a file, nothing else;
// - job: downloads the folder with the core's download job (its plan, its
//   listing of the folder, the copy and its end);
// and closes the phone. The two run in turn in each round, so that a machine
// that gets busier slows both alike. Prints each case's median from the
// phone's opening to the end of the work (the phone's closing, which waits up
// to half a second for its event reader, left out), and of the part after the
// folder is found (the opening, the same in both, left out), the processor
// time this program spent on that part (all its threads; on a busy machine
// the part of the cost that the load doesn't stretch), its fraction of the
// link at a cap, and the ratio of the job to the plain read.
// With BENCH_LIST_FILES set, a folder of that many small files is listed the
// same two ways instead: the plain names-only listing (its handles, then one
// object's info at a time, the name taken) against the core's listing, and
// the core's listing made to read each object's info rather than its own
// property list (list-info).
// Run by hand through e2e/bench-usb-vusb --job (uncapped, at 40 MB/s and at
// 150 MB/s, on two pinned cores); started without the bus, it says so and
// fails.
//
// Environment: BENCH_PHOTOS (default 1005, of about 512 KiB each),
// BENCH_ROUNDS (default 5), BENCH_RATE (the bus's cap in MB/s, 0 for none),
// BENCH_LIST_FILES (a listing instead of the downloads).
//
// The program has its own main: the cases run in turn in each round.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/device.hpp"
#include "manager/device_manager.hpp"
#include "ptp/codes.hpp"
#include "ptp/data.hpp"
#include "ptp/datasets.hpp"
#include "transfer/control.hpp"
#include "transfer/options.hpp"
#include "transfer/progress.hpp"
#include "usb_bench_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qx;
namespace op = ptp::codes::op;

using ::bench::env_number;
using ::bench::write_file;
constexpr const char* kPhoneId = ::bench::kUsbPhoneId;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The processor time this process has used so far (all its threads, user and
// system), in seconds.
double cpu_seconds() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    const auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

// A photo of about 512 KiB: 512 KiB give or take up to 16 KiB.
uint64_t photo_size(uint64_t i) { return (512 << 10) + (i * 7919) % (32 << 10) - (16 << 10); }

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

// The folder's handles, asked for plainly.
Result<std::vector<uint32_t>> plain_handles(const device::Device& d, uint32_t storage, uint32_t folder) {
    auto answer = d.with([&](session::Session& s) { return s.call_in(op::GET_OBJECT_HANDLES, {storage, 0, folder}); });
    if (!answer) return fail(std::move(answer.error()));
    ptp::data::Reader reader(answer->first);
    return reader.u32_array();
}

// An object's name, asked for plainly.
Result<std::string> plain_name(const device::Device& d, uint32_t handle) {
    auto answer = d.with([&](session::Session& s) { return s.call_in(op::GET_OBJECT_INFO, {handle}); });
    if (!answer) return fail(std::move(answer.error()));
    auto info = ptp::datasets::ObjectInfo::parse(answer->first);
    if (!info) return fail(std::move(info.error()));
    return info->filename;
}

// The times of one run: from the phone's opening to the end of the work, and
// from the folder found to the end of the work; and the processor time this
// program spent on the work (on a busy machine, the part of the work's cost
// that the load doesn't stretch).
struct Times {
    double whole = 0;
    double work = 0;
    double cpu = 0;
};

// Opens the phone afresh, finds `folder`, runs `work` on it, closes the phone.
Result<Times> with_fresh_phone(const std::string& folder,
                               const std::function<Status(const device::Device&, const device::Entry&)>& work) {
    const auto start = Clock::now();
    manager::DeviceManager manager = manager::DeviceManager::default_();
    device::Device d = QX_TRY(manager.open(kPhoneId));
    const std::vector<device::Storage> storages = QX_TRY(d.storages());
    if (storages.empty()) return fail(error::Error::io("the phone shows no storage"));
    const device::Entry found = QX_TRY(d.stat(storages.front().id, folder));
    const auto found_at = Clock::now();
    const double cpu_at = cpu_seconds();
    const Status done = work(d, found);
    Times t;
    t.work = since(found_at);
    t.cpu = cpu_seconds() - cpu_at;
    // The job is over here for the person who started it: the phone's
    // closing (which waits for its event reader's next time-out, up to half
    // a second) is not counted.
    t.whole = since(start);
    d.close();
    if (!done) return fail(std::move(done.error()));
    return t;
}

struct Case {
    Case(std::string n, std::function<Result<Times>(const fs::path&)> r) : name(std::move(n)), run(std::move(r)) {}
    std::string name;
    std::function<Result<Times>(const fs::path&)> run;
    std::vector<double> whole;
    std::vector<double> work;
    std::vector<double> cpu;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main() {
    const char* storage_dir = std::getenv("E2E_STORAGE");
    if (std::getenv("VUSB_HOST_SOCK") == nullptr || storage_dir == nullptr) {
        std::fprintf(stderr, "not on the virtual USB bus: run e2e/bench-usb-vusb --job\n");
        return 2;
    }
    const uint64_t photos = env_number("BENCH_PHOTOS", 1005);
    const uint64_t rounds = std::max<uint64_t>(1, env_number("BENCH_ROUNDS", 5));
    const double rate = static_cast<double>(env_number("BENCH_RATE", 0));
    const uint64_t list_files = env_number("BENCH_LIST_FILES", 0);

    const fs::path storage(storage_dir);
    uint64_t bytes = 0;
    std::string folder = "/DCIM/Camera";
    if (list_files > 0) {
        folder = "/many" + std::to_string(list_files);
        fs::create_directories(storage / folder.substr(1));
        for (uint64_t i = 0; i < list_files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "file%05llu.txt", static_cast<unsigned long long>(i));
            write_file(storage / folder.substr(1) / name, 16, static_cast<uint32_t>(i));
        }
    } else {
        fs::create_directories(storage / "DCIM" / "Camera");
        for (uint64_t i = 0; i < photos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05llu.jpg", static_cast<unsigned long long>(i));
            write_file(storage / "DCIM" / "Camera" / name, photo_size(i), static_cast<uint32_t>(i + 2));
            bytes += photo_size(i);
        }
    }
    const uint64_t files = list_files > 0 ? list_files : photos;

    const fs::path work = fs::temp_directory_path() / ("vantorell-bench-job-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    struct Tidy {
        fs::path path;
        ~Tidy() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } tidy{work};

    std::vector<Case> cases;
    if (list_files > 0) {
        cases.emplace_back("plain-list", [&](const fs::path&) {
            return with_fresh_phone(folder, [&](const device::Device& d, const device::Entry& f) -> Status {
                const std::vector<uint32_t> hs = QX_TRY(plain_handles(d, f.storage_id, f.handle));
                size_t named = 0;
                for (uint32_t h : hs) named += QX_TRY(plain_name(d, h)).empty() ? 0 : 1;
                if (named != files) return fail(error::Error::io("names missing"));
                return {};
            });
        });
        cases.emplace_back("list", [&](const fs::path&) {
            return with_fresh_phone(folder, [&](const device::Device& d, const device::Entry& f) -> Status {
                const auto listed = QX_TRY(d.list(f.storage_id, f.path));
                if (listed.size() != files) return fail(error::Error::io("entries missing"));
                return {};
            });
        });
        // The core's listing read with each object's info rather than its
        // own property list: what the form of the phone's answer costs.
        cases.emplace_back("list-info", [&](const fs::path&) {
            return with_fresh_phone(folder, [&](const device::Device& d, const device::Entry& f) -> Status {
                d.shared()->prop_list_mode.store(static_cast<uint8_t>(device::PropListMode::ObjectInfo));
                const auto listed = QX_TRY(d.list(f.storage_id, f.path));
                if (listed.size() != files) return fail(error::Error::io("entries missing"));
                return {};
            });
        });
    } else {
        cases.emplace_back("plain", [&](const fs::path& into) {
            return with_fresh_phone(folder, [&](const device::Device& d, const device::Entry& f) -> Status {
                const std::vector<uint32_t> hs = QX_TRY(plain_handles(d, f.storage_id, f.handle));
                for (uint32_t h : hs) {
                    const std::string name = QX_TRY(plain_name(d, h));
                    const int fd = ::open((into / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                    if (fd < 0) return fail(error::Error::from_errno(errno));
                    FdSink sink(fd);
                    auto r = d.with([&](session::Session& s) { return s.call_into(op::GET_OBJECT, {h}, sink); });
                    ::close(fd);
                    if (!r) return fail(std::move(r.error()));
                }
                return {};
            });
        });
        cases.emplace_back("job", [&](const fs::path& into) {
            return with_fresh_phone(folder, [&](const device::Device& d, const device::Entry& f) -> Status {
                transfer::TransferOptions o;
                o.collision = transfer::Collision::Replace;
                auto report = QX_TRY(
                    d.download_entries({f}, into, o, transfer::Control::create(), [](const transfer::Progress&) {}));
                if (!report.failed.empty()) return fail(error::Error::io(report.failed.front().error.dump()));
                if (report.files.size() != files) return fail(error::Error::io("files missing"));
                return {};
            });
        });
    }

    for (uint64_t round = 0; round < rounds; ++round) {
        // The order turns each round, so that neither case always goes first.
        for (size_t k = 0; k < cases.size(); ++k) {
            Case& c = cases[(k + round) % cases.size()];
            const fs::path into = work / c.name;
            fs::remove_all(into);
            fs::create_directories(into);
            ::sync();
            auto t = c.run(into);
            if (!t) {
                std::fprintf(stderr, "%s failed: %s\n", c.name.c_str(), t.error().message().c_str());
                return 1;
            }
            c.whole.push_back(t->whole);
            c.work.push_back(t->work);
            c.cpu.push_back(t->cpu);
            std::printf("round %llu %-11s %8.3f s whole, %8.3f s after the folder is found (%.3f s of processor)\n",
                        static_cast<unsigned long long>(round + 1), c.name.c_str(), t->whole, t->work, t->cpu);
            std::fflush(stdout);
        }
    }

    std::printf("\n%-11s %9s %9s %9s %12s %9s", "case", "whole s", "open s", "work s", "ms/file", "cpu s");
    if (rate > 0) std::printf(" %9s %9s", "link s", "of link");
    std::printf("\n");
    const double link = rate > 0 ? static_cast<double>(bytes) / (rate * 1e6) : 0;
    for (const Case& c : cases) {
        const double whole = median(c.whole);
        const double part = median(c.work);
        std::printf("%-11s %9.3f %9.3f %9.3f %12.3f %9.3f", c.name.c_str(), whole, whole - part, part,
                    part * 1e3 / static_cast<double>(files), median(c.cpu));
        if (rate > 0 && bytes > 0) std::printf(" %9.3f %9.3f", link, link / whole);
        std::printf("\n");
    }
    // Each case against the first, whole and after the folder is found, as
    // the ratio of the medians and the median of each round's.
    std::printf("\n");
    for (size_t k = 1; k < cases.size(); ++k) {
        auto paired = [&](const std::vector<double> Case::*times) {
            std::vector<double> each;
            for (size_t i = 0; i < (cases[0].*times).size(); ++i)
                each.push_back((cases[k].*times)[i] / (cases[0].*times)[i]);
            return median(each);
        };
        std::printf("%s / %s: whole %.3f (per round %.3f), after the folder is found %.3f (per round %.3f)\n",
                    cases[k].name.c_str(), cases[0].name.c_str(), median(cases[k].whole) / median(cases[0].whole),
                    paired(&Case::whole), median(cases[k].work) / median(cases[0].work), paired(&Case::work));
    }
    return 0;
}
