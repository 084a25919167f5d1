// The job queue: long phone jobs (downloads, uploads, imports of new media,
// backups) run one after another on a worker thread of the queue's own, each
// change of a job reported as a snapshot (see queue/delivery.hpp for how
// snapshots reach the callback).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/device.hpp"
#include "error/error.hpp"
#include "queue/delivery.hpp"
#include "queue/request.hpp"
#include "queue/snapshot.hpp"
#include "transfer/control.hpp"
#include "transfer/progress.hpp"

namespace qx::queue {

// The monotonic clock of the progress throttle.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Runs one job on the worker thread and answers its report.
using Runner = std::function<Result<nlohmann::json>(const device::Device&, const JobRequest&, const transfer::Control&,
                                                    const transfer::ProgressCallback&)>;

// At most one progress snapshot per job in this time, unless the current file
// or the count of finished files changes.
inline constexpr std::chrono::milliseconds progress_interval{100};
// The worker looks at the stop flag at least this often.
inline constexpr std::chrono::milliseconds idle_wake{500};

struct Job {
    JobSnapshot snapshot;
    JobRequest request;
    // When the last progress snapshot was posted; none before the first.
    std::optional<std::chrono::steady_clock::time_point> last_emission;
    transfer::Control control;
    bool started = false; // the worker has taken it; never reset
};

// The state shared by the handle, the worker and the progress callbacks.
struct Inner {
    Inner(device::Device device, std::shared_ptr<Delivery> delivery, Clock clock, Runner runner)
        : device(std::move(device)), delivery(std::move(delivery)), clock(std::move(clock)), runner(std::move(runner)) {
    }
    // Nothing is posted any more: the delivery ends once it has delivered
    // what waits.
    ~Inner() { delivery->close(); }
    Inner(const Inner&) = delete;
    Inner& operator=(const Inner&) = delete;

    const device::Device device;
    // One lock over the list and every job's snapshot, request, started flag
    // and last emission time. Snapshots are posted to the delivery under it,
    // so that they are delivered in the order they were taken.
    std::mutex lock;
    std::vector<Job> jobs;
    std::condition_variable wake;
    const std::shared_ptr<Delivery> delivery;
    std::atomic<uint64_t> next_id{1};
    std::atomic<bool> stop{false};
    const Clock clock;
    const Runner runner;

    // The job with this id, or null. Called with the lock held.
    Job* find(uint64_t id);
    // Stores a progress report of a running job and posts its snapshot for
    // the delivery thread unless the throttle holds it back. Never calls the
    // callback: engines report progress while they hold the phone.
    void progress(uint64_t id, const transfer::Progress& progress);
};

// The body of the worker thread: runs queued jobs in list order until the
// stop flag is set, then lets go of the state.
void worker(std::shared_ptr<Inner> inner);

// Runs a job with the engine of its kind and turns the engine's result into
// the job's report.
Result<nlohmann::json> run_job(const device::Device& device, const JobRequest& request,
                               const transfer::Control& control, const transfer::ProgressCallback& progress);

class TransferQueue {
  public:
    // What tests may replace: the throttle's clock and the engines.
    struct Hooks {
        Clock clock;
        Runner runner;
    };

    // Starts the "vantorell-transfers" worker and, with a callback, the
    // "vantorell-snapshots" delivery thread; fails only when the system
    // cannot start a thread. The queue keeps the phone alive.
    //
    // Snapshots reach the callback one at a time, in the order they were
    // taken (a progress snapshot never after a newer change of its job), and
    // with no lock held. Those of add, pause, resume and cancel are delivered
    // on the calling thread before the call returns, together with any older
    // snapshot still waiting; the worker's (running, progress, end) on the
    // delivery thread, where a progress snapshot still waiting is replaced
    // by a newer one. A call of add, pause, resume or cancel waits for a
    // callback under way on another thread to return, so a callback must
    // not wait for another thread that makes one of those calls.
    static Result<TransferQueue> new_(device::Device device, std::shared_ptr<const Callback> callback);
    static Result<TransferQueue> new_(device::Device device, std::shared_ptr<const Callback> callback, Hooks hooks);

    TransferQueue(TransferQueue&&) noexcept = default;
    TransferQueue& operator=(TransferQueue&& other) noexcept;
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    // Sets the stop flag and the cancel flag of every job and wakes the
    // worker; waits neither for it nor for a callback under way. A running
    // job's engine stops at its next look at the flag and its final snapshot
    // is still delivered; the delivery thread ends after the worker, once
    // everything posted has been delivered.
    ~TransferQueue();

    // Appends a job and answers its id; its queued snapshot is delivered
    // before this returns. Never refuses a request.
    uint64_t add(JobRequest request);

    // Copies of every snapshot, in list order.
    std::vector<JobSnapshot> jobs() const;

    // Act on the job with this id, or on every job when it is 0; true when a
    // snapshot changed at once (and was delivered before the return).
    bool pause(uint64_t id);
    bool resume(uint64_t id);
    bool cancel(uint64_t id);

    // Removes every completed, failed and cancelled job; emits nothing.
    void clear_finished();

  private:
    explicit TransferQueue(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
    void drop();

    std::shared_ptr<Inner> inner_;
};

} // namespace qx::queue
