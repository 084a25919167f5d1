/*
 * Reads the backup manifest from JSON and writes it back. load fetches the text and passes it to
 * parse, which turns away newer versions before read_manifest and the readers below it check the
 * members. Going the other way, save writes what to_text builds through a temporary file. Members
 * gathered into an extra map on reading are put back after the known ones on writing, so they
 * survive a rewrite.
 */
#include "backup/manifest.hpp"

#include "fs/atomic_file.hpp"
#include "text/case.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace qx::backup {

namespace stdfs = std::filesystem;
using json::Read;
using json::Value;

namespace {

// The scan doesn't stop at the first match, so a repeated key gives its last value, in step with
// the last_wins readers below. The result is null when the key is absent and points into the
// object, which must outlive it.
const Value* last_member(const Value& object, std::string_view key) {
    const Value* found = nullptr;
    for (const auto& m : object.members())
        if (m.key == key) found = &m.value;
    return found;
}

// Why a storage folder name cannot be used, or none when it can: it must be
// one plain path component and none of the backup's own folders.
std::optional<std::string> folder_problem(std::string_view folder) {
    // An empty name or "." would mean the backup folder itself, ".." its parent, and a slash a
    // nested path. The returned text says what was expected and ends up in the read error.
    if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string_view::npos ||
        folder.find('\0') != std::string_view::npos)
        return "one folder name";
    // Compared in lower case because on a file system that ignores case ".VANTORELL" is the same
    // folder as ".vantorell".
    const std::string lower = text::to_lower(folder);
    if (lower == ".vantorell" || lower == "older versions")
        return "a folder name other than \".vantorell\" and \"Older versions\"";
    return std::nullopt;
}

Read<ManifestDevice> read_device(const Value& v) {
    ManifestDevice d;
    json::Record rec(v, "struct ManifestDevice");
    QX_JSON_CHECK(rec.required("key", d.key)
                      .optional("serial", d.serial)
                      .optional("name", d.name)
                      .last_wins()
                      .extra(d.extra)
                      .finish());
    return d;
}

Read<ManifestStorage> read_storage(const Value& v) {
    ManifestStorage s;
    json::Record rec(v, "struct ManifestStorage");
    QX_JSON_CHECK(rec.required("id", s.id)
                      .optional("description", s.description)
                      .optional("volume_label", s.volume_label)
                      .optional("capacity", s.capacity)
                      .required("folder", s.folder)
                      .last_wins()
                      .extra(s.extra)
                      .finish());
    // Runs after the members have been read: folder is required, so last_member can't return null
    // here. The error is tied to that value.
    if (auto problem = folder_problem(s.folder))
        return std::unexpected(json::invalid_value(*last_member(v, "folder"), *problem));
    return s;
}

// The storages, none of which repeats the folder of another in any letter case.
Read<std::vector<ManifestStorage>> read_storages(const Value& v) {
    // Each storage is checked by read_storage first, so every item has a folder and storages[k]
    // belongs to v.items()[k].
    auto storages = QX_JSON_TRY(json::sequence_of(read_storage)(v));
    std::map<std::string, size_t> seen;
    for (size_t k = 0; k < storages.size(); ++k) {
        // emplace inserts nothing when the key is taken: with "Card" and then "card", both become
        // "card" and the second is refused.
        if (!seen.emplace(text::to_lower(storages[k].folder), k).second) {
            const Value& folder = *last_member(v.items()[k], "folder");
            return std::unexpected(json::invalid_value(folder, "a folder name that no other storage uses"));
        }
    }
    return storages;
}

Read<RunFailure> read_failure(const Value& v) {
    RunFailure f;
    json::Record rec(v, "struct RunFailure", "struct RunFailure with 3 elements");
    QX_JSON_CHECK(rec.required("storage_id", f.storage_id)
                      .required("path", f.path)
                      .required("error", f.error)
                      .last_wins()
                      .finish());
    return f;
}

Read<Run> read_run(const Value& v) {
    Run r;
    json::Record rec(v, "struct Run");
    // Every member is optional, so a run recorded with fewer of them still reads.
    QX_JSON_CHECK(rec.optional("started", r.started)
                      .optional("finished", r.finished)
                      .optional("state", r.state)
                      .optional("found", r.found)
                      .optional("found_bytes", r.found_bytes)
                      .optional("copied", r.copied)
                      .optional("copied_bytes", r.copied_bytes)
                      .optional("replaced", r.replaced)
                      .optional("unchanged", r.unchanged)
                      .optional("missing", r.missing)
                      .optional("missing_bytes", r.missing_bytes)
                      .optional("failed_count", r.failed_count)
                      .optional("failed", r.failed, json::sequence_of(read_failure))
                      .optional("stopped", r.stopped)
                      .last_wins()
                      .extra(r.extra)
                      .finish());
    return r;
}

Read<Manifest> read_manifest(const Value& v) {
    Manifest m;
    json::Record rec(v, "struct Manifest");
    // Only version and device are required; a manifest without storages or runs is still accepted.
    QX_JSON_CHECK(rec.required("version", m.version)
                      .optional("app", m.app)
                      .required("device", m.device, read_device)
                      .optional("created", m.created)
                      .optional("storages", m.storages, read_storages)
                      .optional("runs", m.runs, json::sequence_of(read_run))
                      .last_wins()
                      .extra(m.extra)
                      .finish());
    return m;
}

// Call this after the known members are set, so that the extra ones follow them. They come out in
// key order, as the map sorts them, not in the order they had in the file. Assignment replaces, so
// an extra key equal to a known one would overwrite its value.
void put_extra(json::Ordered& out, const Extra& extra) {
    for (const auto& [key, value] : extra) out[key] = json::ordered(value);
}

// RunFailure has no extra map, so these three members are all that is written back.
json::Ordered failure_json(const RunFailure& f) {
    json::Ordered out = json::Ordered::object();
    out["storage_id"] = f.storage_id;
    out["path"] = f.path;
    out["error"] = json::ordered(f.error);
    return out;
}

json::Ordered run_json(const Run& r) {
    json::Ordered out = json::Ordered::object();
    out["started"] = r.started;
    out["finished"] = r.finished;
    out["state"] = r.state;
    out["found"] = r.found;
    out["found_bytes"] = r.found_bytes;
    out["copied"] = r.copied;
    out["copied_bytes"] = r.copied_bytes;
    out["replaced"] = r.replaced;
    out["unchanged"] = r.unchanged;
    out["missing"] = r.missing;
    out["missing_bytes"] = r.missing_bytes;
    out["failed_count"] = r.failed_count;
    json::Ordered failed = json::Ordered::array();
    for (const auto& f : r.failed) failed.push_back(failure_json(f));
    out["failed"] = std::move(failed);
    // The member is present in every run written, as null when the run has no stop error.
    out["stopped"] = r.stopped ? json::ordered(*r.stopped) : json::Ordered(nullptr);
    put_extra(out, r.extra);
    return out;
}

} // namespace

stdfs::path manifest_path(const stdfs::path& backup_folder) { return backup_folder / ".vantorell" / "manifest.json"; }

// Fails in two ways: text that is malformed or has wrong members gives an io error naming the
// file, while a newer version gives an invalid_argument error asking for an update.
Result<Manifest> Manifest::parse(std::string_view text, const stdfs::path& file) {
    auto unreadable = [&file](const json::ReadError& e) {
        return fail(error::Error::io("The backup record at " + file.string() + " can't be read (" + e.message() +
                                     "). Move the folder \u201C.vantorell\u201D away to start over."));
    };
    auto value = json::parse(text);
    if (!value) return unreadable(value.error());
    // A newer release's record is refused before anything else is looked at.
    if (value->is_object()) {
        const Value* version = last_member(*value, "version");
        // Version 2 is turned away here even if the device is missing or has another shape. A
        // version that is absent or not an unsigned number is left to read_manifest.
        if (version && version->kind() == Value::Kind::Unsigned && version->unsigned_value() > 1)
            return fail(error::Error::invalid_argument(
                "This backup was made by a newer Vantorell. Update Vantorell to continue it."));
    }
    auto manifest = read_manifest(*value);
    if (!manifest) return unreadable(manifest.error());
    return std::move(*manifest);
}

// There are three outcomes to tell apart: an error, a success holding none when the file is
// absent, and a success holding the manifest. A damaged manifest is an error and is never reported
// as absent.
Result<std::optional<Manifest>> Manifest::load(const stdfs::path& backup_folder) {
    const stdfs::path path = manifest_path(backup_folder);
    auto text = QX_TRY(qx::fs::read_if_exists(path));
    if (!text) return std::optional<Manifest>();
    auto manifest = QX_TRY(parse(*text, path));
    return std::optional<Manifest>(std::move(manifest));
}

// Writes runs and their failed lists as they stand, so whoever fills them must keep to max_runs
// and max_run_failures.
std::string Manifest::to_text() const {
    json::Ordered out = json::Ordered::object();
    out["version"] = version;
    out["app"] = app;
    json::Ordered dev = json::Ordered::object();
    dev["key"] = device.key;
    dev["serial"] = device.serial;
    dev["name"] = device.name;
    put_extra(dev, device.extra);
    out["device"] = std::move(dev);
    out["created"] = created;
    json::Ordered list = json::Ordered::array();
    for (const auto& s : storages) {
        json::Ordered st = json::Ordered::object();
        st["id"] = s.id;
        st["description"] = s.description;
        st["volume_label"] = s.volume_label;
        // Zero means not known and is also the field's default, so leaving the member out loses
        // nothing.
        if (s.capacity != 0) st["capacity"] = s.capacity;
        st["folder"] = s.folder;
        put_extra(st, s.extra);
        list.push_back(std::move(st));
    }
    out["storages"] = std::move(list);
    json::Ordered run_list = json::Ordered::array();
    for (const auto& r : runs) run_list.push_back(run_json(r));
    out["runs"] = std::move(run_list);
    put_extra(out, extra);
    return json::dump_pretty(out);
}

Status Manifest::save(const stdfs::path& backup_folder) const {
    const stdfs::path path = manifest_path(backup_folder);
    // The temporary file sits beside the manifest, on the same file system, which a rename needs.
    return qx::fs::write_via(path, qx::fs::with_extension(path, "json.tmp"), to_text());
}

} // namespace qx::backup
