// The engine of an import job.
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "compare/same_bytes.hpp"
#include "device/look_alike.hpp"
#include "device/part_file.hpp"
#include "fs/drive_names.hpp"
#include "fs/drive_watch.hpp"
#include "fs/file_layer.hpp"
#include "import/history.hpp"
#include "import/media.hpp"
#include "time/mtp_date.hpp"
#include "transfer/fingerprint.hpp"
#include "transfer/names.hpp"

namespace qx::import {

namespace {

// How many recorded files the history may hold in memory only.
constexpr uint64_t save_every = 25;

// Runs a step (the flush and save of the records so far) on a thread of its
// own each time it is asked, beside the caller; asked again while it runs,
// it runs once more after. finish() waits for the thread.
class PeriodicSave {
  public:
    explicit PeriodicSave(std::function<void()> step) : step_(std::move(step)), thread_([this] { work(); }) {}
    PeriodicSave(const PeriodicSave&) = delete;
    PeriodicSave& operator=(const PeriodicSave&) = delete;
    ~PeriodicSave() { finish(); }

    void ask() {
        std::lock_guard guard(mutex_);
        asked_ = true;
        wake_.notify_one();
    }

    void finish() {
        {
            std::lock_guard guard(mutex_);
            done_ = true;
            wake_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }

  private:
    void work() {
        std::unique_lock guard(mutex_);
        for (;;) {
            wake_.wait(guard, [&] { return asked_ || done_; });
            if (!asked_) return;
            asked_ = false;
            guard.unlock();
            step_();
            guard.lock();
        }
    }

    const std::function<void()> step_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool done_ = false;
    std::thread thread_;
};

// The record of a file on the storage whose card identity `cards` gives.
ImportRecord record_of(const device::Entry& e, const ImportedFiles::Cards& cards) {
    ImportRecord r{e.storage_id, e.path, e.size, e.modified.value_or(0)};
    if (const auto card = cards.find(e.storage_id); card != cards.end()) r.card = card->second;
    return r;
}

// Whether an earlier import that ended before it could record the file (the
// process died between two saves of the history) already left this very file
// at its target: a regular file of the same size, listed under the target's
// own spelling (a drive that ignores letter case or normalises Unicode finds
// another phone file's copy under this name too), with the phone's time,
// which imports always give their copies, as closely as the drive keeps it
// (a FAT drive keeps even seconds) or moved by the zone change the run shows
// (the phone's dates move with the zone, and a FAT drive's dates too). A time
// moved by whole quarter hours otherwise is a zone change of this one file or
// an edit that kept its size: the bytes tell. Keeping both would copy it a
// second time. Without a time from the phone nothing ties a local file to
// this one (a same-name, same-size file may be another photo): it is copied.
Result<bool> copied_before(const device::Device& device, const device::Entry& entry,
                           const std::filesystem::path& target, const time::ZoneShift& shift,
                           const transfer::Control& control) {
    if (!entry.modified || *entry.modified <= 0) return false;
    struct stat st {};
    if (qx::fs::file_layer().stat(target.c_str(), &st, true) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<uint64_t>(st.st_size) != entry.size) return false;
    const std::string name = target.filename().native();
    if (qx::fs::spelling_in(target.parent_path(), name, {true, true}) != name) return false;
    const int64_t kept = st.st_mtim.tv_sec;
    const int64_t slack = device::LocalWriter::MODIFIED_SLACK;
    const auto near = [&](int64_t want) { return kept >= want - slack && kept <= want + slack; };
    if (near(*entry.modified)) return true;
    if (const auto move = shift.shown(); move && near(*entry.modified - *move)) return true;
    const int64_t quarters = (*entry.modified - kept + (*entry.modified >= kept ? 450 : -450)) / 900 * 900;
    if (!near(*entry.modified - quarters) || !time::zone_shift_apart(0, quarters)) return false;
    const std::optional<bool> same = QX_TRY(compare::phone_holds_copy(device, entry, target, control));
    return same.value_or(false);
}

// The path as the history names a copy: from the root.
std::string absolute_text(const std::filesystem::path& p) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(p, ec);
    return (ec ? p : whole).lexically_normal().string();
}

// Where the import keeps the copies it wrote in a run whose drive failed
// before it kept them: beside the history, "imports-unkept.json" for
// "imports.json", in the history's own form. Such a copy is no import (the
// drive may have kept only its name, or nothing), but what is left of it is
// the import's own, to give way to the whole photo.
std::filesystem::path unkept_file(const std::filesystem::path& state_file) {
    return state_file.parent_path() / (state_file.stem().string() + "-unkept" + state_file.extension().string());
}

// The most copies of a phone kept there: the oldest go first.
constexpr size_t max_unkept = 1000;

bool same_file(const ImportRecord& a, const ImportRecord& b) {
    return a.storage_id == b.storage_id && a.path == b.path && a.size == b.size && a.mtime == b.mtime;
}

// Whether the file at `target` is what is left of a copy of this very phone
// file that a failed run wrote there (`unkept` names it): a regular file no
// longer than the photo, empty or with the phone's date, which the copy gave
// it. A file the user put there or edited since has a date of its own.
bool own_remnant(const std::vector<ImportRecord>& unkept, const ImportRecord& file, const std::string& target) {
    const bool noted = std::any_of(unkept.begin(), unkept.end(),
                                   [&](const ImportRecord& r) { return same_file(r, file) && r.copy == target; });
    if (!noted) return false;
    struct stat st {};
    if (qx::fs::file_layer().stat(target.c_str(), &st, false) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<uint64_t>(st.st_size) > file.size) return false;
    if (st.st_size == 0) return true;
    const int64_t off = int64_t(st.st_mtim.tv_sec) - file.mtime;
    return file.mtime != 0 && off >= -device::LocalWriter::MODIFIED_SLACK && off <= device::LocalWriter::MODIFIED_SLACK;
}

// Keeps the list of the phone's unkept copies up to date: those of earlier
// runs that this run has not recorded since, then this run's own, with
// where each one lies. The file is written only when the list changes.
void settle_unkept(const std::filesystem::path& file, const std::string& key, const std::vector<ImportRecord>& before,
                   const ImportState& added, const std::vector<ImportRecord>& now) {
    std::vector<ImportRecord> notes;
    const auto recorded = added.devices.find(key);
    for (const ImportRecord& r : before) {
        const bool done =
            recorded != added.devices.end() && std::any_of(recorded->second.begin(), recorded->second.end(),
                                                           [&](const ImportRecord& a) { return same_file(a, r); });
        if (!done) notes.push_back(r);
    }
    for (const ImportRecord& r : now)
        if (!r.copy.empty()) notes.push_back(r);
    if (notes.size() > max_unkept) notes.erase(notes.begin(), notes.end() - static_cast<std::ptrdiff_t>(max_unkept));
    if (notes == before) return;
    (void)update(file, [&](ImportState& state) {
        if (notes.empty())
            state.devices.erase(key);
        else
            state.devices[key] = notes;
    });
}

} // namespace

Result<ImportResult> import_new(const device::Device& device, const std::filesystem::path& state_file,
                                const std::filesystem::path& destination, const ImportOptions& options,
                                const transfer::Control& control, const transfer::ProgressCallback& progress) {
    const ImportState history = QX_TRY(load_known(state_file));
    const std::string key = device.key();
    const ImportedFiles::Cards cards = cards_of(QX_TRY(device.storages()));
    ImportedFiles known = history.imported(key, cards);
    const std::vector<device::Entry> found = QX_TRY(scan_media(device, options, control));
    for (const device::Entry& entry : found) known.compare(entry);
    const std::set<std::pair<uint32_t, uint32_t>> doubted =
        QX_TRY(doubted_look_alikes(device, found, known, cards, control));
    // The copies earlier runs wrote but their drive did not keep; a
    // list that can't be read only leaves their remnants where they are.
    const std::filesystem::path unkept_path = unkept_file(state_file);
    std::vector<ImportRecord> unkept_before;
    if (auto notes = ImportState::load(unkept_path); notes && notes->devices.contains(key))
        unkept_before = std::move(notes->devices.at(key));

    // The records this run adds. Each save merges them into the history as it
    // is on disk then, so that records others saved meanwhile are kept. A
    // periodic save that fails is only a lost safeguard: the last save
    // writes every record of the run.
    ImportState added;
    uint64_t unsaved = 0;
    auto save = [&]() -> Status {
        auto saved = update(state_file, [&](ImportState& state) { state.merge(added); });
        if (!saved) return fail(std::move(saved).error());
        return {};
    };
    // The records of copies this run made and the drive may not keep yet:
    // each batch enters the history only once the drive is flushed, just
    // before the history is saved. A drive that fails that flush keeps its
    // batch out of the history, and ends the import. The periodic flushes
    // and saves run on a thread of their own, beside the next reads; the
    // last ones once that thread is done. `lock` guards what they share.
    std::mutex lock;
    std::vector<ImportRecord> unflushed;
    std::optional<error::Error> drive_failed;
    // The copies this run wrote that the failed drive may not have kept.
    std::vector<ImportRecord> unkept;
    // Enters the batch into the history once the drive kept it.
    auto flush_batch = [&](std::vector<ImportRecord> batch) {
        if (batch.empty()) return;
        const Status flushed = qx::fs::flush_drive(destination);
        std::lock_guard guard(lock);
        if (!flushed) {
            if (!drive_failed) drive_failed = flushed.error();
            std::move(batch.begin(), batch.end(), std::back_inserter(unkept));
            return;
        }
        for (ImportRecord& r : batch) added.add(key, std::move(r));
    };
    auto flush_copies = [&] {
        std::vector<ImportRecord> batch;
        {
            std::lock_guard guard(lock);
            if (drive_failed) std::move(unflushed.begin(), unflushed.end(), std::back_inserter(unkept));
            if (drive_failed) unflushed.clear();
            batch = std::exchange(unflushed, {});
        }
        flush_batch(std::move(batch));
    };
    PeriodicSave periodic([&] {
        flush_copies();
        ImportState now;
        {
            std::lock_guard guard(lock);
            now = added;
        }
        (void)update(state_file, [&](ImportState& state) { state.merge(now); });
    });
    auto record = [&](const device::Entry& entry, bool deleted, std::string fingerprint = {}, std::string copy = {},
                      bool flushed = true) {
        ImportRecord r = record_of(entry, cards);
        r.deleted = deleted;
        r.fingerprint = std::move(fingerprint);
        r.copy = std::move(copy);
        std::lock_guard guard(lock);
        if (flushed)
            added.add(key, std::move(r));
        else if (!drive_failed)
            unflushed.push_back(std::move(r));
        else
            unkept.push_back(std::move(r));
        if (++unsaved < save_every) return;
        unsaved = 0;
        periodic.ask();
    };

    transfer::TransferOptions copy_options;
    copy_options.collision = options.collision;
    copy_options.delete_after = options.delete_after;
    copy_options.resume = true;
    copy_options.keep_dates = true;
    copy_options.safe_names = true;
    copy_options.chunk_size = 8388608;
    // A file enters the history only once its copy is whole on the drive:
    // the drive is flushed once for many copies (flush_copies). A copy whose
    // phone original goes is flushed on its own before that.

    std::vector<device::WalkFile> plan;
    for (const device::Entry& entry : found) {
        // A look-alike of another card's or phone's file is a file of its own.
        const bool look_alike = doubted.contains({entry.storage_id, entry.handle});
        if (!look_alike && known.contains(entry)) {
            // A photo the zone change moved is recorded under its time now:
            // the photos imported from now on, recorded so, don't read as
            // photos that kept their time while the others moved. One known
            // by a record of its storage's earlier number is recorded under
            // the number it has now. Either keeps what tells its bytes.
            if (!known.contains_as_is(entry)) {
                const auto prints = known.fingerprints(entry);
                const auto copies = known.copies(entry);
                record(entry, false, prints && !prints->empty() ? prints->front() : std::string(),
                       copies.empty() ? std::string() : copies.front());
            }
            continue;
        }
        std::filesystem::path folder = layout_folder(entry, options.layout, time::local_offset_at);
        // A file of another card imported under the same name, size and time
        // is no copy of this one; nor is another phone's (of one model, say):
        // without a record, only the bytes tell, all of them (a look-alike
        // whose record could not tell it is the very file counts too).
        const std::filesystem::path target = destination / folder / transfer::local_name(entry.name);
        if (options.collision == transfer::Collision::KeepBoth && !known.held_on_another_card(entry) &&
            QX_TRY(copied_before(device, entry, target, known.zone_shift(), control)) &&
            QX_TRY(compare::phone_holds_copy(device, entry, target, control)).value_or(false) &&
            qx::fs::flush_to_drive(target)) {
            record(entry, false, {}, absolute_text(target));
            continue;
        }
        // What a drive that failed left of the history's own copy of this
        // very file is taken over by the new copy, not kept beside it.
        if (const auto cut = known.cut_copy(entry); cut && *cut == absolute_text(target))
            copy_options.per_file[entry.path] = transfer::Collision::Replace;
        // So is what is left of a copy a run whose drive failed wrote there.
        if (!unkept_before.empty() && own_remnant(unkept_before, record_of(entry, cards), absolute_text(target)))
            copy_options.per_file[entry.path] = transfer::Collision::Replace;
        plan.emplace_back(entry, std::move(folder));
    }
    const uint64_t already_imported = found.size() - plan.size();

    // The progress as last told, so that the count of files done can leave
    // out the copies the drive then lost.
    std::mutex told_lock;
    std::optional<transfer::Progress> last_told;
    const transfer::ProgressCallback tell = [&](const transfer::Progress& p) {
        {
            std::lock_guard guard(told_lock);
            last_told = p;
        }
        if (progress) progress(p);
    };
    auto report = device.download_planned(
        std::move(plan), destination, copy_options, control, tell,
        [&](const device::Entry& entry, const Result<transfer::FileResult>& r) {
            // A file that failed stays new and is offered again next time.
            if (!r) return;
            // The bytes just written, while they are still in memory,
            // and where they lie, when the text names the file.
            std::string print, copy;
            if (r->outcome != transfer::Outcome::Skipped) {
                print = transfer::local_fingerprint(r->destination, entry.size).value_or("");
                if (struct stat st{}; qx::fs::file_layer().stat(r->destination.c_str(), &st, false) == 0)
                    copy = absolute_text(r->destination);
            }
            // A skipped file is not this run's copy; a copy whose original
            // went was flushed before.
            const bool flushed = r->outcome == transfer::Outcome::Skipped || r->removed;
            record(entry, r->removed, std::move(print), std::move(copy), flushed);
        });
    // The files are copied whether or not the history can say so: what it
    // could not record is kept for this process, so that no later import
    // copies them again or counts them as new, and the result says why.
    periodic.finish();
    flush_copies();
    const Status saved = save();
    if (!saved) keep_unsaved(state_file, added);
    settle_unkept(unkept_path, key, unkept_before, added, unkept);
    // The copies the drive did not keep are not done.
    if (!unkept.empty() && last_told) {
        transfer::Progress kept = *last_told;
        kept.files_done -= std::min<uint64_t>(kept.files_done, unkept.size());
        if (progress) progress(kept);
    }
    if (!report) return fail(std::move(report).error());
    if (drive_failed) {
        const int err = drive_failed->os_errno();
        if (qx::fs::is_drive_errno(err)) return fail(qx::fs::drive_error(destination, err, "try again"));
        return fail(std::move(*drive_failed));
    }
    ImportResult result{std::move(*report), found.size(), already_imported, std::nullopt};
    if (!saved && !added.devices.empty()) result.history_problem = save_problem(state_file, saved.error());
    return result;
}

} // namespace qx::import
