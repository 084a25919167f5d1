// The import history "imports.json": phone by phone, the photos and videos an
// import has already copied, so that later imports leave them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "device/entry.hpp"
#include "device/storage.hpp"
#include "error/error.hpp"
#include "time/mtp_date.hpp"
#include "json/reader.hpp"

namespace qx::import {

// The largest history read: some 1.5 million records, more than years of
// imports from several phones make.
inline constexpr uint64_t HISTORY_SIZE_LIMIT = uint64_t{256} * 1024 * 1024;

// One imported file.
struct ImportRecord {
    uint32_t storage_id = 0;
    std::string path;
    uint64_t size = 0;
    int64_t mtime = 0; // 0 when the phone reported none
    // The import deleted the file from the phone after copying it: the path
    // may hold a new file later, which only an equal time makes this one.
    // Written as "deleted": true, and only then.
    bool deleted = false;
    // The card the file was on (device::card_identity); empty for a storage
    // that can't be swapped and in records written before cards were told
    // apart. Written as "card" only when not empty.
    std::string card{};
    // The fingerprint of the copy's bytes (transfer::fingerprint_of), taken
    // when the import copied the file; empty in records made before
    // fingerprints were kept and in records of files the import did not
    // copy itself. Written as "fingerprint" only when not empty.
    std::string fingerprint{};
    // Where the import put its copy on this computer (its full path), when it
    // copied the file (or found its own earlier copy): the rest of a file
    // whose first bytes coincide with another's is compared with it, and the
    // record counts only while the copy is kept. Empty in records made before
    // it was kept and in records of files the import did not copy itself.
    // Written as "copy" only when not empty.
    std::string copy{};

    // An object with the four members (and "deleted", "card", "fingerprint"
    // and "copy" when set) or
    // the array of their four values.
    static json::Read<ImportRecord> from_json(const json::Value& v);

    bool operator==(const ImportRecord&) const = default;
};

struct ImportRecordHash {
    size_t operator()(const ImportRecord& r) const noexcept;
};

using RecordSet = std::unordered_set<ImportRecord, ImportRecordHash>;

// The files a phone's records say were imported, for telling whether a file
// on the phone was. A file was imported when a record has its storage, path
// and size, and its modification time or one the run's zone change makes of
// it: the phone's dates carry no zone and are read in this computer's zone,
// so a photo's time moves with the zone of the computer or the phone. A zone
// change moves every photo by the same amount, an edit or a new photo under
// an old name one: a move counts only where most of the photos the run
// compares with their records show it (time::ZoneShift), and never for a
// record of a photo the import deleted from the phone. A file without a time
// matches only a record without one.
//
// A phone may number its storages otherwise after a restart or a card put
// back. A record names its storage by the number it had: the records of a
// number also count for the storage that holds more of their files (by path,
// size and time, among the files compared) than the storage that has that
// number now.
//
// A memory card swapped for another keeps the slot's storage id: a record
// made on a card names no file of a different card in that slot. `cards`
// gives each storage of the phone as it is now its card_identity; a record
// that names a card is left out for a storage whose identity differs
// (device::same_card), and counts for one the map doesn't name (and so does a
// record without a card).
//
// A record that names its local copy counts only while that copy is kept: a
// copy gone from a folder that is still there, or cut short (a drive that
// failed before it kept the bytes, device::cut_copy), leaves the file to be
// imported again. A folder that is not there (a drive not mounted) tells
// nothing, and neither does a copy the user edited since.
class ImportedFiles {
  public:
    using Cards = std::map<uint32_t, std::string>;

    ImportedFiles() = default;
    explicit ImportedFiles(const std::vector<ImportRecord>& records, const Cards& cards = {});

    // Takes in the run's files, to learn the zone change they show and the
    // storages' numbers; called for each file before `contains` is asked.
    void compare(const device::Entry& entry);

    bool contains(uint32_t storage_id, const std::string& path, uint64_t size, int64_t mtime) const;
    bool contains(const device::Entry& entry) const;
    // Whether a record of the storage's number now names the file with its
    // time as it is now, not moved by a zone change.
    bool contains_as_is(const device::Entry& entry) const;
    // Whether a record may hold the file's place (path and size, on this
    // storage or another number's), whatever its time.
    bool holds_place(const device::Entry& entry) const;
    // Whether a record of another card than the one in the slot now holds
    // the file's place: a file of that name and size found at the import's
    // target may be that card's.
    bool held_on_another_card(const device::Entry& entry) const;
    bool empty() const { return held_.empty(); }
    // The fingerprints of the records that make the file count as imported;
    // none when one of them has none (a record made before fingerprints
    // were kept matches by its facts alone).
    std::optional<std::vector<std::string>> fingerprints(const device::Entry& entry) const;
    // The copies on this computer that the records making the file count as
    // imported name, those that name one.
    std::vector<std::string> copies(const device::Entry& entry) const;
    // Where the history's own copy of the file lies cut short (device::cut_copy),
    // when a record of it names such a copy: the copy to make again in its
    // place.
    std::optional<std::string> cut_copy(const device::Entry& entry) const;
    // How many records name a file of the storage (on the card in its slot now).
    uint64_t records_on(uint32_t storage_id) const;
    // The zone change the files compared so far show.
    const time::ZoneShift& zone_shift() const { return zone_shift_; }

  private:
    struct Place {
        std::string path;
        uint64_t size;
        bool operator==(const Place&) const = default;
    };
    struct PlaceHash {
        size_t operator()(const Place& p) const noexcept;
    };
    struct Held {
        uint32_t storage_id;
        int64_t mtime;
        bool deleted;
        std::string card;
        std::string fingerprint;
        std::string copy;
    };
    enum class Counts : uint8_t { No, Yes, OtherCard };
    // Whether the record counts for a file of the storage.
    Counts counts_for(const Held& held, uint32_t storage_id) const;
    // Whether the records of number `recorded` count for the storage numbered
    // `now` too.
    bool follows(uint32_t recorded, uint32_t now) const;
    // Whether a record's time names a file's: the same, or moved by the run's
    // zone change.
    bool names_time(const Held& held, int64_t mtime) const;
    const std::vector<Held>* at(const std::string& path, uint64_t size) const;
    enum class Copy : uint8_t { Kept, Gone, Cut };
    // What became of the record's copy, if it names one (looked at once per
    // copy).
    Copy copy_state(const Held& held, uint64_t size) const;

    std::unordered_map<Place, std::vector<Held>, PlaceHash> held_;
    Cards cards_;
    // (recorded number, storage's number now) -> how many of the files
    // compared a record of that number names on that storage.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> met_;
    time::ZoneShift zone_shift_;
    mutable std::unordered_map<std::string, Copy> copies_;
};

// The whole history.
struct ImportState {
    uint32_t version = 1;
    // Phone key -> that phone's records in the order they were added.
    std::map<std::string, std::vector<ImportRecord>> devices;

    // Reads the state file; a missing file is an empty history with version 1.
    // Only a regular file of at most HISTORY_SIZE_LIMIT bytes is read, without
    // blocking; anything else in its place (a pipe, a device, an endless file)
    // cannot be read, as a file that does not parse.
    static Result<ImportState> load(const std::filesystem::path& state_file);
    // Parses the text of a state file; `state_file` only names it in the message.
    static Result<ImportState> parse(std::string_view text, const std::filesystem::path& state_file);

    // Writes the state file (creating missing parent folders) through a uniquely
    // named sibling temporary file that is flushed to disk before it replaces the
    // file. Callers that load, change and save hold the file's StateFileLock.
    Status save(const std::filesystem::path& state_file) const;

    // The text save writes.
    std::string to_text() const;

    // Adds a record under a phone key unless an equal one is there.
    void add(const std::string& key, ImportRecord record);

    // Adds every record of `other` (each phone's in its order) that this history lacks.
    void merge(const ImportState& other);

    // The phone's records; empty when the key is absent (the key is not created).
    RecordSet records(const std::string& key) const;

    // The files the phone's records name as imported, on the cards `cards`
    // names (ImportedFiles).
    ImportedFiles imported(const std::string& key, const ImportedFiles::Cards& cards = {}) const;
};

// Serialises the load-change-save cycles of one state file within the process.
// Every rewrite of the file, the application's own too, holds it from loading
// to renaming. Paths are compared after resolving them, so two spellings of one
// file share the lock.
class StateFileLock {
  public:
    explicit StateFileLock(const std::filesystem::path& state_file);
    StateFileLock(const StateFileLock&) = delete;
    StateFileLock& operator=(const StateFileLock&) = delete;

  private:
    std::shared_ptr<std::mutex> mutex_;
    std::unique_lock<std::mutex> lock_;
};

// Under the file's lock: loads the history, lets `change` modify it, saves it.
// An unreadable history is returned as its error and never overwritten.
// A running import keeps the records it added in an ImportState of their own
// and saves them with `update(path, [&](ImportState& s) { s.merge(added); })`,
// so that records others saved in the meantime are kept.
Result<ImportState> update(const std::filesystem::path& state_file, const std::function<void(ImportState&)>& change);

// Records an import copied but could not write into the state file (its
// folder read-only or full). They are kept in this process, per state file
// (named as its lock names it), and count as recorded for every reader that
// loads through load_known; the next update of that file that succeeds writes
// them too. Nothing of them outlives the process.
void keep_unsaved(const std::filesystem::path& state_file, const ImportState& records);

// The history of the state file with the records this process could not write
// into it.
Result<ImportState> load_known(const std::filesystem::path& state_file);

// Why a state file could not be written, in terms its reader can word.
struct SaveProblem {
    std::string folder; // the state file's folder
    // "read_only" (a read-only file system), "no_permission" (the folder
    // forbids writing), "disk_full" (no room or quota) or "other".
    std::string reason;
    std::string message; // the error's own message

    // {"folder":…,"message":…,"reason":…}.
    nlohmann::json to_json() const;
};

// Looks at the state file's folder, as it is now, for why `error` happened.
SaveProblem save_problem(const std::filesystem::path& state_file, const error::Error& error);

// One file to record through mark_imported.
struct MarkItem {
    uint32_t storage_id = 0;
    std::string path;
    uint64_t size = 0;
    std::optional<int64_t> mtime; // none is recorded as 0

    // An object ("mtime" also spelt "modified", null allowed) or the array
    // [storage_id, path, size] or [storage_id, path, size, mtime].
    static json::Read<MarkItem> from_json(const json::Value& v);

    bool operator==(const MarkItem&) const = default;
};

// Reads the JSON list of items the application sends.
json::Read<std::vector<MarkItem>> parse_mark_items(std::string_view text);

// The card_identity of each of the storages, by id.
ImportedFiles::Cards cards_of(const std::vector<device::Storage>& storages);

// Records the items under the phone key, each for the card `cards` gives
// its storage (none when it names none); answers how many records were added.
Result<uint64_t> mark_imported(const std::string& key, const std::filesystem::path& state_file,
                               const std::vector<MarkItem>& items, const ImportedFiles::Cards& cards = {});

} // namespace qx::import
