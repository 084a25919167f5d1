#include "backup/run.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "backup/copy_phase.hpp"
#include "backup/destination.hpp"
#include "backup/selection.hpp"
#include "logging/logging.hpp"
#include "text/case.hpp"
#include "text/space.hpp"
#include "time/mtp_date.hpp"
#include "transfer/names.hpp"

namespace qx::backup {

namespace fs = std::filesystem;
using error::Error;

namespace {

// The size of the regular file at a path (links followed); none for anything else.
std::optional<uint64_t> regular_size(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::string join_local(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder + "/" + name;
}

// The folders that hold a real run, so that two runs never write into one
// folder at the same time.
class FolderClaims {
  public:
    static FolderClaims& instance() {
        static FolderClaims claims;
        return claims;
    }
    bool claim(const std::string& key) {
        std::lock_guard lock(mutex_);
        return held_.insert(key).second;
    }
    void release(const std::string& key) {
        std::lock_guard lock(mutex_);
        held_.erase(key);
    }

  private:
    std::mutex mutex_;
    std::set<std::string> held_;
};

// The one spelling of a folder that two runs compare: absolute, with every
// existing part's links resolved, without a trailing "/".
std::string claim_key(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec);
    if (ec) p = folder;
    fs::path c = fs::weakly_canonical(p, ec);
    if (!ec) p = c;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

class ClaimGuard {
  public:
    explicit ClaimGuard(std::string key) : key_(std::move(key)) {}
    ~ClaimGuard() { FolderClaims::instance().release(key_); }
    ClaimGuard(const ClaimGuard&) = delete;
    ClaimGuard& operator=(const ClaimGuard&) = delete;

  private:
    std::string key_;
};

std::string folder_display_name(const fs::path& folder) {
    std::string s = folder.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const auto slash = s.rfind('/');
    std::string name = (slash == std::string::npos || s.size() == 1) ? s : s.substr(slash + 1);
    return name.empty() ? s : name;
}

bool is_one_of(const Error& e, std::initializer_list<Error::Variant> variants) {
    for (auto v : variants)
        if (e.is(v)) return true;
    return false;
}

struct Frame {
    uint32_t handle = device::ROOT_HANDLE;
    std::string path;
    std::string folder;
    bool excluded = false;
};

bool ruled_out(const BackupOptions& options, uint32_t storage_id, std::string_view path) {
    for (const auto& rule : options.exclude)
        if (rule.storage_id == storage_id && under(path, rule.path)) return true;
    return false;
}

// Whether a recorded phone path falls under the standard exclusions: a folder
// on its way or its own name.
bool standard_path_excluded(std::string_view p) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= p.size()) {
        const size_t slash = p.find('/', start);
        const size_t end = slash == std::string_view::npos ? p.size() : slash;
        if (end > start) parts.push_back(p.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (parts.empty()) return false;
    std::string built;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        built += "/";
        built += parts[i];
        if (standard_folder_excluded(built, parts[i])) return true;
    }
    return standard_file_excluded(parts.back());
}

// The spelling of the entry of a folder whose name is `name` in any letter
// case; none when the folder cannot be read or holds no such entry.
std::optional<std::string> spelling_on_disk(const fs::path& dir, const std::string& name) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    const std::string want = text::to_lower(name);
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == name) {
            found = name;
            break;
        }
        if (!found && text::to_lower(n) == want) found = std::string(n);
    }
    ::closedir(d);
    return found;
}

std::string first_component(std::string_view l) {
    const auto slash = l.find('/');
    return std::string(slash == std::string_view::npos ? l : l.substr(0, slash));
}

} // namespace

bool same_time(int64_t recorded, int64_t phone) {
    if (recorded == 0 || phone == 0) return true;
    return time::zone_shift_apart(recorded, phone);
}

Action classify(const FileRecord* record, uint64_t phone_size, int64_t phone_time, std::optional<uint64_t> local_size) {
    const bool exists = local_size.has_value();
    if (record) {
        if (record->z != phone_size) return {ActionKind::Changed, exists};
        if (!same_time(record->m, phone_time))
            return {ActionKind::Changed, exists, exists && *local_size == phone_size};
        if (!exists) return {ActionKind::New, false};
        if (*local_size == phone_size) return {ActionKind::Unchanged, true};
        return {ActionKind::New, true};
    }
    if (!exists) return {ActionKind::New, false};
    if (*local_size == phone_size) return {ActionKind::Adopted, true};
    return {ActionKind::Changed, true};
}

std::string choose_name(const std::optional<std::string>& option, const std::optional<std::string>& friendly,
                        const std::string& model) {
    if (option && !text::trim(*option).empty()) return *option;
    if (friendly && !friendly->empty() && text::ascii_lower(*friendly) != "android") return *friendly;
    return model;
}

Result<BackupReport> backup(const device::Device& device, const fs::path& folder, const BackupOptions& options,
                            const transfer::Control& control, const transfer::ProgressCallback& progress) {
    return backup(device, folder, options, control, progress, Hooks{});
}

Result<BackupReport> backup(const device::Device& device, const fs::path& folder, const BackupOptions& options,
                            const transfer::Control& control, const transfer::ProgressCallback& progress,
                            const Hooks& hooks) {
    const bool real = !options.scan_only;

    // One real run per backup folder in this process: a second one would
    // interleave its copies, index lines and saves with the first.
    std::optional<ClaimGuard> claim;
    if (real) {
        std::string key = claim_key(folder);
        if (!FolderClaims::instance().claim(key))
            return fail(Error::io("A backup into the folder “" + folder_display_name(key) +
                                  "” is already running. Wait for it to finish."));
        claim.emplace(std::move(key));
    }

    const auto report_progress = [&](const transfer::Progress& p) {
        if (progress) progress(p);
    };
    const auto pause_point = [&]() -> Status {
        return hooks.sleep ? control.wait_if_paused(hooks.sleep) : control.wait_if_paused();
    };

    const auto clock = [&]() -> int64_t { return hooks.now ? hooks.now() : now(); };

    // 1-3. Start, manifest and the phone's name.
    Plan plan;
    plan.folder = folder;
    plan.options = options;
    plan.started = clock();
    const std::string key = device.key();

    auto loaded = QX_TRY(Manifest::load(folder));
    if (loaded && loaded->device.key != key) {
        const std::string& who = loaded->device.name;
        return fail(Error::invalid_argument("This folder holds the backup of " + (who.empty() ? "another phone" : who) +
                                            ". Choose another folder."));
    }
    const std::string name = choose_name(options.name, device.friendly_name(), device.details().model);
    if (loaded) {
        plan.manifest = std::move(*loaded);
    } else {
        plan.manifest = Manifest{};
        plan.manifest.version = 1;
        plan.manifest.app = "Vantorell";
        plan.manifest.device.key = key;
        const auto bar = key.rfind('|');
        plan.manifest.device.serial = bar == std::string::npos ? key : key.substr(bar + 1);
        plan.manifest.created = plan.started;
    }
    plan.manifest.device.name = name;

    // 4. The file index.
    plan.index = QX_TRY(load_records(folder));

    // 5. Storages.
    auto all = QX_TRY(device.storages());
    std::vector<device::Storage> kept;
    for (auto& s : all) {
        if (!options.storages ||
            std::find(options.storages->begin(), options.storages->end(), s.id) != options.storages->end())
            kept.push_back(s);
    }
    plan.storages = assign_folders(plan.manifest, kept);

    // 6. First progress.
    transfer::Progress p;
    p.phase = "scanning";
    report_progress(p);

    // 7. Walk.
    std::vector<Found> found;
    std::vector<std::pair<uint32_t, std::string>> unlisted;
    for (const auto& [storage, subfolder] : plan.storages) {
        std::vector<Frame> stack;
        stack.push_back({device::ROOT_HANDLE, "/", subfolder, false});
        while (!stack.empty()) {
            Frame frame = std::move(stack.back());
            stack.pop_back();
            QX_CHECK(pause_point());
            p.current = frame.path;
            report_progress(p);

            auto listing = device.children(storage.id, frame.handle, frame.path);
            if (!listing) {
                const Error& e = listing.error();
                using V = Error::Variant;
                if (is_one_of(e, {V::Locked, V::Disconnected, V::Timeout, V::Cancelled, V::Usb})) return fail(e);
                auto again = device.storages();
                if (!again && is_one_of(again.error(), {V::Disconnected, V::Locked})) return fail(again.error());
                logging::warn("backup: can't list " + frame.path + ": " + e.message());
                unlisted.emplace_back(storage.id, frame.path);
                continue;
            }

            std::vector<Frame> frames;
            for (const auto& entry : *listing) {
                if (entry.is_folder) {
                    if (options.standard_exclusions && standard_folder_excluded(entry.path, entry.name)) continue;
                    const bool excluded = frame.excluded || ruled_out(options, storage.id, entry.path);
                    if (excluded && real) continue;
                    frames.push_back({entry.handle, entry.path,
                                      join_local(frame.folder, transfer::local_name(entry.name)), excluded});
                } else {
                    if (options.standard_exclusions && standard_file_excluded(entry.name)) continue;
                    const bool excluded = frame.excluded || ruled_out(options, storage.id, entry.path);
                    if (!excluded) {
                        p.files_total += 1;
                        p.bytes_total += entry.size;
                    }
                    Found f;
                    f.folder = frame.folder;
                    f.local = join_local(frame.folder, transfer::local_name(entry.name));
                    f.excluded = excluded;
                    f.entry = entry;
                    found.push_back(std::move(f));
                }
            }
            for (auto it = frames.rbegin(); it != frames.rend(); ++it) stack.push_back(std::move(*it));
        }
    }

    // 8. Letter case of the destination.
    bool ignores_case = false;
    if (real) {
        std::error_code ec;
        fs::create_directories(folder / ".vantorell", ec);
        if (hooks.ignores_case) {
            ignores_case = *hooks.ignores_case;
        } else {
            struct stat st {};
            ignores_case = ::stat((folder / ".VANTORELL").c_str(), &st) == 0;
        }
    }

    // 9. Classification.
    BackupReport& report = plan.report;
    for (const auto& [storage, subfolder] : plan.storages)
        report.storages.push_back({storage.id, storage.description, subfolder});
    plan.scanned = clock();

    const auto local_size = [&](const fs::path& p) { return hooks.local_size ? hooks.local_size(p) : regular_size(p); };
    // A file behind a link in the backup folder is not the backup's copy: it
    // counts as absent, and the copy phase reports the link. Folders are
    // looked at once.
    std::unordered_map<std::string, bool> linked_folders;
    const auto backed_up_size = [&](const Found& f) -> std::optional<uint64_t> {
        auto [at, fresh] = linked_folders.try_emplace(f.folder, false);
        if (fresh) at->second = link_inside(folder, f.folder).has_value();
        if (at->second) return std::nullopt;
        struct stat st {};
        if (::lstat((folder / f.local).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::nullopt;
        return local_size(folder / f.local);
    };
    std::unordered_set<std::string> found_locals;
    // On a destination that ignores letter case, every local path lower-cased
    // to the one spelling of it that may be backed up: the one the backup
    // already holds, else the first the walk found. Every file takes part,
    // the unchanged ones too, so that no run copies one spelling over
    // another.
    std::unordered_map<std::string, std::string> spelling;
    if (ignores_case) {
        std::unordered_set<std::string> several;
        for (const auto& f : found) {
            if (f.excluded) continue;
            std::string folded = text::to_lower(f.local);
            const auto [at, fresh] = spelling.try_emplace(folded, f.local);
            if (!fresh && at->second != f.local) several.insert(std::move(folded));
        }
        for (const auto& f : found) {
            if (f.excluded) continue;
            const std::string folded = text::to_lower(f.local);
            if (!several.contains(folded)) continue;
            const std::string name = transfer::local_name(f.entry.name);
            if (spelling_on_disk(folder / f.folder, name) == name) {
                spelling[folded] = f.local;
                several.erase(folded);
            }
        }
    }
    // Every found local path lower-cased, on a destination that ignores case.
    std::unordered_set<std::string> found_folded;
    // Local paths of the files already met; two phone names that come out as
    // one local name ("a/b" and "a_b") must not copy over each other.
    std::unordered_set<std::string> owned;
    FolderRows folder_rows;
    for (auto& f : found) {
        found_locals.insert(f.local);
        const uint64_t bytes = device::counted_size(f.entry);
        const bool unknown = f.entry.size == device::UNKNOWN_SIZE;
        // A file that can't be copied under its spelling counts as one to copy.
        const auto count_clash = [&] {
            folder_rows.add(f.entry.storage_id, parent_of(f.entry.path), bytes, true, false, unknown);
            report.found += 1;
            report.found_bytes += bytes;
            report.unknown_sizes += unknown;
            report.new_files += 1;
            report.to_copy_bytes += bytes;
        };
        if (real && !f.excluded && !owned.insert(f.local).second) {
            count_clash();
            plan.clashes.emplace_back(f, f.local);
            continue;
        }
        if (ignores_case && !f.excluded) {
            const auto owner = spelling.find(text::to_lower(f.local));
            if (owner != spelling.end() && owner->second != f.local) {
                count_clash();
                found_folded.insert(owner->first);
                // A record under this spelling names the other file's copy.
                plan.index.erase(f.local);
                plan.clashes.emplace_back(f, owner->second);
                continue;
            }
        }
        const int64_t m = f.entry.modified.value_or(0);
        const auto it = plan.index.find(f.local);
        FileRecord* record = it == plan.index.end() ? nullptr : &it->second;
        const Action action = classify(record, f.entry.size, m, backed_up_size(f));
        const bool to_copy = action.kind == ActionKind::New || action.kind == ActionKind::Changed;
        folder_rows.add(f.entry.storage_id, parent_of(f.entry.path), bytes, to_copy, f.excluded, unknown);
        if (f.excluded) continue;
        report.unknown_sizes += unknown;
        if (ignores_case) found_folded.insert(text::to_lower(f.local));

        if (to_copy) {
            report.found += 1;
            report.found_bytes += bytes;
            if (action.kind == ActionKind::New)
                report.new_files += 1;
            else
                report.changed_files += 1;
            report.to_copy_bytes += bytes;
            plan.copy.emplace_back(std::move(f), action);
        } else {
            report.found += 1;
            report.found_bytes += bytes;
            report.unchanged += 1;
            if (action.kind == ActionKind::Adopted) report.adopted += 1;
            if (record) {
                record->m = m;
                record->p = f.entry.path;
                record->x.reset();
            } else {
                plan.index.emplace(f.local, FileRecord{f.entry.storage_id, f.entry.path, f.entry.size, m, f.local,
                                                       plan.scanned, std::nullopt});
            }
        }
    }
    report.folders = folder_rows.rows();

    // 10. Files that left the phone.
    MissingRows missing_rows;
    std::vector<std::string> gone;
    for (auto& [l, r] : plan.index) {
        if (found_locals.count(l)) continue;
        const std::string top = first_component(l);
        const device::Storage* owner = nullptr;
        for (const auto& [storage, subfolder] : plan.storages)
            if (subfolder == top) {
                owner = &storage;
                break;
            }
        if (!owner || owner->id != r.s) continue;
        if (ruled_out(options, r.s, r.p)) continue;
        if (options.standard_exclusions && standard_path_excluded(r.p)) continue;
        bool in_unlisted = false;
        for (const auto& [sid, path] : unlisted)
            if (sid == r.s && under(r.p, path)) {
                in_unlisted = true;
                break;
            }
        if (in_unlisted) continue;
        // On a destination that ignores letter case, a record whose path differs
        // from a found file's only in case names that very file (the phone
        // renamed it in case): its copy is the live one, never a missing file.
        // The found file keeps or gets its own record.
        if (ignores_case && found_folded.count(text::to_lower(l))) {
            gone.push_back(l);
            continue;
        }
        if (local_size(folder / l)) {
            if (!r.x) r.x = plan.scanned;
            report.missing += 1;
            report.missing_bytes += r.z;
            missing_rows.add(r.s, parent_of(r.p), r.z);
            report.missing_files.push_back({r.s, r.p, r.z, r.l});
        } else {
            gone.push_back(l);
        }
    }
    for (const auto& l : gone) plan.index.erase(l);
    sort_missing_files(report.missing_files);
    report.missing_folders = missing_rows.rows();

    // 11. Scan only: report what a backup would do.
    if (!real) {
        transfer::Progress last;
        last.bytes_total = report.found_bytes;
        last.files_done = report.found;
        last.files_total = report.found;
        last.phase = "scanning";
        report_progress(last);
        return std::move(plan.report);
    }

    // 12. The copy phase.
    return copy_phase(device, std::move(plan), control, progress, hooks);
}

} // namespace qx::backup
