#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <string_view>

#include "import/history.hpp"
#include "import/media.hpp"
#include "time/mtp_date.hpp"

namespace qx::import {

namespace {

bool is_media(const device::Entry& e) { return e.kind == "image" || e.kind == "video"; }

bool has_hidden_component(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start && path[start] == '.') return true;
        start = slash + 1;
    }
    return false;
}

bool wanted(const device::Entry& e, bool include_hidden) {
    if (e.is_folder || !is_media(e)) return false;
    if (e.name.starts_with(".trashed-") || e.name.starts_with(".pending-")) return false;
    if (!include_hidden && has_hidden_component(e.path)) return false;
    return true;
}

std::string padded(int64_t value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*" PRId64, width, value);
    return buf;
}

}  // namespace

Result<std::vector<device::Entry>> scan_media(const device::Device& device, const ImportOptions& options,
                                              const transfer::Control& control) {
    const std::vector<device::Storage> storages = QX_TRY(device.storages());
    std::vector<device::Entry> taken;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const device::Storage& storage : storages) {
        if (options.storage_id && *options.storage_id != storage.id) continue;
        for (const std::string& folder_path : options.folders) {
            auto folder = device.stat(storage.id, folder_path);
            if (!folder) {
                if (folder.error().is(error::Error::Variant::NotFound)) continue;
                return fail(std::move(folder).error());
            }
            if (!folder->is_folder) continue;
            const std::vector<device::WalkFile> files = QX_TRY(device.walk(*folder, control));
            for (const auto& [entry, local_folder] : files) {
                if (!wanted(entry, options.include_hidden)) continue;
                if (!seen.insert({entry.storage_id, entry.handle}).second) continue;
                taken.push_back(entry);
            }
        }
    }
    std::stable_sort(taken.begin(), taken.end(), [](const device::Entry& a, const device::Entry& b) {
        int64_t ta = a.modified.value_or(0);
        int64_t tb = b.modified.value_or(0);
        if (ta != tb) return ta < tb;
        return a.path < b.path;
    });
    return taken;
}

Result<std::vector<device::Entry>> pending(const device::Device& device, const std::filesystem::path& state_file,
                                           const ImportOptions& options, const transfer::Control& control) {
    const ImportState history = QX_TRY(ImportState::load(state_file));
    const RecordSet known = history.records(device.key());
    std::vector<device::Entry> found = QX_TRY(scan_media(device, options, control));
    std::erase_if(found, [&](const device::Entry& e) {
        return known.contains(ImportRecord{e.storage_id, e.path, e.size, e.modified.value_or(0)});
    });
    return found;
}

std::filesystem::path layout_folder(const device::Entry& entry, Layout layout,
                                    const std::function<int64_t(int64_t)>& offset_at) {
    if (layout == Layout::Flat || !entry.modified) return {};
    int64_t t = *entry.modified;
    int64_t local = t + offset_at(t);
    // floor division: times before 1970 belong to the day that began before them
    int64_t days = local / 86400;
    if (local % 86400 < 0) --days;
    time::Civil date = time::civil_from_days(days);
    if (layout == Layout::ByDay)
        return padded(date.year, 4) + "-" + padded(date.month, 2) + "-" + padded(date.day, 2);
    return std::filesystem::path(padded(date.year, 4)) / padded(date.month, 2);
}

nlohmann::json ImportResult::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["transfer"] = transfer.to_json();
    j["found"] = found;
    j["already_imported"] = already_imported;
    return j;
}

}  // namespace qx::import
