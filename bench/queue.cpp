// The job queue: snapshots emitted while a 10,000-file download job runs on the
// simulated phone (the progress throttle lets through at most one snapshot per
// 100 ms unless the current file or the finished count changes), and the cost
// of listing jobs whose reports are large.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "device/device.hpp"
#include "mock/phone.hpp"
#include "mock/transport.hpp"
#include "queue/queue.hpp"
#include "transfer/report.hpp"

namespace {

using namespace qx;
using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

// Used both for the files put on the simulated phone and for the rows of the synthetic reports, so
// the job benchmark and the report benchmarks work at the same scale.
constexpr int FILES = 10'000;

// There is no benchmark state here to report an error to, so a phone that cannot be opened ends
// the process.
device::Device open_phone(const mock::MockPhone& phone) {
    auto opened = device::Device::open("mock-1", std::nullopt, phone.transport(), {});
    if (!opened) std::abort();
    return std::move(*opened);
}

// What the callback saw of one job.
struct Seen {
    // Guards all the fields below. The queue's callback writes them through see while the
    // benchmark thread waits on cv and then reads them under the same mutex.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    uint64_t snapshots = 0;
    // Snapshots whose file and count equal the previous one's: let through by time alone.
    uint64_t timed = 0;
    // Starts far above a real gap so that the first one measured replaces it. It keeps this value
    // when no snapshot was let through by time alone.
    double min_timed_gap_ms = 1e9;
    std::optional<queue::JobSnapshot> previous;
    Clock::time_point previous_time;

    // Sorts each snapshot by comparing it with the one before. Two running snapshots with the same
    // file and the same finished count differ by time alone and raise timed; a new file, a new
    // count or a change of state raises snapshots only.
    void see(const queue::JobSnapshot& s) {
        std::lock_guard lock(mutex);
        // Read after the lock is taken, so the times follow the order in which the snapshots are
        // counted and a gap cannot come out negative.
        auto now = Clock::now();
        ++snapshots;
        if (previous && previous->state == s.state && s.state == queue::JobState::Running &&
            previous->progress.current == s.progress.current &&
            previous->progress.files_done == s.progress.files_done) {
            ++timed;
            // The gap runs from the previous snapshot of whatever kind, not from the previous
            // timed one. With a file change at 0 ms and timed snapshots at 100 and 205 ms, the
            // gaps are 100 and 105.
            double gap = std::chrono::duration<double, std::milli>(now - previous_time).count();
            if (gap < min_timed_gap_ms) min_timed_gap_ms = gap;
        }
        // Stored before done is set, so a waiter that sees done can dereference previous and find
        // the final state in it.
        previous = s;
        previous_time = now;
        // Nothing sets done back to false, so one Seen serves one job; the benchmarks make a new
        // one for each iteration.
        if (queue::is_final(s.state)) {
            done = true;
            cv.notify_all();
        }
    }
};

void BM_DownloadJobSnapshots(benchmark::State& state) {
    const uint64_t size = static_cast<uint64_t>(state.range(0));
    mock::MockPhone phone = mock::MockPhone::bare();
    // Counting from 100000 gives all names the same width, IMG_100000 to IMG_109999. The byte
    // argument wraps after 255, and the last argument grows by one per file.
    for (int i = 0; i < FILES; ++i)
        (void)phone.add_synthetic_file(mock::INTERNAL_STORAGE, "DCIM/Camera/IMG_" + std::to_string(100000 + i) + ".jpg",
                                       size, static_cast<uint8_t>(i), 1700000000 + i);
    device::Device device = open_phone(phone);
    // The process id keeps two runs on one machine from writing into, or removing, each other's
    // folder.
    const stdfs::path dest = stdfs::temp_directory_path() / ("vantorell_bench_queue_" + std::to_string(::getpid()));

    uint64_t snapshots = 0, timed = 0;
    double seconds = 0, min_gap = 1e9;
    for (auto _ : state) {
        // Each job must start without the files of an earlier one, or it could find its targets
        // already present.
        stdfs::remove_all(dest);
        // The lambda holds its own reference, so the record lives as long as the callback does,
        // even if the queue keeps the callback beyond this scope.
        auto seen = std::make_shared<Seen>();
        auto callback = std::make_shared<const queue::Callback>([seen](const queue::JobSnapshot& s) { seen->see(s); });
        auto q = queue::TransferQueue::new_(device, callback);
        if (!q) std::abort();
        // Taken before add, so the measured seconds cover queueing the job as well as running it.
        auto start = Clock::now();
        q->add(queue::JobRequest{queue::DownloadRequest{mock::INTERNAL_STORAGE, {"/DCIM/Camera"}, dest.string(), {}}});
        {
            std::unique_lock lock(seen->mutex);
            // The predicate covers a job that ends before this thread begins to wait, as well as
            // spurious wakeups.
            seen->cv.wait(lock, [&] { return seen->done; });
            if (seen->previous->state != queue::JobState::Completed) state.SkipWithError("the download failed");
            snapshots += seen->snapshots;
            timed += seen->timed;
            if (seen->min_timed_gap_ms < min_gap) min_gap = seen->min_timed_gap_ms;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    stdfs::remove_all(dest);
    state.counters["snapshots_per_job"] = static_cast<double>(snapshots) / state.iterations();
    state.counters["snapshots_per_s"] = snapshots / seconds;
    // The throttle's share: at most 10 per second, about 100 ms apart (gaps are
    // measured when the callback runs, so a delivery held up by a busy machine
    // can shorten the gap after it).
    state.counters["timed_per_s"] = timed / seconds;
    // With no timed snapshot min_gap is still the 1e9 it began with, so 0 is reported in its
    // place.
    state.counters["min_timed_gap_ms"] = timed ? min_gap : 0;
}
// One iteration is one whole job of 10,000 files: about 10 MB in all at 1024 bytes each and 655 MB
// at 65536. Real time is used because this thread mostly sleeps on the condition variable while
// the job runs, so its CPU time would say little.
BENCHMARK(BM_DownloadJobSnapshots)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One large file read in small pieces: the engine reports progress for every
// piece, and only the throttle decides what reaches the callback.
void BM_LargeFileSnapshots(benchmark::State& state) {
    mock::MockPhone phone = mock::MockPhone::bare();
    (void)phone.add_synthetic_file(mock::INTERNAL_STORAGE, "Movies/long.mp4", 256ull << 20, 7, 1700000000);
    device::Device device = open_phone(phone);
    const stdfs::path dest = stdfs::temp_directory_path() / ("vantorell_bench_queue_big_" + std::to_string(::getpid()));
    uint64_t snapshots = 0;
    double seconds = 0;
    for (auto _ : state) {
        stdfs::remove_all(dest);
        auto seen = std::make_shared<Seen>();
        auto callback = std::make_shared<const queue::Callback>([seen](const queue::JobSnapshot& s) { seen->see(s); });
        auto q = queue::TransferQueue::new_(device, callback);
        if (!q) std::abort();
        transfer::TransferOptions options;
        // Pieces of 64 KiB cut the 256 MiB file into 4096, which gives the throttle many progress
        // reports within a single file.
        options.chunk_size = 65536;
        auto start = Clock::now();
        q->add(queue::JobRequest{
            queue::DownloadRequest{mock::INTERNAL_STORAGE, {"/Movies/long.mp4"}, dest.string(), options}});
        // Declared after q, so it is unlocked before q is destroyed; a callback made during the
        // queue's teardown could otherwise block on a mutex this thread still holds.
        std::unique_lock lock(seen->mutex);
        seen->cv.wait(lock, [&] { return seen->done; });
        if (seen->previous->state != queue::JobState::Completed) state.SkipWithError("the download failed");
        snapshots += seen->snapshots;
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    stdfs::remove_all(dest);
    state.counters["snapshots_per_job"] = static_cast<double>(snapshots) / state.iterations();
    state.counters["snapshots_per_s"] = snapshots / seconds;
}
BENCHMARK(BM_LargeFileSnapshots)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A queue holding `jobs` completed jobs, each with a report of 10,000 files.
void BM_JobsWithLargeReports(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(0));
    mock::MockPhone phone = mock::MockPhone::bare();
    device::Device device = open_phone(phone);

    transfer::TransferReport report;
    for (int i = 0; i < FILES; ++i)
        report.add({"/DCIM/Camera/IMG_" + std::to_string(100000 + i) + ".jpg",
                    "/home/me/Pictures/IMG_" + std::to_string(100000 + i) + ".jpg", 4'000'000,
                    transfer::Outcome::Copied, std::nullopt, false, std::nullopt});
    // Built once and returned by the runner below for each job, so setting up 100 jobs does not
    // mean converting the report 100 times.
    const nlohmann::json big = report.to_json();

    // A mutex and a condition variable cannot be moved or copied, so they sit behind a shared
    // pointer that the callback can hold by value. The same mutex guards finished.
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto finished = std::make_shared<int>(0);
    auto callback = std::make_shared<const queue::Callback>([done, finished](const queue::JobSnapshot& s) {
        if (!queue::is_final(s.state)) return;
        std::lock_guard lock(done->first);
        ++*finished;
        done->second.notify_all();
    });
    queue::TransferQueue::Hooks hooks;
    // Stands in for the transfer itself, so the jobs finish without touching the phone. It
    // captures big by reference, which holds because big is declared before q and therefore
    // outlives it.
    hooks.runner = [&big](const device::Device&, const queue::JobRequest&, const transfer::Control&,
                          const transfer::ProgressCallback&) -> Result<nlohmann::json> { return big; };
    auto q = queue::TransferQueue::new_(device, callback, hooks);
    if (!q) std::abort();
    for (int k = 0; k < jobs; ++k)
        q->add(queue::JobRequest{queue::DownloadRequest{mock::INTERNAL_STORAGE, {"/DCIM"}, "/tmp/x", {}}});
    {
        std::unique_lock lock(done->first);
        // The timed loop must not start while jobs are still running, or it would list a mix of
        // pending and completed jobs whose reports are not all there.
        done->second.wait(lock, [&] { return *finished == jobs; });
    }

    for (auto _ : state) {
        auto listed = q->jobs();
        benchmark::DoNotOptimize(listed.data());
    }
    // An item is one listed job. Comparing the runs with 1 and 100 jobs shows how the cost grows
    // with the length of the list.
    state.SetItemsProcessed(state.iterations() * jobs);
}
BENCHMARK(BM_JobsWithLargeReports)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// Writing one snapshot with a 10,000-file report as JSON text (what the C
// interface does for each snapshot it hands out).
void BM_SnapshotTextWithLargeReport(benchmark::State& state) {
    transfer::TransferReport report;
    for (int i = 0; i < FILES; ++i)
        report.add({"/DCIM/Camera/IMG_" + std::to_string(100000 + i) + ".jpg",
                    "/home/me/Pictures/IMG_" + std::to_string(100000 + i) + ".jpg", 4'000'000,
                    transfer::Outcome::Copied, std::nullopt, false, std::nullopt});
    queue::JobSnapshot s;
    s.id = 1;
    s.title = "Camera";
    s.state = queue::JobState::Completed;
    // The JSON tree is made before the loop, so the timing covers turning the snapshot into text
    // and not building the report.
    s.report = std::make_shared<const nlohmann::json>(report.to_json());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = s.to_json();
        // The sizes are summed as they come and become the bytes processed, so the throughput is
        // that of the JSON text written.
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SnapshotTextWithLargeReport)->Unit(benchmark::kMillisecond);

} // namespace
