#include "backup/report.hpp"

#include <algorithm>
#include <cstdio>

#include "backup/selection.hpp"
#include "text/case.hpp"
#include "text/space.hpp"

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

namespace {

// Whether a volume label only spells the storage's number in hexadecimal
// ("UMTPRD_FFFF0001"), as some phones make one up: it follows the number and
// tells nothing of the storage.
bool label_spells_number(std::string_view label, uint32_t id) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", id);
    return text::ascii_lower(std::string(label)).find(text::ascii_lower(hex)) != std::string::npos;
}

// Whether a manifest's storage is the phone's storage by what it is, whatever
// number the phone gives it now (a phone may number its storages otherwise
// after a restart, or a card put back): a memory card by its volume label and
// capacity, a storage that can't be swapped by its volume label and
// description. A label that spells each one's number takes no part.
bool same_storage(const ManifestStorage& s, const device::Storage& storage) {
    if (s.volume_label != storage.volume_label &&
        !(label_spells_number(s.volume_label, s.id) && label_spells_number(storage.volume_label, storage.id)))
        return false;
    if (storage.removable) return s.capacity == storage.capacity;
    return s.capacity == 0 && text::trim(s.description) == text::trim(storage.description);
}

} // namespace

std::vector<std::pair<device::Storage, std::string>> assign_folders(Manifest& manifest,
                                                                    const std::vector<device::Storage>& storages) {
    std::vector<bool> taken(manifest.storages.size(), false);
    std::vector<std::optional<size_t>> chosen(storages.size());
    // The first of the manifest's storages not yet taken that `fits`, one of
    // the same number first.
    const auto pick = [&](const device::Storage& storage, const auto& fits) -> std::optional<size_t> {
        std::optional<size_t> first;
        for (size_t j = 0; j < manifest.storages.size(); ++j) {
            if (taken[j] || !fits(manifest.storages[j])) continue;
            if (manifest.storages[j].id == storage.id) return j;
            if (!first) first = j;
        }
        return first;
    };
    // What a storage is comes first, for every storage: a renumbered one then
    // never takes the folder of the storage that had its number.
    for (size_t i = 0; i < storages.size(); ++i) {
        chosen[i] = pick(storages[i], [&](const ManifestStorage& s) { return same_storage(s, storages[i]); });
        if (chosen[i]) taken[*chosen[i]] = true;
    }
    // Then the number, as the manifest recorded it with the volume label: a
    // storage whose description is worded anew (the phone's language
    // changed), a card recorded before its capacity was.
    for (size_t i = 0; i < storages.size(); ++i) {
        if (chosen[i]) continue;
        const device::Storage& storage = storages[i];
        chosen[i] = pick(storage, [&](const ManifestStorage& s) {
            return s.id == storage.id && s.volume_label == storage.volume_label &&
                   (!storage.removable || s.capacity == 0);
        });
        if (chosen[i]) taken[*chosen[i]] = true;
    }
    std::vector<std::pair<device::Storage, std::string>> out;
    out.reserve(storages.size());
    for (size_t i = 0; i < storages.size(); ++i) {
        const device::Storage& storage = storages[i];
        if (!chosen[i]) {
            out.emplace_back(storage, add_card_folder(manifest, storage));
            continue;
        }
        // Every fact kept of the storage takes its value now: a label that
        // spells the number follows it, and a later start matches by it.
        ManifestStorage& known = manifest.storages[*chosen[i]];
        known.id = storage.id;
        known.description = storage.description;
        known.volume_label = storage.volume_label;
        if (storage.removable) known.capacity = storage.capacity;
        out.emplace_back(storage, known.folder);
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
