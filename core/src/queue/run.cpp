// The worker's dispatch: each job kind goes to its engine, and what the engine
// returns becomes the job's report.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "backup/run.hpp"
#include "import/media.hpp"
#include "queue/queue.hpp"

namespace qx::queue {

namespace {

// The report of a successful run; a report that cannot be made is null.
template <typename F> nlohmann::json report_of(F make) {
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

    Result<nlohmann::json> operator()(const DownloadRequest& r) const {
        // Every item is looked up before anything is copied: by its handle
        // where the request gives one, so that each of two objects with one
        // name is copied as itself.
        std::vector<device::Entry> entries;
        entries.reserve(r.paths.size());
        for (size_t k = 0; k < r.paths.size(); ++k) {
            const std::optional<uint32_t> handle = r.handles && k < r.handles->size() ? (*r.handles)[k] : std::nullopt;
            entries.push_back(QX_TRY(device.lookup(r.storage_of(k), r.paths[k], handle)));
        }
        auto report = QX_TRY(device.download_entries(entries, r.destination, r.options, control, progress));
        return report_of([&] { return report.to_json(); });
    }

    Result<nlohmann::json> operator()(const UploadRequest& r) const {
        transfer::TransferOptions options = r.options;
        options.journal = r.journal;
        auto report = QX_TRY(device.upload_many(r.sources, r.storage_id, r.destination, options, control, progress));
        return report_of([&] { return report.to_json(); });
    }

    Result<nlohmann::json> operator()(const ImportRequest& r) const {
        auto result = QX_TRY(import::import_new(device, r.state_file, r.destination, r.options, control, progress));
        return report_of([&] { return result.to_json(); });
    }

    Result<nlohmann::json> operator()(const BackupRequest& r) const {
        auto report = QX_TRY(backup::backup(device, r.destination, r.options, control, progress));
        return report_of([&] { return report.to_json(); });
    }
};

} // namespace

Result<nlohmann::json> run_job(const device::Device& device, const JobRequest& request,
                               const transfer::Control& control, const transfer::ProgressCallback& progress) {
    return std::visit(Dispatch{device, control, progress}, request.value);
}

} // namespace qx::queue
