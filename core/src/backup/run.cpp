#include "backup/run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "backup/copy_phase.hpp"
#include "backup/destination.hpp"
#include "backup/phone_identity.hpp"
#include "backup/selection.hpp"
#include "compare/same_bytes.hpp"
#include "device/part_file.hpp"
#include "device/walker.hpp"
#include "fs/drive_names.hpp"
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

std::string first_component(std::string_view l) {
    const auto slash = l.find('/');
    return std::string(slash == std::string_view::npos ? l : l.substr(0, slash));
}

// What a run is handed besides the phone and the folder: how it reports its
// progress, waits while paused and tells the time.
struct RunContext {
    const transfer::Control& control;
    const transfer::ProgressCallback& progress;
    const Hooks& hooks;

    void report(const transfer::Progress& p) const {
        if (progress) progress(p);
    }
    Status pause_point() const { return hooks.sleep ? control.wait_if_paused(hooks.sleep) : control.wait_if_paused(); }
    int64_t clock() const { return hooks.now ? hooks.now() : now(); }
    std::optional<uint64_t> local_size(const fs::path& p) const {
        return hooks.local_size ? hooks.local_size(p) : regular_size(p);
    }
};

// The name of the user of this computer whose backup record the folder
// holds, when it is not this process's user: the owner of the manifest or
// the file index. None for a folder without a record, or one of this user's.
std::optional<std::string> other_users_backup(const fs::path& folder) {
    for (const fs::path& record : {manifest_path(folder), files_path(folder)}) {
        struct stat st {};
        if (::stat(record.c_str(), &st) != 0 || st.st_uid == ::geteuid()) continue;
        return user_name(st.st_uid);
    }
    return std::nullopt;
}

// The start of a run's plan: the folder's manifest (a new one for a first
// backup; another phone's backup is refused), the phone's name, the file
// index and the storages to back up with their folders.
Result<Plan> open_plan(const device::Device& device, const fs::path& folder, const BackupOptions& options,
                       int64_t started) {
    Plan plan;
    plan.folder = folder;
    plan.options = options;
    plan.started = started;
    const std::string key = device.key();

    // A backup another user of this computer made (a shared drive) is theirs:
    // this user's run would make its record unwritable for them, and its
    // clean-up would move their files into this user's Trash.
    if (auto other = other_users_backup(folder))
        return fail(Error::invalid_argument("This folder holds a backup of another user of this computer, " + *other +
                                            ". Choose another folder."));
    // The folder itself: never a link to another place, nor another user's.
    plan.identity = QX_TRY(backup_folder_identity(folder));
    auto loaded = QX_TRY(Manifest::load(folder));
    // A phone that reports no serial right now (its key ends in the USB
    // serial, or in nothing) is not another phone for that alone.
    const auto make_and_model = [](std::string_view k) { return k.substr(0, k.rfind('|')); };
    plan.serial_untold = loaded && loaded->device.key != key && device.info().serial.empty() &&
                         make_and_model(loaded->device.key) == make_and_model(key);
    if (loaded && loaded->device.key != key && !plan.serial_untold) {
        const std::string& who = loaded->device.name;
        return fail(Error::invalid_argument("This folder holds the backup of " + (who.empty() ? "another phone" : who) +
                                            ". Choose another folder."));
    }
    // The storages first: a phone that doesn't answer ends the run here, not
    // after its name was asked in vain. The model is the one the phone told at
    // opening (its details would ask its name and battery once more).
    auto all = QX_TRY(device.storages());
    const std::string name = choose_name(options.name, device.friendly_name(), device.info().model);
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

    plan.index = QX_TRY(load_records(folder));

    std::vector<device::Storage> kept;
    for (auto& s : all) {
        if (!options.storages ||
            std::find(options.storages->begin(), options.storages->end(), s.id) != options.storages->end())
            kept.push_back(s);
    }
    plan.storages = assign_folders(plan.manifest, kept);
    for (const auto& [storage, subfolder] : plan.storages) follow_storage_number(plan.index, subfolder, storage.id);
    return plan;
}

// What the walk of the phone met.
struct Walked {
    std::vector<Found> found;
    // The folders that could not be listed: the index's files below them are
    // not missing.
    std::vector<std::pair<uint32_t, std::string>> unlisted;
};

// Walks the storages of the plan depth first (a folder's files, then each of
// its subfolders with everything below it), reporting the scan's progress. A
// folder that can't be listed is left out, unless the phone is gone; one the
// phone lists a second time (inside itself, or below one of its own folders)
// is walked once.
Result<Walked> walk_phone(const device::Device& device, const Plan& plan, const RunContext& context) {
    const BackupOptions& options = plan.options;
    const bool real = !options.scan_only;
    transfer::Progress p;
    p.phase = "scanning";
    context.report(p);

    Walked walked;
    // Where each folder met goes in the backup, and whether it is excluded.
    std::unordered_map<uint64_t, Frame> frames;
    const auto key = [](const device::Entry& e) { return (uint64_t{e.storage_id} << 32) | e.handle; };
    std::vector<device::Entry> roots;
    for (const auto& [storage, subfolder] : plan.storages) {
        device::Entry root;
        root.handle = device::ROOT_HANDLE;
        root.storage_id = storage.id;
        root.path = "/";
        root.is_folder = true;
        frames[key(root)] = {device::ROOT_HANDLE, "/", subfolder, false};
        roots.push_back(std::move(root));
    }

    device::FolderWalk walk;
    walk.list = [&](const device::Entry& folder) -> Result<std::optional<device::Listing>> {
        QX_CHECK(context.pause_point());
        p.current = folder.path;
        context.report(p);
        // A folder whose handle is from before a reset is not listed by it
        // (another folder may have its number now): it stays unlisted. A kept
        // listing is checked against the phone first.
        auto listing = device.checked_children(folder.storage_id, folder.handle, folder.path, folder.session);
        if (listing) return std::optional<device::Listing>(std::move(*listing));
        const Error& e = listing.error();
        using V = Error::Variant;
        if (is_one_of(e, {V::Locked, V::Disconnected, V::Timeout, V::Cancelled, V::Usb})) return fail(e);
        auto again = device.storages();
        if (!again && is_one_of(again.error(), {V::Disconnected, V::Locked})) return fail(again.error());
        logging::warn("backup: can't list " + folder.path + ": " + e.message());
        walked.unlisted.emplace_back(folder.storage_id, folder.path);
        return std::optional<device::Listing>{};
    };
    walk.listed = [&](const device::Entry& folder, const std::vector<device::Entry>& entries,
                      std::vector<device::Entry>& enter) -> Result<bool> {
        const Frame frame = frames.at(key(folder));
        for (const auto& entry : entries) {
            const bool excluded = frame.excluded || ruled_out(options, entry.storage_id, entry.path);
            if (entry.is_folder) {
                if (options.standard_exclusions && standard_folder_excluded(entry.path, entry.name)) continue;
                if (excluded && real) continue;
                frames[key(entry)] = {entry.handle, entry.path,
                                      join_local(frame.folder, transfer::local_name(entry.name)), excluded};
                enter.push_back(entry);
            } else {
                if (options.standard_exclusions && standard_file_excluded(entry.name)) continue;
                if (!excluded) {
                    p.files_total += 1;
                    p.bytes_total += device::counted_size(entry); // an unknown size counts nothing
                }
                Found f;
                f.folder = frame.folder;
                f.local = join_local(frame.folder, transfer::local_name(entry.name));
                f.excluded = excluded;
                f.entry = entry;
                walked.found.push_back(std::move(f));
            }
        }
        return true;
    };
    QX_CHECK(device::walk_folders(roots, walk));
    return walked;
}

// How the backup folder's drive compares names, asked in the hidden folder
// (made here): whether it ignores letter case (the hook's answer when it
// gives one) and whether it normalises Unicode.
qx::fs::DriveNames drive_names(const fs::path& folder, const Hooks& hooks) {
    std::error_code ec;
    fs::create_directories(folder / ".vantorell", ec);
    qx::fs::DriveNames names = qx::fs::DriveNames::of(folder / ".vantorell");
    if (hooks.ignores_case) names.ignores_case = *hooks.ignores_case;
    return names;
}

// On a destination that finds a name under other spellings (another letter
// case, another Unicode normalisation), every local path's key to the one
// spelling of it that may be backed up: the one the backup already holds,
// else the first the walk found. Every file takes part, the unchanged ones
// too, so that no run copies one spelling over another.
std::unordered_map<std::string, std::string> drive_spellings(const std::vector<Found>& found, const fs::path& folder,
                                                             const qx::fs::DriveNames& names) {
    std::unordered_map<std::string, std::string> spelling;
    std::unordered_set<std::string> several;
    for (const auto& f : found) {
        if (f.excluded) continue;
        std::string key = names.key(f.local);
        const auto [at, fresh] = spelling.try_emplace(key, f.local);
        if (!fresh && at->second != f.local) several.insert(std::move(key));
    }
    for (const auto& f : found) {
        if (f.excluded) continue;
        const std::string key = names.key(f.local);
        if (!several.contains(key)) continue;
        const std::string name = transfer::local_name(f.entry.name);
        if (qx::fs::spelling_in(folder / f.folder, name, names) == name) {
            spelling[key] = f.local;
            several.erase(key);
        }
    }
    return spelling;
}

// The size of a found file's copy in the backup, none when it has none. A
// file behind a link in the backup folder is not the backup's copy: it
// counts as absent, and the copy phase reports the link. Folders are
// looked at once.
class BackedUpSizes {
  public:
    BackedUpSizes(const fs::path& folder, const RunContext& context) : folder_(folder), context_(context) {}

    std::optional<uint64_t> operator()(const Found& f) {
        auto [at, fresh] = linked_folders_.try_emplace(f.folder, false);
        if (fresh) at->second = link_inside(folder_, f.folder).has_value();
        if (at->second) return std::nullopt;
        struct stat st {};
        if (::lstat((folder_ / f.local).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::nullopt;
        return context_.local_size(folder_ / f.local);
    }

  private:
    const fs::path& folder_;
    const RunContext& context_;
    std::unordered_map<std::string, bool> linked_folders_;
};

// Takes a found file the run backs up into the plan: to copy when it is new
// or changed, else counted as unchanged with its record brought up to date
// (or made, for a copy the backup adopts).
void take_found(Plan& plan, Found&& f, const Action& action, FileRecord* record, uint64_t bytes) {
    BackupReport& report = plan.report;
    report.found += 1;
    report.found_bytes += bytes;
    if (action.kind == ActionKind::New || action.kind == ActionKind::Changed) {
        if (action.kind == ActionKind::New)
            report.new_files += 1;
        else
            report.changed_files += 1;
        report.to_copy_bytes += bytes;
        plan.copy.emplace_back(std::move(f), action);
        return;
    }
    report.unchanged += 1;
    if (action.kind == ActionKind::Adopted) report.adopted += 1;
    const int64_t m = f.entry.modified.value_or(0);
    if (record) {
        record->m = m;
        record->p = f.entry.path;
        record->x.reset();
    } else {
        plan.index.emplace(f.local, FileRecord{f.entry.storage_id, f.entry.path, f.entry.size, m, f.local, plan.scanned,
                                               std::nullopt});
    }
}

// What the classification hands to the settling of the files that left the
// phone.
struct Classified {
    std::unordered_set<std::string> found_locals;
    // The key of every found local path, on a destination that finds names
    // under other spellings.
    std::unordered_set<std::string> found_folded;
    // A found file's copy lies in the backup without an index line: the
    // index lost lines (or never had them).
    bool unrecorded_copies = false;
};

// The zone change the run shows: how far the times of the files it compares
// with their records (same size, both times known) moved. A move the files
// show is checked with the bytes of the smallest of them whose copy in the
// backup has its size: other bytes make it an edit's, not a zone change.
Result<time::ZoneShift> zone_shift_of(const device::Device& device, const Plan& plan, const std::vector<Found>& found,
                                      const RunContext& context) {
    time::ZoneShift shift;
    for (const auto& f : found) {
        if (f.excluded) continue;
        const auto it = plan.index.find(f.local);
        const int64_t m = f.entry.modified.value_or(0);
        if (it == plan.index.end() || it->second.z != f.entry.size || it->second.m == 0 || m == 0) continue;
        shift.add(it->second.m, m);
    }
    const std::optional<int64_t> move = shift.candidate();
    if (!move) return shift;
    const Found* smallest = nullptr;
    for (const auto& f : found) {
        if (f.excluded || (smallest && smallest->entry.size <= f.entry.size)) continue;
        const auto it = plan.index.find(f.local);
        const int64_t m = f.entry.modified.value_or(0);
        if (it == plan.index.end() || it->second.z != f.entry.size || it->second.m == 0 || m - it->second.m != *move)
            continue;
        if (context.local_size(plan.folder / f.local) == f.entry.size) smallest = &f;
    }
    if (smallest) {
        const std::optional<bool> same =
            QX_TRY(compare::phone_holds_copy(device, smallest->entry, plan.folder / smallest->local, context.control));
        if (same && !*same) shift.refute();
    }
    return shift;
}

// A phone may fill a listing's 32-bit size field with a larger size's low 32
// bits, and a folder read object by object asks the 64-bit size only where it
// knows the field to be short: a file recorded larger than it is listed is
// asked its 64-bit size before it counts as changed.
Status settle_short_size(const device::Device& device, const Plan& plan, Found& f) {
    if (f.excluded || f.entry.size == device::UNKNOWN_SIZE) return {};
    const auto it = plan.index.find(f.local);
    if (it == plan.index.end() || it->second.z <= f.entry.size) return {};
    if (!device.supports(ptp::codes::op::GET_OBJECT_PROP_VALUE)) return {};
    auto wide = device.object_size(f.entry.handle);
    if (!wide) {
        if (wide.error().is(error::Error::Variant::Disconnected) || wide.error().is(error::Error::Variant::Locked))
            return fail(std::move(wide.error()));
        return {};
    }
    if (*wide > f.entry.size && *wide <= device::MAX_REAL_SIZE) f.entry.size = *wide;
    return {};
}

// The action for a file the index has no line for, whose copy in the
// backup has the phone's size: a name, not evidence. A drive that failed
// may keep a copy's size and date but not its bytes (the files copied since
// its last flush), and a lost index leaves copies of phone files that were
// changed since. The copy is adopted only when it has the phone file's date
// and the phone holds its bytes; otherwise the file is copied again, and the
// copy in its place is kept as an older version only when its bytes differ.
Result<Action> adopted_on_evidence(const device::Device& device, const Plan& plan, const Found& f, int64_t m,
                                   const RunContext& context) {
    const Action again{ActionKind::Changed, true, true};
    const fs::path copy = plan.folder / f.local;
    struct stat st {};
    if (::stat(copy.c_str(), &st) != 0) return again;
    const int64_t dated = st.st_mtim.tv_sec;
    if (m != 0 && std::llabs(dated - m) > device::LocalWriter::MODIFIED_SLACK && !time::zone_shift_apart(dated, m))
        return again;
    const std::optional<bool> same = QX_TRY(compare::phone_holds_copy(device, f.entry, copy, context.control));
    if (!same) return again;
    if (*same) return Action{ActionKind::Adopted, true};
    return Action{ActionKind::Changed, true};
}

// Sorts every found file into the plan: to copy (new or changed), refused
// (another file has its local name) or unchanged, counting it in the report
// and in its folder's row. A file whose time moved by whole quarter hours,
// not as the run's zone change, is the same file only when the phone holds
// the bytes of its copy.
Result<Classified> classify_found(const device::Device& device, Plan& plan, std::vector<Found>& found,
                                  const qx::fs::DriveNames& names, const RunContext& context) {
    const bool real = !plan.options.scan_only;
    BackupReport& report = plan.report;
    BackedUpSizes backed_up_size(plan.folder, context);
    const std::unordered_map<std::string, std::string> spelling =
        names.folds() ? drive_spellings(found, plan.folder, names) : std::unordered_map<std::string, std::string>{};
    Classified classified;
    // Local paths of the files already met; two phone names that come out as
    // one local name ("a/b" and "a_b") must not copy over each other.
    std::unordered_set<std::string> owned;
    FolderRows folder_rows;
    const time::ZoneShift zone_shift = QX_TRY(zone_shift_of(device, plan, found, context));
    for (auto& f : found) {
        classified.found_locals.insert(f.local);
        QX_CHECK(settle_short_size(device, plan, f));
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
        if (names.folds() && !f.excluded) {
            const auto owner = spelling.find(names.key(f.local));
            if (owner != spelling.end() && owner->second != f.local) {
                count_clash();
                classified.found_folded.insert(owner->first);
                // A record under this spelling names the other file's copy.
                plan.index.erase(f.local);
                plan.clashes.emplace_back(f, owner->second);
                continue;
            }
        }
        const auto it = plan.index.find(f.local);
        FileRecord* record = it == plan.index.end() ? nullptr : &it->second;
        const int64_t m = f.entry.modified.value_or(0);
        const std::optional<uint64_t> in_place = backed_up_size(f);
        if (!record && in_place && !f.excluded) classified.unrecorded_copies = true;
        Action action = classify(record, f.entry.size, m, in_place, zone_shift);
        if (!f.excluded && action.kind == ActionKind::Adopted)
            action = QX_TRY(adopted_on_evidence(device, plan, f, m, context));
        if (!f.excluded && record && action.compare && same_time(record->m, m)) {
            const std::optional<bool> same =
                QX_TRY(compare::phone_holds_copy(device, f.entry, plan.folder / f.local, context.control));
            if (same && *same)
                action = {ActionKind::Unchanged, true};
            else if (same)
                action.compare = false;
        }
        const bool to_copy = action.kind == ActionKind::New || action.kind == ActionKind::Changed;
        folder_rows.add(f.entry.storage_id, parent_of(f.entry.path), bytes, to_copy, f.excluded, unknown);
        if (f.excluded) continue;
        report.unknown_sizes += unknown;
        if (names.folds()) classified.found_folded.insert(names.key(f.local));
        take_found(plan, std::move(f), action, record, bytes);
    }
    report.folders = folder_rows.rows();
    return classified;
}

// An index that lost lines (a found file's copy lies in the backup without
// one) lost those of the copies whose phone files are gone as well: in a
// backup that ran before, each file in the storages' folders that the walk
// did not find and the index does not name gets a record of what the drive
// shows (its size and date, its phone path from its place), so that it is
// told as gone from the phone and offered for clean-up. Answers the local
// paths of the records made.
std::vector<std::string> record_unknown_copies(Plan& plan, const Classified& classified) {
    std::vector<std::string> made;
    if (!classified.unrecorded_copies || plan.manifest.runs.empty()) return made;
    for (const auto& [storage, subfolder] : plan.storages) {
        if (link_inside(plan.folder, subfolder)) continue;
        const fs::path top = plan.folder / subfolder;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (is_part_file_name(it->path().filename().native())) continue;
            const std::string inside = it->path().lexically_relative(top).generic_string();
            std::string l = subfolder + "/" + inside;
            if (!is_safe_local_path(l) || classified.found_locals.count(l) || plan.index.count(l)) continue;
            plan.index.emplace(l, FileRecord{storage.id, "/" + inside, static_cast<uint64_t>(st.st_size),
                                             st.st_mtim.tv_sec, l, plan.scanned, std::nullopt});
            made.push_back(std::move(l));
        }
    }
    return made;
}

// Settles the index's records of the files the walk did not find: one whose
// copy is still in the backup counts as missing (marked with the scan's time
// when first missed), one without a copy is dropped. Records the run did not
// look at (another storage, an excluded or unlisted folder) stay as they are.
void settle_missing(Plan& plan, const Classified& classified,
                    const std::vector<std::pair<uint32_t, std::string>>& unlisted, const qx::fs::DriveNames& names,
                    const RunContext& context) {
    const BackupOptions& options = plan.options;
    BackupReport& report = plan.report;
    MissingRows missing_rows;
    std::vector<std::string> gone;
    for (auto& [l, r] : plan.index) {
        if (classified.found_locals.count(l)) continue;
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
        // On a destination that finds names under other spellings, a record
        // whose path differs from a found file's only in letter case or in
        // Unicode normalisation names that file's copy (the phone renamed it,
        // or another file holds the name): its copy is the live one, never a
        // missing file. The found file keeps or gets its own record, so two
        // records never name one file of the drive.
        if (names.folds() && classified.found_folded.count(names.key(l))) {
            gone.push_back(l);
            continue;
        }
        if (context.local_size(plan.folder / l)) {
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
}

} // namespace

bool same_time(int64_t recorded, int64_t phone) {
    if (recorded == 0 || phone == 0) return true;
    return time::zone_shift_apart(recorded, phone);
}

Action classify(const FileRecord* record, uint64_t phone_size, int64_t phone_time, std::optional<uint64_t> local_size,
                const time::ZoneShift& zone_shift) {
    const bool exists = local_size.has_value();
    if (record) {
        if (record->z != phone_size) return {ActionKind::Changed, exists};
        const bool same =
            record->m == 0 || phone_time == 0 || record->m == phone_time || zone_shift.explains(record->m, phone_time);
        if (!same) return {ActionKind::Changed, exists, exists && *local_size == phone_size};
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

    const RunContext context{control, progress, hooks};
    Plan plan = QX_TRY(open_plan(device, folder, options, context.clock()));
    Walked walked = QX_TRY(walk_phone(device, plan, context));
    // A card of one make and size as another, and a phone that shares its
    // serial with others, may have met another's backup.
    QX_CHECK(resolve_cards(device, plan, walked.found, control));
    QX_CHECK(check_same_phone(device, plan, walked.found, walked.unlisted, control));
    // A scan writes nothing, so it asks the drive nothing: it takes every
    // spelling for a name of its own.
    // The folder is still the one the run began with before anything is
    // made in it; a folder made now is the one it keeps.
    if (real && plan.identity) {
        if (auto replaced = folder_replaced(folder, *plan.identity)) return fail(std::move(*replaced));
    } else if (real) {
        plan.identity = QX_TRY(backup_folder_identity(folder));
    }
    const qx::fs::DriveNames names = real ? drive_names(folder, hooks) : qx::fs::DriveNames{};
    if (real && !plan.identity) plan.identity = QX_TRY(backup_folder_identity(folder));

    for (const auto& [storage, subfolder] : plan.storages) {
        const auto apart = plan.card_apart.find(storage.id);
        plan.report.storages.push_back(
            {storage.id, storage.description, subfolder, apart == plan.card_apart.end() ? "" : apart->second});
    }
    plan.scanned = context.clock();
    const Classified classified = QX_TRY(classify_found(device, plan, walked.found, names, context));
    const std::vector<std::string> unknown = record_unknown_copies(plan, classified);
    settle_missing(plan, classified, walked.unlisted, names, context);
    // A copy the run did not look at (excluded, unlisted) keeps no record made for it.
    for (const std::string& l : unknown)
        if (const auto it = plan.index.find(l); it != plan.index.end() && !it->second.x) plan.index.erase(it);

    // A scan only reports what a backup would do.
    if (!real) {
        transfer::Progress last;
        last.bytes_total = plan.report.found_bytes;
        last.files_done = plan.report.found;
        last.files_total = plan.report.found;
        last.phase = "scanning";
        context.report(last);
        return std::move(plan.report);
    }
    return copy_phase(device, std::move(plan), control, progress, hooks);
}

} // namespace qx::backup
