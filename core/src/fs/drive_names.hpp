// How a drive compares the names of its files. Some drives find a file under
// more spellings than the one it was written with: those that ignore letter
// case (FAT, exFAT, NTFS, a folder with ext4's casefold) and those that
// normalise Unicode, where "Renée.jpg" with a composed "é" and with an "e"
// and a combining accent name one file (HFS+, ZFS with a normalisation,
// casefolded ext4, network shares of such drives). Two phone files whose
// names such a drive takes for one can't both be kept under their names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qx::fs {

struct DriveNames {
    bool ignores_case = false;
    bool normalises = false;

    // Whether the drive finds a file under a spelling other than its own.
    bool folds() const { return ignores_case || normalises; }
    // The text under which the drive finds a name or a relative path:
    // lower-cased where it ignores letter case, composed (NFC) where it
    // normalises. Two names with one key name one file on the drive.
    std::string key(std::string_view name) const;

    // Asks the drive of `folder` (a folder that exists and takes new files):
    // a probe file is made under one spelling, looked up through the file
    // layer under another, and removed.
    static DriveNames of(const std::filesystem::path& folder);
};

// The spelling under which `folder` lists the entry that `name` finds on a
// drive that compares names as `names` says: `name` itself when the folder
// lists it so, else the first listed name with the same key; none when the
// folder can't be read or lists neither.
std::optional<std::string> spelling_in(const std::filesystem::path& folder, const std::string& name,
                                       const DriveNames& names);

} // namespace qx::fs
