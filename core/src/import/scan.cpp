#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>

#include "compare/same_bytes.hpp"
#include "device/look_alike.hpp"
#include "device/walker.hpp"
#include "import/history.hpp"
#include "import/media.hpp"
#include "time/mtp_date.hpp"
#include "transfer/fingerprint.hpp"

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

// Calls `take` with each media file the scan takes, once, in the order of a
// walk of each folder (depth first, a folder's files before its subfolders).
// Folders are read through the device's listing cache, each kept listing
// checked against the phone first, and looked at where the cache keeps them,
// without a copy; a folder too big for the cache to keep for
// a scan is read object by object, its files taken as they come (in the
// phone's order) and nothing of it kept but its subfolders.
Status each_media(const device::Device& device, const ImportOptions& options, const transfer::Control& control,
                  const std::function<void(const device::Entry&)>& take) {
    const std::vector<device::Storage> storages = QX_TRY(device.storages());
    std::unordered_set<uint64_t> seen; // (storage id, handle) of the files taken
    const auto consider = [&](const device::Entry& child) {
        if (!wanted(child, options.include_hidden)) return;
        const uint64_t id = (uint64_t{child.storage_id} << 32) | child.handle;
        if (seen.insert(id).second) take(child);
    };
    for (const device::Storage& storage : storages) {
        if (options.storage_id && *options.storage_id != storage.id) continue;
        for (const std::string& folder_path : options.folders) {
            auto folder = device.checked_stat(storage.id, folder_path);
            if (!folder) {
                if (folder.error().is(error::Error::Variant::NotFound)) continue;
                return fail(std::move(folder).error());
            }
            if (!folder->is_folder) continue;
            device::FolderWalk walk;
            walk.list = [&](const device::Entry& f) -> Result<std::optional<device::Listing>> {
                QX_CHECK(control.check_cancelled());
                auto folders = std::make_shared<std::vector<device::Entry>>();
                const auto kept = QX_TRY(device.scanned_children(f.storage_id, f.handle, f.path, f.session,
                                                                 [&](device::Entry&& child) -> Status {
                                                                     if (child.is_folder)
                                                                         folders->push_back(std::move(child));
                                                                     else
                                                                         consider(child);
                                                                     return control.check_cancelled();
                                                                 }));
                return std::optional<device::Listing>(kept ? *kept : device::Listing(std::move(folders)));
            };
            walk.listed = [&](const device::Entry&, const std::vector<device::Entry>& entries,
                              std::vector<device::Entry>& enter) -> Result<bool> {
                for (const device::Entry& child : entries) {
                    if (child.is_folder)
                        enter.push_back(child);
                    else
                        consider(child);
                }
                return true;
            };
            QX_CHECK(device::walk_folders({*folder}, walk));
        }
    }
    return {};
}

// How many look-alikes are compared by their bytes before all of them are.
constexpr size_t kSampled = 8;

} // namespace

Result<std::set<std::pair<uint32_t, uint32_t>>>
doubted_look_alikes(const device::Device& device, const std::vector<device::Entry>& found, const ImportedFiles& known,
                    const ImportedFiles::Cards& cards, const transfer::Control& control) {
    std::set<std::pair<uint32_t, uint32_t>> doubted;
    const bool shared_serial = !device::key_tells_phones_apart(device.key());
    std::map<uint32_t, std::vector<std::pair<const device::Entry*, std::vector<std::string>>>> alike;
    for (const device::Entry& entry : found) {
        const auto card = cards.find(entry.storage_id);
        const bool card_in_slot = card != cards.end() && !card->second.empty();
        if ((!shared_serial && !card_in_slot) || !known.contains(entry)) continue;
        auto prints = known.fingerprints(entry);
        if (prints && !prints->empty()) alike[entry.storage_id].emplace_back(&entry, std::move(*prints));
    }
    for (auto& [storage_id, files] : alike) {
        if (files.size() >= kSampled && files.size() * 2 >= known.records_on(storage_id)) continue;
        const auto differs = [&](size_t i) -> Result<bool> {
            const auto& [entry, prints] = files[i];
            const std::optional<std::string> phone = QX_TRY(device::head_fingerprint(device, *entry, control));
            if (!phone) return false;
            if (std::find(prints.begin(), prints.end(), *phone) != prints.end()) {
                // The first bytes coincide. Where the file is longer than
                // they are, it is the one imported only when a copy the
                // import made holds the rest too; where none can tell, it
                // is not skipped.
                if (entry->size <= transfer::FINGERPRINT_HEAD) return false;
                for (const std::string& copy : known.copies(*entry)) {
                    const std::optional<bool> same = QX_TRY(compare::phone_holds_copy(device, *entry, copy, control));
                    if (same && *same) return false;
                }
            }
            doubted.emplace(entry->storage_id, entry->handle);
            return true;
        };
        const size_t step = (files.size() + kSampled - 1) / kSampled;
        std::vector<bool> asked(files.size(), false);
        bool any = false;
        for (size_t i = 0; i < files.size(); i += step) {
            asked[i] = true;
            any = QX_TRY(differs(i)) || any;
        }
        if (!any) continue;
        for (size_t i = 0; i < files.size(); ++i)
            if (!asked[i]) (void)QX_TRY(differs(i));
    }
    return doubted;
}

Result<std::vector<device::Entry>> scan_media(const device::Device& device, const ImportOptions& options,
                                              const transfer::Control& control) {
    std::vector<device::Entry> taken;
    QX_CHECK(each_media(device, options, control, [&](const device::Entry& e) { taken.push_back(e); }));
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
    const ImportState history = QX_TRY(load_known(state_file));
    const ImportedFiles::Cards cards = cards_of(QX_TRY(device.storages()));
    ImportedFiles known = history.imported(device.key(), cards);
    std::vector<device::Entry> found = QX_TRY(scan_media(device, options, control));
    for (const device::Entry& e : found) known.compare(e);
    const auto doubted = QX_TRY(doubted_look_alikes(device, found, known, cards, control));
    std::erase_if(found, [&](const device::Entry& e) {
        return known.contains(e) && !doubted.contains({e.storage_id, e.handle});
    });
    return found;
}

Result<uint64_t> count_pending(const device::Device& device, const std::filesystem::path& state_file,
                               const ImportOptions& options, const transfer::Control& control) {
    const ImportState history = QX_TRY(load_known(state_file));
    const ImportedFiles::Cards cards = cards_of(QX_TRY(device.storages()));
    ImportedFiles known = history.imported(device.key(), cards);
    uint64_t count = 0;
    // The files whose place a record holds are told apart once the run's
    // zone change is known; only they are kept.
    std::vector<device::Entry> recorded;
    QX_CHECK(each_media(device, options, control, [&](const device::Entry& e) {
        if (!known.holds_place(e)) {
            ++count;
            return;
        }
        known.compare(e);
        recorded.push_back(e);
    }));
    const auto doubted = QX_TRY(doubted_look_alikes(device, recorded, known, cards, control));
    for (const device::Entry& e : recorded)
        if (!known.contains(e) || doubted.contains({e.storage_id, e.handle})) ++count;
    return count;
}

std::filesystem::path layout_folder(const device::Entry& entry, Layout layout,
                                    const std::function<int64_t(int64_t)>& offset_at) {
    // 0 is a phone's "no date", as for the copy's own date and the history.
    if (layout == Layout::Flat || !entry.modified || *entry.modified == 0) return {};
    int64_t t = *entry.modified;
    int64_t local = t + offset_at(t);
    // floor division: times before 1970 belong to the day that began before them
    int64_t days = local / 86400;
    if (local % 86400 < 0) --days;
    time::Civil date = time::civil_from_days(days);
    if (layout == Layout::ByDay) return padded(date.year, 4) + "-" + padded(date.month, 2) + "-" + padded(date.day, 2);
    return std::filesystem::path(padded(date.year, 4)) / padded(date.month, 2);
}

nlohmann::json ImportResult::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["transfer"] = transfer.to_json();
    j["found"] = found;
    j["already_imported"] = already_imported;
    if (history_problem) j["history_problem"] = history_problem->to_json();
    return j;
}

} // namespace qx::import
