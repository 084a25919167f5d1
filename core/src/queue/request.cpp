/*
 * Turns a client's JSON into a typed JobRequest and refuses one that does not fit. The tag "type"
 * picks a reader, which fills a plain struct field by field, and wrap puts that struct into the
 * variant, whose alternative then tells the kind. An error from a reader passes out unchanged, and
 * no partly read request is returned.
 */
#include "queue/request.hpp"

namespace qx::queue {

namespace {

// The order matters: the index from read_tag is cast to JobKind, and JobRequest::kind() casts the
// variant's index the same way. "import" is 2 here, as JobKind::Import and ImportRequest are in
// their lists. A new kind must take the same place in all three.
constexpr std::string_view kind_names[] = {"download", "upload", "import", "backup"};

json::Read<DownloadRequest> read_download(const json::Value& v) {
    DownloadRequest r;
    json::Record rec(v, "struct variant JobRequest::Download", "struct variant JobRequest::Download with 4 elements",
                     1);
    QX_JSON_CHECK(rec.required("storage_id", r.storage_id)
                      .required("paths", r.paths)
                      .required("destination", r.destination)
                      .optional("options", r.options, &transfer::TransferOptions::from_json)
                      .optional("handles", r.handles)
                      .optional("storage_ids", r.storage_ids)
                      .finish());
    // Handles pair with paths by position, so three paths with two handles are refused, as are
    // three paths with an empty list; absent handles skip the check.
    if (r.handles && r.handles->size() != r.paths.size()) {
        // Only the object form has a named member to point at; in the array form the error is
        // placed at the end of the whole request.
        const json::Value* at = v.is_object() ? v.find("handles") : nullptr;
        return std::unexpected(
            json::invalid_length(r.handles->size(), "one handle for each path", at ? at->end() : v.end()));
    }
    // storage_of falls back to storage_id past the end of this list, so a short list, if let
    // through, would have its last paths looked up on that storage without notice.
    if (r.storage_ids && r.storage_ids->size() != r.paths.size()) {
        const json::Value* at = v.is_object() ? v.find("storage_ids") : nullptr;
        return std::unexpected(
            json::invalid_length(r.storage_ids->size(), "one storage for each path", at ? at->end() : v.end()));
    }
    return r;
}

json::Read<UploadRequest> read_upload(const json::Value& v) {
    UploadRequest r;
    json::Record rec(v, "struct variant JobRequest::Upload", "struct variant JobRequest::Upload with 4 elements", 1);
    QX_JSON_CHECK(rec.required("sources", r.sources)
                      .required("storage_id", r.storage_id)
                      .required("destination", r.destination)
                      .optional("options", r.options, &transfer::TransferOptions::from_json)
                      .optional("journal", r.journal)
                      .finish());
    return r;
}

json::Read<ImportRequest> read_import(const json::Value& v) {
    ImportRequest r;
    json::Record rec(v, "struct variant JobRequest::Import", "struct variant JobRequest::Import with 3 elements", 1);
    QX_JSON_CHECK(rec.required("state_file", r.state_file)
                      .required("destination", r.destination)
                      .optional("options", r.options, &import::ImportOptions::from_json)
                      .finish());
    return r;
}

json::Read<BackupRequest> read_backup(const json::Value& v) {
    BackupRequest r;
    json::Record rec(v, "struct variant JobRequest::Backup", "struct variant JobRequest::Backup with 2 elements", 1);
    QX_JSON_CHECK(rec.required("destination", r.destination)
                      .optional("options", r.options, &backup::BackupOptions::from_json)
                      .finish());
    return r;
}

template <typename T> json::Read<JobRequest> wrap(json::Read<T> r) {
    if (!r) return std::unexpected(std::move(r).error());
    JobRequest request;
    request.value.template emplace<T>(std::move(*r));
    return request;
}

} // namespace

const char* kind_name(JobKind kind) {
    switch (kind) {
    case JobKind::Download: return "download";
    case JobKind::Upload: return "upload";
    case JobKind::Import: return "import";
    case JobKind::Backup: return "backup";
    }
    return "download";
}

json::Read<JobRequest> JobRequest::from_json(const json::Value& v) {
    size_t kind = QX_JSON_TRY(json::read_tag(v, "type", "internally tagged enum JobRequest", kind_names));
    switch (static_cast<JobKind>(kind)) {
    case JobKind::Download: return wrap(read_download(v));
    case JobKind::Upload: return wrap(read_upload(v));
    case JobKind::Import: return wrap(read_import(v));
    case JobKind::Backup: return wrap(read_backup(v));
    }
    // Each of the four kinds has returned above; a fifth would need its own case, or it would be
    // read as a backup.
    return wrap(read_backup(v));
}

json::Read<JobRequest> JobRequest::parse(std::string_view text) { return json::parse_with(text, &from_json); }

} // namespace qx::queue
