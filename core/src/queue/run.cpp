// The worker's dispatch: each job kind goes to its engine, and what the engine
// returns becomes the job's report.
#include <exception>

#include "queue/queue.hpp"

namespace qx::queue {

namespace {

// A kind whose engine this build does not have yet: the job fails, it never
// pretends to have done anything.
error::Error engine_missing(JobKind kind) {
    return error::Error::io(std::string("This build can't run ") + kind_name(kind) + " jobs yet");
}

// The report of a successful run; a report that cannot be made is null.
template <typename F>
nlohmann::json report_of(F make) {
    try {
        return make();
    } catch (const std::exception&) {
        return nullptr;
    }
}

struct Dispatch {
    const device::Device& device;
    const transfer::Control& control;
    const transfer::ProgressCallback& progress;

    Result<nlohmann::json> operator()(const DownloadRequest&) const { return fail(engine_missing(JobKind::Download)); }
    Result<nlohmann::json> operator()(const UploadRequest&) const { return fail(engine_missing(JobKind::Upload)); }
    Result<nlohmann::json> operator()(const ImportRequest&) const { return fail(engine_missing(JobKind::Import)); }
    Result<nlohmann::json> operator()(const BackupRequest&) const { return fail(engine_missing(JobKind::Backup)); }
};

}  // namespace

Result<nlohmann::json> run_job(const device::Device& device, const JobRequest& request,
                               const transfer::Control& control, const transfer::ProgressCallback& progress) {
    return std::visit(Dispatch{device, control, progress}, request.value);
}

}  // namespace qx::queue
