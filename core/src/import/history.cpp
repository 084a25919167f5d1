/*
 * Turns the stored import history into an answer to whether a file on the phone was already
 * copied, and writes new records back. Text is parsed into an ImportState, which hands one phone's
 * records to an ImportedFiles, indexed by path and size. The run's files go through compare first,
 * because the storage numbers and zone change learned there decide what the later queries match.
 * Writing goes through update, which holds the file's lock from load to save. Records that could
 * not be written wait in a process-wide map, are merged into what load_known returns, and leave
 * the map once an update has saved them.
 */
#include "import/history.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "device/part_file.hpp"
#include "fs/atomic_file.hpp"
#include "fs/file_layer.hpp"
#include "fs/small_file.hpp"
#include "time/mtp_date.hpp"
#include "json/writer.hpp"

namespace qx::import {

namespace stdfs = std::filesystem;

// The fingerprint and the copy are left out of the hash though equality compares them. Equal
// records still hash alike, as the set requires; records that differ only in those two collide and
// are told apart by ==.
size_t ImportRecordHash::operator()(const ImportRecord& r) const noexcept {
    size_t h = std::hash<uint32_t>{}(r.storage_id);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(r.path));
    mix(std::hash<uint64_t>{}(r.size));
    mix(std::hash<int64_t>{}(r.mtime));
    mix(std::hash<bool>{}(r.deleted));
    mix(std::hash<std::string>{}(r.card));
    return h;
}

json::Read<ImportRecord> ImportRecord::from_json(const json::Value& v) {
    ImportRecord r;
    json::Record rec(v, "struct ImportRecord", "struct ImportRecord with 4 elements");
    QX_JSON_CHECK(rec.required("storage_id", r.storage_id)
                      .required("path", r.path)
                      .required("size", r.size)
                      .required("mtime", r.mtime)
                      .finish());
    // The array form has room for the four required values only, so the rest is looked up in an
    // object alone. A member of another kind is passed over, not refused: "deleted": 1 leaves the
    // record not deleted.
    if (v.is_object()) {
        if (const json::Value* deleted = v.find("deleted"); deleted && deleted->kind() == json::Value::Kind::Bool)
            r.deleted = deleted->boolean();
        if (const json::Value* card = v.find("card"); card && card->kind() == json::Value::Kind::String)
            r.card = card->string();
        if (const json::Value* print = v.find("fingerprint"); print && print->kind() == json::Value::Kind::String)
            r.fingerprint = print->string();
        if (const json::Value* copy = v.find("copy"); copy && copy->kind() == json::Value::Kind::String)
            r.copy = copy->string();
    }
    return r;
}

json::Read<MarkItem> MarkItem::from_json(const json::Value& v) {
    MarkItem item;
    json::Record rec(v, "struct MarkItem", "struct MarkItem with 4 elements");
    // Without a time the item still parses and its mtime stays empty; mark_imported turns that
    // into 0.
    QX_JSON_CHECK(rec.required("storage_id", item.storage_id)
                      .required("path", item.path)
                      .required("size", item.size)
                      .optional("mtime", item.mtime)
                      .alias("modified", "mtime")
                      .finish());
    return item;
}

json::Read<std::vector<MarkItem>> parse_mark_items(std::string_view text) {
    return json::parse_with(text, json::sequence_of(&MarkItem::from_json));
}

namespace {

json::Read<ImportState> read_state(const json::Value& v) {
    ImportState s;
    json::Record rec(v, "struct ImportState", "struct ImportState with 2 elements");
    // The version is taken as it stands and to_text writes the same number back; no value is
    // refused here.
    QX_JSON_CHECK(rec.required("version", s.version)
                      .required("devices", s.devices, json::map_of(json::sequence_of(&ImportRecord::from_json)))
                      .finish());
    return s;
}

} // namespace

void ImportState::add(const std::string& key, ImportRecord record) {
    auto& list = devices[key];
    // A record of the same file made on the same card is there already, also
    // when it names the card as records did before the description was left
    // out of a card's identity.
    // A record without a fingerprint adds nothing to one of the same file;
    // one with a fingerprint gives it to a record that has none. Records of
    // look-alikes (other bytes) are both kept.
    for (auto& existing : list)
        if (existing.storage_id == record.storage_id && existing.path == record.path && existing.size == record.size &&
            existing.mtime == record.mtime && existing.deleted == record.deleted &&
            device::same_card(existing.card, record.card)) {
            // Two different fingerprints mean other bytes behind the same facts, so the search
            // goes on. With A in the list, adding B appends it; adding B again passes A, meets the
            // stored B and appends nothing.
            if (!record.fingerprint.empty() && !existing.fingerprint.empty() &&
                existing.fingerprint != record.fingerprint)
                continue;
            // Here the stored fingerprint is either empty or cannot contradict the new one, so
            // filling the gap loses nothing. The move is fine because the record is not used for a
            // new entry after this point.
            if (existing.fingerprint.empty()) existing.fingerprint = std::move(record.fingerprint);
            // A copy made again (its earlier one lost) is where the record
            // now points.
            if (!record.copy.empty()) existing.copy = std::move(record.copy);
            return;
        }
    list.push_back(std::move(record));
}

// Compares whole records, unlike add: two that differ only in fingerprint or copy are both kept.
// Records already here are not altered.
void ImportState::merge(const ImportState& other) {
    for (const auto& [key, list] : other.devices) {
        auto& mine = devices[key];
        RecordSet present(mine.begin(), mine.end());
        // Inserting into the set as the loop goes also drops repeats within the other list, while
        // the vector keeps the order of arrival.
        for (const auto& r : list)
            if (present.insert(r).second) mine.push_back(r);
    }
}

size_t ImportedFiles::PlaceHash::operator()(const Place& p) const noexcept {
    size_t h = std::hash<std::string>{}(p.path);
    h ^= std::hash<uint64_t>{}(p.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// The storage number stays out of the key, since a phone may number its storages anew: a lookup
// has to find records of every number and let counts_for judge them.
ImportedFiles::ImportedFiles(const std::vector<ImportRecord>& records, const Cards& cards) : cards_(cards) {
    for (const auto& r : records)
        held_[Place{r.path, r.size}].push_back({r.storage_id, r.mtime, r.deleted, r.card, r.fingerprint, r.copy});
}

ImportedFiles::Cards cards_of(const std::vector<device::Storage>& storages) {
    ImportedFiles::Cards cards;
    for (const auto& storage : storages) cards[storage.id] = device::card_identity(storage);
    return cards;
}

// Null means no record has this path and size; a list that is returned has at least one entry. The
// pointer stays good because held_ does not change after construction.
const std::vector<ImportedFiles::Held>* ImportedFiles::at(const std::string& path, uint64_t size) const {
    const auto found = held_.find(Place{path, size});
    return found == held_.end() ? nullptr : &found->second;
}

// Weighs the files of number `recorded` met on storage `now` against those met on the storage that
// bears the number itself. With 5 met there and 2 at home the records follow; with 5 and 5 they do
// not. Before compare has been called nothing follows.
bool ImportedFiles::follows(uint32_t recorded, uint32_t now) const {
    if (recorded == now || met_.empty()) return false;
    const auto there = met_.find({recorded, now});
    if (there == met_.end()) return false;
    const auto home = met_.find({recorded, recorded});
    return there->second > (home == met_.end() ? 0 : home->second);
}

// The storage number is settled before the card, so OtherCard means that the record would have
// counted but for a swapped card. A record without a card, or a storage the map does not name,
// gives no ground to refuse.
ImportedFiles::Counts ImportedFiles::counts_for(const Held& held, uint32_t storage_id) const {
    if (held.storage_id != storage_id && !follows(held.storage_id, storage_id)) return Counts::No;
    if (held.card.empty()) return Counts::Yes;
    const auto now = cards_.find(storage_id);
    return now == cards_.end() || device::same_card(held.card, now->second) ? Counts::Yes : Counts::OtherCard;
}

// A deleted file's record needs the exact time, as its path may hold a new file since. A 0 matches
// only another 0. The answer can change while compare is still taking in files.
bool ImportedFiles::names_time(const Held& held, int64_t mtime) const {
    if (held.mtime == mtime) return true;
    return !held.deleted && held.mtime != 0 && mtime != 0 && zone_shift_.explains(held.mtime, mtime);
}

// Neither the time nor the local copy is looked at: one record of another card at this path and
// size is enough.
bool ImportedFiles::held_on_another_card(const device::Entry& entry) const {
    const auto* held = at(entry.path, entry.size);
    if (!held) return false;
    return std::any_of(held->begin(), held->end(),
                       [&](const Held& h) { return counts_for(h, entry.storage_id) == Counts::OtherCard; });
}

// Feeds both things the queries rely on: met_, the tally of storage numbers, and zone_shift_. It
// tests card and time by itself instead of through counts_for and names_time, because those two
// read what is still being gathered here.
void ImportedFiles::compare(const device::Entry& entry) {
    const auto* held = at(entry.path, entry.size);
    if (!held) return;
    const int64_t mtime = entry.modified.value_or(0);
    // Which numbers' records name the file here: by its time, or one a zone
    // change could make of it; a record of another card names none of its.
    const auto card = cards_.find(entry.storage_id);
    const auto on_card = [&](const Held& h) {
        return h.card.empty() || card == cards_.end() || device::same_card(h.card, card->second);
    };
    // The numbers already counted for this file. A number with several matching records would
    // otherwise weigh more than one: two records of number 1 add a single file to its tally.
    uint32_t counted[4];
    size_t n = 0;
    bool own = false;
    for (const Held& h : *held) {
        if (!on_card(h)) continue;
        // Set before the time is tested: a record of the storage's own number at this place is
        // enough, even if its time fits nothing. The second loop then ignores the other numbers.
        own = own || h.storage_id == entry.storage_id;
        // Equal times pass, two zeros among them; a zero against a real time does not, since no
        // zone change can be read from it.
        if (h.mtime != mtime && (h.mtime == 0 || mtime == 0 || !time::zone_shift_apart(h.mtime, mtime))) continue;
        if (std::find(counted, counted + n, h.storage_id) != counted + n) continue;
        ++met_[{h.storage_id, entry.storage_id}];
        if (n < std::size(counted)) counted[n++] = h.storage_id;
    }
    // Without a time the file still counted for the storage numbers above, but it can show no
    // move.
    if (mtime == 0) return;
    // The move of the record nearest in time (of the storage's own number
    // where it has one): an equal one, else one a zone change could make,
    // else any known one.
    std::optional<int64_t> nearest;
    for (const Held& h : *held) {
        // Deleted records are left out because names_time accepts only their exact time, so a move
        // learned from them would serve nothing.
        if (h.mtime == 0 || h.deleted || !on_card(h) || (own && h.storage_id != entry.storage_id)) continue;
        if (h.mtime == mtime) {
            nearest = h.mtime;
            break;
        }
        // No distances are measured. The first candidate is taken and gives way only to one a zone
        // change could make, and only while it is not such a one itself. Given an odd time, then
        // two possible ones, the first possible one stays.
        if (!nearest || (time::zone_shift_apart(h.mtime, mtime) && !time::zone_shift_apart(*nearest, mtime)))
            nearest = h.mtime;
    }
    // At most one pair goes in for each call. Equal times and odd ones are handed over too, so
    // files that did not move are weighed along with those that did.
    if (nearest) zone_shift_.add(*nearest, mtime);
}

// Kept is the answer unless the disk shows otherwise: a record without a copy, or a copy that
// cannot be looked at for a reason other than ENOENT, still counts.
ImportedFiles::Copy ImportedFiles::copy_state(const Held& held, uint64_t size) const {
    if (held.copy.empty()) return Copy::Kept;
    // Stores Kept first and corrects it below, so every later question about this path is answered
    // from the map. The first look holds for the life of the object: a copy removed afterwards
    // goes unnoticed.
    const auto [known, fresh] = copies_.try_emplace(held.copy, Copy::Kept);
    if (!fresh) return known->second;
    const stdfs::path copy(held.copy);
    struct stat st {};
    if (qx::fs::file_layer().stat(copy.c_str(), &st, false) == 0) {
        if (device::cut_copy(st, size, held.mtime)) known->second = Copy::Cut;
    } else if (errno == ENOENT) {
        // Gone from its folder, not with it: a folder that is not there
        // may be on a drive that is not mounted now.
        struct stat folder {};
        // ENOENT comes back for a missing folder as well as a missing file, which is why the
        // folder is asked separately. If /mnt/photos is absent, /mnt/photos/a.jpg stays Kept; if
        // it is there without a.jpg, the copy is Gone.
        if (qx::fs::file_layer().stat(copy.parent_path().c_str(), &folder, true) == 0 && S_ISDIR(folder.st_mode))
            known->second = Copy::Gone;
    }
    return known->second;
}

// Answers with the first match in the order of the records. The copy is tested last, here and in
// the queries below, because that test may go to the disk.
std::optional<std::string> ImportedFiles::cut_copy(const device::Entry& entry) const {
    const auto* held = at(entry.path, entry.size);
    if (!held) return std::nullopt;
    const int64_t mtime = entry.modified.value_or(0);
    for (const Held& h : *held)
        if (counts_for(h, entry.storage_id) == Counts::Yes && names_time(h, mtime) &&
            copy_state(h, entry.size) == Copy::Cut)
            return h.copy;
    return std::nullopt;
}

// One record has to pass all three tests by itself. A record whose copy is gone or cut does not
// hide another of the same file whose copy is kept.
bool ImportedFiles::contains(uint32_t storage_id, const std::string& path, uint64_t size, int64_t mtime) const {
    const auto* held = at(path, size);
    if (!held) return false;
    return std::any_of(held->begin(), held->end(), [&](const Held& h) {
        return counts_for(h, storage_id) == Counts::Yes && names_time(h, mtime) && copy_state(h, size) == Copy::Kept;
    });
}

// Equal storage numbers keep counts_for from consulting met_, and the times are compared directly,
// so this answer does not depend on what compare has learned.
bool ImportedFiles::contains_as_is(const device::Entry& entry) const {
    const auto* held = at(entry.path, entry.size);
    if (!held) return false;
    const int64_t mtime = entry.modified.value_or(0);
    return std::any_of(held->begin(), held->end(), [&](const Held& h) {
        return h.storage_id == entry.storage_id && counts_for(h, entry.storage_id) == Counts::Yes && h.mtime == mtime &&
               copy_state(h, entry.size) == Copy::Kept;
    });
}

// Only the card can rule a record out; number, time and the state of the copy are ignored. It
// therefore says yes in cases where contains says no.
bool ImportedFiles::holds_place(const device::Entry& entry) const {
    const auto* held = at(entry.path, entry.size);
    if (!held) return false;
    const auto card = cards_.find(entry.storage_id);
    return std::any_of(held->begin(), held->end(), [&](const Held& h) {
        return h.card.empty() || card == cards_.end() || device::same_card(h.card, card->second);
    });
}

// An empty list and no list differ: empty means no record makes the file count, none means that
// one which does has no fingerprint to compare with.
std::optional<std::vector<std::string>> ImportedFiles::fingerprints(const device::Entry& entry) const {
    std::vector<std::string> out;
    const auto* held = at(entry.path, entry.size);
    if (!held) return out;
    const int64_t mtime = entry.modified.value_or(0);
    for (const Held& h : *held) {
        if (counts_for(h, entry.storage_id) != Counts::Yes || !names_time(h, mtime) ||
            copy_state(h, entry.size) != Copy::Kept)
            continue;
        if (h.fingerprint.empty()) return std::nullopt;
        out.push_back(h.fingerprint);
    }
    return out;
}

// A record naming no copy has to be skipped explicitly, since copy_state calls it Kept. Two
// records naming the same path give it twice.
std::vector<std::string> ImportedFiles::copies(const device::Entry& entry) const {
    std::vector<std::string> out;
    const auto* held = at(entry.path, entry.size);
    if (!held) return out;
    const int64_t mtime = entry.modified.value_or(0);
    for (const Held& h : *held)
        if (!h.copy.empty() && counts_for(h, entry.storage_id) == Counts::Yes && names_time(h, mtime) &&
            copy_state(h, entry.size) == Copy::Kept)
            out.push_back(h.copy);
    return out;
}

// Walks the whole index and adds 1 for each record that counts. Times and copies play no part, so
// a record whose copy is gone is included.
uint64_t ImportedFiles::records_on(uint32_t storage_id) const {
    uint64_t n = 0;
    for (const auto& [place, held] : held_)
        for (const Held& h : held) n += counts_for(h, storage_id) == Counts::Yes;
    return n;
}

// A file without a time is asked about as 0, which only records with 0 match.
bool ImportedFiles::contains(const device::Entry& entry) const {
    return contains(entry.storage_id, entry.path, entry.size, entry.modified.value_or(0));
}

// An unknown phone gives an object without records, for which every query finds nothing. The
// caller still has to run compare over the files before it asks.
ImportedFiles ImportState::imported(const std::string& key, const ImportedFiles::Cards& cards) const {
    auto it = devices.find(key);
    if (it == devices.end()) return {};
    return ImportedFiles(it->second, cards);
}

// The set folds equal records into one, so its size can be smaller than the stored list's.
RecordSet ImportState::records(const std::string& key) const {
    auto it = devices.find(key);
    if (it == devices.end()) return {};
    return RecordSet(it->second.begin(), it->second.end());
}

namespace {

error::Error history_unreadable(const stdfs::path& state_file, const std::string& why) {
    return error::Error::io("The import history at " + state_file.string() + " can't be read (" + why +
                            "). Move it away to start over.");
}

} // namespace

Result<ImportState> ImportState::parse(std::string_view text, const stdfs::path& state_file) {
    auto state = json::parse_with(text, read_state);
    if (!state) return fail(history_unreadable(state_file, state.error().message()));
    return std::move(*state);
}

Result<ImportState> ImportState::load(const stdfs::path& state_file) {
    const qx::fs::SmallFile file = QX_TRY(qx::fs::read_small_file(state_file, HISTORY_SIZE_LIMIT));
    // Only a missing file starts an empty history. A damaged one has to be an error: taken as
    // empty, it would be overwritten by the next update.
    switch (file.outcome) {
    case qx::fs::SmallFile::Outcome::Missing: return ImportState{};
    case qx::fs::SmallFile::Outcome::Damaged: return fail(history_unreadable(state_file, file.problem));
    case qx::fs::SmallFile::Outcome::Read: break;
    }
    return parse(file.text, state_file);
}

std::string ImportState::to_text() const {
    json::Ordered out = json::Ordered::object();
    out["version"] = version;
    json::Ordered devs = json::Ordered::object();
    for (const auto& [key, list] : devices) {
        json::Ordered records = json::Ordered::array();
        for (const auto& r : list) {
            json::Ordered o = json::Ordered::object();
            o["storage_id"] = r.storage_id;
            o["path"] = r.path;
            o["size"] = r.size;
            o["mtime"] = r.mtime;
            // The optional members are written only when set, and from_json leaves its defaults
            // where they are absent, so a record reads back as it was.
            if (r.deleted) o["deleted"] = true;
            if (!r.card.empty()) o["card"] = r.card;
            if (!r.fingerprint.empty()) o["fingerprint"] = r.fingerprint;
            if (!r.copy.empty()) o["copy"] = r.copy;
            records.push_back(std::move(o));
        }
        devs[key] = std::move(records);
    }
    out["devices"] = std::move(devs);
    return json::dump_pretty(out);
}

// Takes no lock itself, since update already holds the file's lock when it calls this.
Status ImportState::save(const stdfs::path& state_file) const {
    QX_CHECK(qx::fs::create_dirs(state_file.parent_path()));
    // A temporary file of its own for every save: two saves never write into one file.
    return qx::fs::write_atomic(state_file, to_text());
}

namespace {

// The key of a state file's lock: its path with links and "." and ".." resolved
// as far as it exists.
std::string lock_key(const stdfs::path& state_file) {
    std::error_code ec;
    stdfs::path p = stdfs::weakly_canonical(stdfs::absolute(state_file, ec), ec);
    // When the path cannot be resolved, it is only tidied as text: "data/./old/../imports.json"
    // becomes "data/imports.json", with links left as they are.
    if (ec) p = state_file.lexically_normal();
    return p.string();
}

// The registry holds weak pointers, so a mutex lives as long as some StateFileLock uses it.
// Looking up and creating happen under one registry lock; otherwise two threads could each make a
// mutex for the same file. That lock is released before the file's own is waited for, so one busy
// file does not hold up others.
std::shared_ptr<std::mutex> lock_for(const std::string& key) {
    static std::mutex registry_lock;
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;
    std::lock_guard guard(registry_lock);
    for (auto it = registry.begin(); it != registry.end();) {
        // Sweeps out the entries nobody holds any more. The wanted key is spared because its slot
        // is filled again just below.
        if (it->second.expired() && it->first != key)
            it = registry.erase(it);
        else
            ++it;
    }
    auto& slot = registry[key];
    auto mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        slot = mutex;
    }
    return mutex;
}

// What this process could not write into each state file, by lock key.
std::mutex& unsaved_lock() {
    static std::mutex lock;
    return lock;
}

// Shared by the whole process; unsaved_lock has to be held for as long as the returned reference
// is in use.
std::map<std::string, ImportState>& unsaved_records() {
    static std::map<std::string, ImportState> records;
    return records;
}

// Returns a copy made while the lock is held, so the caller can go on using it after other threads
// have changed the map.
ImportState unsaved_of(const stdfs::path& state_file) {
    const std::string key = lock_key(state_file);
    std::lock_guard guard(unsaved_lock());
    const auto& all = unsaved_records();
    const auto found = all.find(key);
    return found == all.end() ? ImportState{} : found->second;
}

// Drops the records of `saved` from what is kept for the state file.
void forget_unsaved(const stdfs::path& state_file, const ImportState& saved) {
    // `saved` has to be a copy, as unsaved_of returns, and not the stored entry: the loop walks it
    // while erasing from the stored one.
    if (saved.devices.empty()) return;
    const std::string key = lock_key(state_file);
    std::lock_guard guard(unsaved_lock());
    auto& all = unsaved_records();
    const auto found = all.find(key);
    if (found == all.end()) return;
    for (const auto& [phone, list] : saved.devices) {
        auto kept = found->second.devices.find(phone);
        if (kept == found->second.devices.end()) continue;
        const RecordSet written(list.begin(), list.end());
        // Whole records are compared, so one that was kept for this file after `saved` was taken
        // stays for a later update.
        std::erase_if(kept->second, [&](const ImportRecord& r) { return written.contains(r); });
        if (kept->second.empty()) found->second.devices.erase(kept);
    }
    if (found->second.devices.empty()) all.erase(found);
}

// The folder nearest to `folder` (itself or above) that exists.
stdfs::path existing_folder(stdfs::path folder) {
    std::error_code ec;
    while (!folder.empty() && !stdfs::exists(folder, ec)) {
        const stdfs::path parent = folder.parent_path();
        // The root is its own parent, and without this stop the loop would not end. A relative
        // path runs out instead: "new/state" with neither part there goes to "new", then to empty,
        // and gives ".".
        if (parent == folder) break;
        folder = parent;
    }
    return folder.empty() ? stdfs::path(".") : folder;
}

} // namespace

// Merging makes a repeated call with the same records harmless. The early return avoids an entry
// with nothing in it.
void keep_unsaved(const stdfs::path& state_file, const ImportState& records) {
    if (records.devices.empty()) return;
    const std::string key = lock_key(state_file);
    std::lock_guard guard(unsaved_lock());
    unsaved_records()[key].merge(records);
}

// The merged result exists in memory only. If the file cannot be read, the error is returned even
// when unsaved records are waiting.
Result<ImportState> load_known(const stdfs::path& state_file) {
    ImportState state = QX_TRY(ImportState::load(state_file));
    state.merge(unsaved_of(state_file));
    return state;
}

nlohmann::json SaveProblem::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["folder"] = folder;
    j["message"] = message;
    j["reason"] = reason;
    return j;
}

SaveProblem save_problem(const stdfs::path& state_file, const error::Error& error) {
    SaveProblem problem;
    stdfs::path folder = state_file.parent_path();
    if (folder.empty()) folder = ".";
    problem.folder = folder.string();
    problem.message = error.message();
    problem.reason = "other";
    // The error's own word is taken before the disk is looked at, as space may have been freed
    // since the write failed.
    if (error.reason() && std::string_view(error.reason()) == "disk_full") {
        problem.reason = "disk_full";
        return problem;
    }
    // The folder itself may be what could not be created, so the nearest one above it that exists
    // is examined.
    const stdfs::path probe = existing_folder(folder);
    struct statvfs fs {};
    if (::statvfs(probe.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
        problem.reason = "read_only";
    } else if (::access(probe.c_str(), W_OK) != 0) {
        // errno still belongs to the access call here; another system call placed in between could
        // replace it. An error not named below leaves the reason at "other".
        if (errno == EROFS)
            problem.reason = "read_only";
        else if (errno == EACCES || errno == EPERM)
            problem.reason = "no_permission";
    } else if (::statvfs(probe.c_str(), &fs) == 0 && fs.f_blocks > 0 && fs.f_bavail == 0) {
        problem.reason = "disk_full";
    }
    return problem;
}

// mutex_ is declared before lock_, so it is set when lock_ dereferences it, and on destruction the
// unlock comes before the mutex is let go. The mutex is not recursive: a thread that holds the
// lock must not take it again for the same file.
StateFileLock::StateFileLock(const stdfs::path& state_file) : mutex_(lock_for(lock_key(state_file))), lock_(*mutex_) {}

Result<ImportState> update(const stdfs::path& state_file, const std::function<void(ImportState&)>& change) {
    // Held until the function returns, so `change` runs under it and must not call update for the
    // same file.
    StateFileLock lock(state_file);
    ImportState state = QX_TRY(ImportState::load(state_file));
    // What an earlier save could not write goes in with this one.
    const ImportState unsaved = unsaved_of(state_file);
    state.merge(unsaved);
    change(state);
    // On failure the function leaves here, and the unsaved records stay for the next attempt. What
    // `change` added is not kept by this function; the caller has to pass it to keep_unsaved.
    QX_CHECK(state.save(state_file));
    // Drops just the snapshot that was merged above, not what other threads have added since.
    forget_unsaved(state_file, unsaved);
    return state;
}

Result<uint64_t> mark_imported(const std::string& key, const stdfs::path& state_file,
                               const std::vector<MarkItem>& items, const ImportedFiles::Cards& cards) {
    uint64_t before = 0;
    uint64_t after = 0;
    QX_TRY(update(state_file, [&](ImportState& state) {
        // Both counts are taken under the lock, after the unsaved records went in, so neither
        // those nor another thread's records are counted as added. With 10 records and 3 items,
        // one of them known, the answer is 12 - 10 = 2. The difference cannot wrap, because add
        // removes nothing.
        before = state.records(key).size();
        for (const auto& item : items) {
            ImportRecord r{item.storage_id, item.path, item.size, item.mtime.value_or(0)};
            // A storage the map does not name leaves the card empty, and such a record later
            // counts for whichever card is in the slot.
            if (const auto card = cards.find(item.storage_id); card != cards.end()) r.card = card->second;
            state.add(key, std::move(r));
        }
        after = state.records(key).size();
    }));
    return after - before;
}

} // namespace qx::import
