// Job snapshots: the public state of one job, emitted on every change and
// listed by the queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "queue/request.hpp"
#include "transfer/progress.hpp"

namespace qx::queue {

enum class JobState : uint8_t {
    Queued,
    Running,
    Paused,
    Completed,
    Failed,
    Cancelled,
};

// "queued", "running", "paused", "completed", "failed", "cancelled".
const char* state_name(JobState state);

// Completed, failed and cancelled are final; the others are unfinished.
inline bool is_final(JobState state) { return state >= JobState::Completed; }

struct JobSnapshot {
    uint64_t id = 0;
    JobKind kind = JobKind::Download;
    std::string title;
    JobState state = JobState::Queued;
    transfer::Progress progress;
    // Present once the job has completed. Reports and errors never change once
    // set, so copies of a snapshot share them.
    std::shared_ptr<const nlohmann::json> report;
    // The error's JSON form, present once the job has failed.
    std::shared_ptr<const nlohmann::json> error;

    // Compact JSON with the members "id", "kind", "title", "state",
    // "progress", "report", "error" in this order; "report" and "error" are
    // null when absent, and their own members are in ascending name order.
    std::string to_json() const;
};

// The snapshots as one JSON array, in their order.
std::string to_json(const std::vector<JobSnapshot>& snapshots);

// The title of a job made from the request (download: the last component of
// its one path, else "{n} items"; upload: the file name of its one source,
// else "{n} items"; import: "New photos and videos"; backup: "Looking for new
// files" for a scan only, else "Backup").
std::string job_title(const JobRequest& request);

} // namespace qx::queue
