/*
 * Phone jobs are kept in a list and run one at a time by a worker thread that shares Inner with
 * the handle. A request enters through add; the worker takes the first queued job, runs it without
 * the lock and stores its outcome, finding the job again by id. Pause, resume and cancel set the
 * job's control flags for the engine and change the snapshot where that can be done at once.
 * Snapshots are posted under Inner's lock, but a thread calls deliver_through only after releasing
 * it.
 */
#include "queue/queue.hpp"

#include <optional>
#include <utility>

#include "thread/named_thread.hpp"

namespace qx::queue {

namespace {

using Action = bool (*)(Job&);

// Each answers whether the job's snapshot changed.
bool pause_job(Job& job) {
    // The flag is for an engine already running; the state keeps a job not yet taken from being
    // picked, since the worker looks only for Queued ones.
    job.control.pause->store(true);
    bool changed = job.snapshot.state != JobState::Paused;
    job.snapshot.state = JobState::Paused;
    return changed;
}

bool resume_job(Job& job) {
    job.control.pause->store(false);
    if (job.snapshot.state != JobState::Paused) return false;
    job.snapshot.state = job.started ? JobState::Running : JobState::Queued;
    return true;
}

bool cancel_job(Job& job) {
    job.control.cancel->store(true);
    // A job the worker has taken keeps its state until the engine returns, and worker() then
    // stores how it really ended. One not yet taken has no engine to report for it, so it becomes
    // Cancelled here.
    if (job.started) return false;
    job.snapshot.state = JobState::Cancelled;
    return true;
}

// Applies the action to the matching unfinished jobs, then delivers the
// changed snapshots on the calling thread.
bool act(Inner& inner, uint64_t id, Action action) {
    bool changed = false;
    Ticket last = 0;
    {
        std::lock_guard lock(inner.lock);
        for (Job& job : inner.jobs) {
            if (id != 0 && job.snapshot.id != id) continue;
            if (is_final(job.snapshot.state)) continue;
            if (!action(job)) continue;
            changed = true;
            // Tickets rise with each post, so the last covers the rest: three jobs posted as 4, 5
            // and 6 need only deliver_through(6). Without a callback it stays 0 and nothing is
            // delivered, though changed is still true.
            last = inner.delivery->post(job.snapshot, Handover::Caller);
        }
    }
    inner.wake.notify_all();
    inner.delivery->deliver_through(last);
    return changed;
}

// The error of a job whose engine failed in a way it could not report (an
// exception): the same text the C interface gives for a caught internal fault.
nlohmann::json internal_error() {
    return {{"code", -2}, {"kind", "internal"}, {"message", "Something went wrong inside Vantorell"}};
}

// Runs the engine; an exception it lets out becomes no result at all.
std::optional<Result<nlohmann::json>> run_caught(const Inner& inner, const JobRequest& request,
                                                 const transfer::Control& control,
                                                 const transfer::ProgressCallback& progress) {
    try {
        return inner.runner ? inner.runner(inner.device, request, control, progress)
                            : run_job(inner.device, request, control, progress);
    } catch (...) {
        return std::nullopt;
    }
}

Clock steady_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

} // namespace

Job* Inner::find(uint64_t id) {
    for (Job& job : jobs)
        if (job.snapshot.id == id) return &job;
    return nullptr;
}

void Inner::progress(uint64_t id, const transfer::Progress& p) {
    std::lock_guard guard(lock);
    Job* job = find(id);
    if (!job) return;
    transfer::Progress& stored = job->snapshot.progress;
    // Compared before the stored progress is overwritten. With a snapshot posted at 0 ms, a report
    // at 40 ms for the same file and count is stored but not posted, and one at 120 ms is posted;
    // a new file at 40 ms would be posted at once.
    bool changed = p.current != stored.current || p.files_done != stored.files_done;
    stored = p;
    auto now = clock();
    if (job->last_emission && now - *job->last_emission < progress_interval && !changed) return;
    job->last_emission = now;
    delivery->post(job->snapshot, Handover::Progress);
}

void worker(std::shared_ptr<Inner> inner) {
    for (;;) {
        uint64_t id = 0;
        JobRequest request;
        transfer::Control control;
        {
            std::unique_lock lock(inner->lock);
            Job* job = nullptr;
            for (;;) {
                // Looked at before the list, so jobs still queued when the queue is dropped are
                // not started.
                if (inner->stop.load()) break;
                for (Job& j : inner->jobs)
                    if (j.snapshot.state == JobState::Queued) {
                        job = &j;
                        break;
                    }
                if (job) break;
                inner->wake.wait_for(lock, idle_wake);
            }
            if (!job) break; // stopped
            job->snapshot.state = JobState::Running;
            job->started = true;
            id = job->snapshot.id;
            // Copied out because the engine runs without the lock, while add may move the job in
            // memory; the copied control still reaches the job's own flags.
            request = job->request;
            control = job->control;
            inner->delivery->post(job->snapshot, Handover::Change);
        }

        transfer::ProgressCallback progress = [weak = std::weak_ptr<Inner>(inner), id](const transfer::Progress& p) {
            if (auto state = weak.lock()) state->progress(id, p);
        };
        std::optional<Result<nlohmann::json>> outcome = run_caught(*inner, request, control, progress);

        {
            std::lock_guard lock(inner->lock);
            Job* job = inner->find(id);
            if (!job) continue; // cleared meanwhile: nothing to store or deliver
            if (!outcome) {
                job->snapshot.state = JobState::Failed;
                job->snapshot.error = std::make_shared<const nlohmann::json>(internal_error());
            } else if (Result<nlohmann::json>& result = *outcome) {
                job->snapshot.state = JobState::Completed;
                job->snapshot.report = std::make_shared<const nlohmann::json>(std::move(*result));
            } else if (result.error().is(error::Error::Variant::Cancelled)) {
                job->snapshot.state = JobState::Cancelled;
            } else {
                job->snapshot.state = JobState::Failed;
                job->snapshot.error = std::make_shared<const nlohmann::json>(result.error().to_json());
            }
            inner->delivery->post(job->snapshot, Handover::Change);
        }
        inner->wake.notify_all();
    }
    // Once the handle is gone this can be the last reference, and ~Inner then closes the delivery
    // so that its thread can end.
    inner.reset();
}

Result<TransferQueue> TransferQueue::new_(device::Device device, std::shared_ptr<const Callback> callback) {
    return new_(std::move(device), std::move(callback), Hooks{});
}

Result<TransferQueue> TransferQueue::new_(device::Device device, std::shared_ptr<const Callback> callback,
                                          Hooks hooks) {
    Clock clock = hooks.clock ? std::move(hooks.clock) : steady_clock();
    auto delivery = std::make_shared<Delivery>(std::move(callback));
    QX_CHECK(Delivery::start(delivery));
    // Should the worker not start, the state goes and with it the delivery
    // thread.
    auto inner =
        std::make_shared<Inner>(std::move(device), std::move(delivery), std::move(clock), std::move(hooks.runner));
    // The worker's reference is moved into worker(), which lets go of it
    // before the thread ends.
    QX_CHECK(thread::spawn_detached("vantorell-transfers", [state = inner]() mutable { worker(std::move(state)); }));
    return TransferQueue(std::move(inner));
}

TransferQueue& TransferQueue::operator=(TransferQueue&& other) noexcept {
    if (this != &other) {
        // The worker holds its own reference, so replacing inner_ alone would leave the old queue
        // running.
        drop();
        inner_ = std::move(other.inner_);
    }
    return *this;
}

TransferQueue::~TransferQueue() { drop(); }

void TransferQueue::drop() {
    if (!inner_) return;
    // Set before the cancel flags, so a worker whose job ends on cancel finds it and takes no
    // other. A worker that looked just too early is, once the lock below is gained, either waiting
    // for the wake or running a job whose cancel flag is about to be set.
    inner_->stop.store(true);
    {
        std::lock_guard lock(inner_->lock);
        for (Job& job : inner_->jobs) job.control.cancel->store(true);
    }
    inner_->wake.notify_all();
    inner_.reset();
}

uint64_t TransferQueue::add(JobRequest request) {
    // A callback may free this queue: the call keeps its own reference.
    std::shared_ptr<Inner> inner = inner_;
    // Ids start at 1, which leaves 0 to mean every job in pause, resume and cancel.
    uint64_t id = inner->next_id.fetch_add(1);
    JobSnapshot snapshot;
    snapshot.id = id;
    snapshot.kind = request.kind();
    snapshot.title = job_title(request);
    snapshot.state = JobState::Queued;
    Ticket ticket = 0;
    {
        std::lock_guard lock(inner->lock);
        // Posted in the same locked step that lists the job, so the worker cannot post Running
        // ahead of Queued, and before the snapshot is moved into the list.
        ticket = inner->delivery->post(snapshot, Handover::Caller);
        inner->jobs.push_back(Job{std::move(snapshot), std::move(request), std::nullopt, transfer::Control(), false});
    }
    inner->wake.notify_all();
    inner->delivery->deliver_through(ticket);
    return id;
}

std::vector<JobSnapshot> TransferQueue::jobs() const {
    std::lock_guard lock(inner_->lock);
    std::vector<JobSnapshot> out;
    out.reserve(inner_->jobs.size());
    for (const Job& job : inner_->jobs) out.push_back(job.snapshot);
    return out;
}

// Each call keeps its own reference, as a callback may free this queue.
bool TransferQueue::pause(uint64_t id) { return act(*std::shared_ptr<Inner>(inner_), id, pause_job); }
bool TransferQueue::resume(uint64_t id) { return act(*std::shared_ptr<Inner>(inner_), id, resume_job); }
bool TransferQueue::cancel(uint64_t id) { return act(*std::shared_ptr<Inner>(inner_), id, cancel_job); }

void TransferQueue::clear_finished() {
    std::lock_guard lock(inner_->lock);
    // Final snapshots still waiting are delivered all the same, as the delivery keeps its own
    // copies.
    std::erase_if(inner_->jobs, [](const Job& job) { return is_final(job.snapshot.state); });
}

} // namespace qx::queue
