#include "queue/snapshot.hpp"

#include <filesystem>

#include "json/writer.hpp"

namespace qx::queue {

namespace {

void append_string(std::string& out, const std::string& text) { out += json::dump(nlohmann::json(text)); }

void append_value(std::string& out, const std::shared_ptr<const nlohmann::json>& value) {
    if (value) {
        out += json::dump(*value);
    } else {
        out += "null";
    }
}

void append_snapshot(std::string& out, const JobSnapshot& s) {
    out += "{\"id\":";
    out += std::to_string(s.id);
    out += ",\"kind\":\"";
    out += kind_name(s.kind);
    out += "\",\"title\":";
    append_string(out, s.title);
    out += ",\"state\":\"";
    out += state_name(s.state);
    out += "\",\"progress\":{\"bytes_done\":";
    out += std::to_string(s.progress.bytes_done);
    out += ",\"bytes_total\":";
    out += std::to_string(s.progress.bytes_total);
    out += ",\"files_done\":";
    out += std::to_string(s.progress.files_done);
    out += ",\"files_total\":";
    out += std::to_string(s.progress.files_total);
    out += ",\"current\":";
    append_string(out, s.progress.current);
    if (s.progress.phase) {
        out += ",\"phase\":";
        append_string(out, *s.progress.phase);
    }
    out += "},\"report\":";
    append_value(out, s.report);
    out += ",\"error\":";
    append_value(out, s.error);
    out += '}';
}

// The last component of a phone path: trailing slashes removed, then the
// text after the last remaining slash.
std::string last_component(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return {};
    std::string_view trimmed(path.data(), end + 1);
    size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

// The file name of a local path: its last normal component, none for a path
// such as "/" or one ending in "..". Bytes that are not UTF-8 are replaced
// when the snapshot is written.
std::string file_name(const std::string& path) {
    std::filesystem::path p(path);
    std::filesystem::path name = p.filename();
    if (name.empty() || name == "." || name == "..") {
        // "a/b/" has an empty file name but the component b: take the last
        // normal component, as long as the path does not end in "..".
        std::string last;
        for (const auto& part : p) {
            std::string s = part.string();
            if (s.empty() || s == "/" || s == ".") continue;
            last = s;
        }
        return last == ".." ? std::string() : last;
    }
    return name.string();
}

std::string items(size_t n) { return std::to_string(n) + " items"; }

} // namespace

const char* state_name(JobState state) {
    switch (state) {
    case JobState::Queued: return "queued";
    case JobState::Running: return "running";
    case JobState::Paused: return "paused";
    case JobState::Completed: return "completed";
    case JobState::Failed: return "failed";
    case JobState::Cancelled: return "cancelled";
    }
    return "queued";
}

std::string JobSnapshot::to_json() const {
    std::string out;
    append_snapshot(out, *this);
    return out;
}

std::string to_json(const std::vector<JobSnapshot>& snapshots) {
    std::string out = "[";
    for (size_t k = 0; k < snapshots.size(); ++k) {
        if (k) out += ',';
        append_snapshot(out, snapshots[k]);
    }
    out += ']';
    return out;
}

std::string job_title(const JobRequest& request) {
    struct Title {
        std::string operator()(const DownloadRequest& r) const {
            return r.paths.size() == 1 ? last_component(r.paths.front()) : items(r.paths.size());
        }
        std::string operator()(const UploadRequest& r) const {
            return r.sources.size() == 1 ? file_name(r.sources.front()) : items(r.sources.size());
        }
        std::string operator()(const ImportRequest&) const { return "New photos and videos"; }
        std::string operator()(const BackupRequest& r) const {
            return r.options.scan_only ? "Looking for new files" : "Backup";
        }
    };
    return std::visit(Title{}, request.value);
}

} // namespace qx::queue
