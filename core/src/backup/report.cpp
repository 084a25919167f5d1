#include "backup/report.hpp"

#include <algorithm>

#include "backup/selection.hpp"
#include "text/case.hpp"

namespace qx::backup {

nlohmann::json BackupReport::to_json() const {
    using nlohmann::json;
    json j = json::object();
    j["transfer"] = transfer.to_json();
    j["found"] = found;
    j["found_bytes"] = found_bytes;
    j["unchanged"] = unchanged;
    j["new_files"] = new_files;
    j["changed_files"] = changed_files;
    j["to_copy_bytes"] = to_copy_bytes;
    j["replaced"] = replaced;
    j["missing"] = missing;
    j["missing_bytes"] = missing_bytes;
    j["adopted"] = adopted;
    j["unknown_sizes"] = unknown_sizes;
    json list = json::array();
    for (const auto& s : storages) {
        nlohmann::json one = {{"id", s.id}, {"description", s.description}, {"folder", s.folder}};
        if (!s.other_card_folder.empty()) one["other_card_folder"] = s.other_card_folder;
        list.push_back(std::move(one));
    }
    j["storages"] = std::move(list);
    list = json::array();
    for (const auto& f : folders)
        list.push_back({{"storage_id", f.storage_id},
                        {"path", f.path},
                        {"files", f.files},
                        {"bytes", f.bytes},
                        {"to_copy_files", f.to_copy_files},
                        {"to_copy_bytes", f.to_copy_bytes},
                        {"excluded", f.excluded},
                        {"unknown_sizes", f.unknown_sizes}});
    j["folders"] = std::move(list);
    list = json::array();
    for (const auto& m : missing_folders)
        list.push_back({{"storage_id", m.storage_id}, {"path", m.path}, {"files", m.files}, {"bytes", m.bytes}});
    j["missing_folders"] = std::move(list);
    list = json::array();
    for (const auto& m : missing_files)
        list.push_back({{"storage_id", m.storage_id}, {"path", m.path}, {"bytes", m.bytes}, {"local", m.local}});
    j["missing_files"] = std::move(list);
    return j;
}

void FolderRows::add(uint32_t storage_id, const std::string& path, uint64_t size, bool to_copy, bool excluded,
                     bool unknown_size) {
    auto [it, created] = rows_.try_emplace({storage_id, path});
    FolderRow& row = it->second;
    if (created) {
        row.storage_id = storage_id;
        row.path = path;
        row.excluded = excluded;
    }
    row.files += 1;
    row.bytes += size;
    if (unknown_size) row.unknown_sizes += 1;
    if (to_copy) {
        row.to_copy_files += 1;
        row.to_copy_bytes += size;
    }
}

std::vector<FolderRow> FolderRows::rows() const {
    std::vector<FolderRow> out;
    out.reserve(rows_.size());
    for (const auto& [key, row] : rows_) out.push_back(row);
    return out;
}

void MissingRows::add(uint32_t storage_id, const std::string& path, uint64_t size) {
    auto [it, created] = rows_.try_emplace({storage_id, path});
    MissingRow& row = it->second;
    if (created) {
        row.storage_id = storage_id;
        row.path = path;
    }
    row.files += 1;
    row.bytes += size;
}

std::vector<MissingRow> MissingRows::rows() const {
    std::vector<MissingRow> out;
    out.reserve(rows_.size());
    for (const auto& [key, row] : rows_) out.push_back(row);
    return out;
}

void sort_missing_files(std::vector<MissingFile>& files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const MissingFile& a, const MissingFile& b) { return a.local < b.local; });
}

namespace {

bool taken(const Manifest& manifest, const std::string& name) {
    if (text::ascii_iequals(name, ".vantorell") || text::ascii_iequals(name, "older versions")) return true;
    const std::string lower = text::to_lower(name);
    for (const auto& s : manifest.storages)
        if (text::to_lower(s.folder) == lower) return true;
    return false;
}

std::string unique_folder(const Manifest& manifest, const std::string& name) {
    if (!taken(manifest, name)) return name;
    // "My.Card" becomes "My 2.Card"; a name whose only dot comes first is all stem.
    const size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : "";
    for (uint64_t n = 2;; ++n) {
        std::string candidate = stem + " " + std::to_string(n) + extension;
        if (!taken(manifest, candidate)) return candidate;
    }
}

} // namespace

std::vector<std::pair<device::Storage, std::string>> assign_folders(Manifest& manifest,
                                                                    const std::vector<device::Storage>& storages) {
    std::vector<std::pair<device::Storage, std::string>> out;
    out.reserve(storages.size());
    for (const auto& storage : storages) {
        // A card put in the slot of another keeps the slot's id and often its
        // label: its capacity tells it apart, where the manifest knows it.
        // The description is the phone's wording, which changes with its
        // language while the card stays: it tells nothing. The card whose
        // capacity is recorded comes before one recorded without it, which
        // then learns it; of two alike, the one recorded first.
        const auto same = [&](const ManifestStorage& s, bool capacity_known) {
            if (s.id != storage.id || s.volume_label != storage.volume_label) return false;
            if (!storage.removable) return true;
            return capacity_known ? s.capacity == storage.capacity : s.capacity == 0;
        };
        auto known = std::find_if(manifest.storages.begin(), manifest.storages.end(),
                                  [&](const ManifestStorage& s) { return same(s, true); });
        if (known == manifest.storages.end())
            known = std::find_if(manifest.storages.begin(), manifest.storages.end(),
                                 [&](const ManifestStorage& s) { return same(s, false); });
        if (known != manifest.storages.end()) {
            if (storage.removable) known->capacity = storage.capacity;
            out.emplace_back(storage, known->folder);
            continue;
        }
        std::string folder = unique_folder(manifest, storage_folder_name(storage));
        manifest.storages.push_back({storage.id,
                                     storage.description,
                                     storage.volume_label,
                                     folder,
                                     {},
                                     storage.removable ? storage.capacity : 0});
        out.emplace_back(storage, std::move(folder));
    }
    return out;
}

std::string add_card_folder(Manifest& manifest, const device::Storage& storage) {
    std::string folder = unique_folder(manifest, storage_folder_name(storage));
    manifest.storages.push_back(
        {storage.id, storage.description, storage.volume_label, folder, {}, storage.removable ? storage.capacity : 0});
    return folder;
}

} // namespace qx::backup
