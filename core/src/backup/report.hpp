// The report of a backup run that ended without an error, real or scan-only,
// and the choice of each storage's subfolder in the backup.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "backup/manifest.hpp"
#include "device/storage.hpp"
#include "transfer/report.hpp"

namespace qx::backup {

struct StorageFolder {
    uint32_t id = 0;
    std::string description; // as the phone reports it now
    std::string folder;      // the storage's subfolder in the backup folder
    // For a memory card of the make and size of one the backup holds that
    // proved to be another card: the other card's subfolder, which this
    // run leaves alone. Written as "other_card_folder" only when set.
    std::string other_card_folder{};

    bool operator==(const StorageFolder&) const = default;
};

// One phone folder that directly holds found files, excluded ones included.
struct FolderRow {
    uint32_t storage_id = 0;
    std::string path; // "/" for files at the top of the storage
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t to_copy_files = 0;
    uint64_t to_copy_bytes = 0;
    bool excluded = false;      // the flag of the first file counted into the row
    uint64_t unknown_sizes = 0; // files counted into the row whose size the phone can't tell

    bool operator==(const FolderRow&) const = default;
};

// One phone folder that held files which left the phone.
struct MissingRow {
    uint32_t storage_id = 0;
    std::string path;
    uint64_t files = 0;
    uint64_t bytes = 0;

    bool operator==(const MissingRow&) const = default;
};

// One backed-up file that left the phone while its copy stays in the backup.
struct MissingFile {
    uint32_t storage_id = 0;
    std::string path;   // its recorded phone path
    uint64_t bytes = 0; // its recorded size
    std::string local;  // its path inside the backup folder

    bool operator==(const MissingFile&) const = default;
};

struct BackupReport {
    transfer::TransferReport transfer; // empty for a scan-only run
    uint64_t found = 0;
    uint64_t found_bytes = 0;
    uint64_t unchanged = 0;
    uint64_t new_files = 0;
    uint64_t changed_files = 0;
    uint64_t to_copy_bytes = 0;
    uint64_t replaced = 0;
    uint64_t missing = 0;
    uint64_t missing_bytes = 0;
    uint64_t adopted = 0;
    // Found files whose size the phone can't tell: they add nothing to the
    // byte sums. A copy of such a file never matches its size, so each one is
    // also to copy.
    uint64_t unknown_sizes = 0;
    std::vector<StorageFolder> storages;
    std::vector<FolderRow> folders;
    std::vector<MissingRow> missing_folders;
    std::vector<MissingFile> missing_files;

    // A dynamic value: every object's members in ascending order of their names.
    nlohmann::json to_json() const;

    bool operator==(const BackupReport&) const = default;
};

// The folder rows of a run, kept in order of storage id and then path.
class FolderRows {
  public:
    // Counts one found file of the folder `path` (`size` as sums count it,
    // `unknown_size` when the phone can't tell it); the row takes the excluded
    // flag of its first file.
    void add(uint32_t storage_id, const std::string& path, uint64_t size, bool to_copy, bool excluded,
             bool unknown_size = false);
    std::vector<FolderRow> rows() const;

  private:
    std::map<std::pair<uint32_t, std::string>, FolderRow> rows_;
};

// The missing rows of a run, kept in order of storage id and then path.
class MissingRows {
  public:
    void add(uint32_t storage_id, const std::string& path, uint64_t size);
    std::vector<MissingRow> rows() const;

  private:
    std::map<std::pair<uint32_t, std::string>, MissingRow> rows_;
};

// Orders missing files by their path in the backup (byte order, stable).
void sort_missing_files(std::vector<MissingFile>& files);

// Gives each storage (in the phone's order) its subfolder: the folder the
// manifest recorded for the same storage by what it is (a memory card by its
// volume label and capacity, another storage by its volume label and
// description), whatever its number, one of the same number first; else the
// folder recorded for the same number and volume label (a storage whose
// description the phone words anew, a card recorded without its capacity);
// else a new name made unique against the manifest's folders and the
// backup's own folders, which is appended to the manifest. The manifest's
// storages taken learn the number, and a card its capacity.
std::vector<std::pair<device::Storage, std::string>> assign_folders(Manifest& manifest,
                                                                    const std::vector<device::Storage>& storages);

// Gives a memory card that proved to be another than the one whose folder
// assign_folders gave it a new subfolder of its own ("SD card 2"), appended
// to the manifest; answers its name.
std::string add_card_folder(Manifest& manifest, const device::Storage& storage);

} // namespace qx::backup
