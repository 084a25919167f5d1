// The journal of the sends to phones under way: a small private file, named
// by the caller, where an upload notes each file before the first byte of its
// send goes and clears the note once the send has ended. A note left there by
// a process that was killed or crashed in the middle of a send tells a later
// process what to settle on that phone (see Device::upload_many). Several
// processes may share one journal: each change reads it, changes it and
// replaces it whole under a lock. A journal that can't be read or written is
// logged and otherwise left alone: the notes of this process stay in its
// memory as they always do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/upload.hpp"
#include "transfer/report.hpp"

namespace qx::device {

// One send under way: which computer file goes to which phone, storage,
// folder and name.
struct JournalNote {
    std::string phone; // the phone as the upload tells it apart from others
    std::string copy;  // the user's copy the send is part of; "" for none
    std::string path;  // the computer file's path, its bytes as they are
    uint32_t storage = 0;
    std::string folder;        // the phone folder's path
    FileSource::Identity file; // the computer file as it was opened
    std::string name;          // the name the object is made under
    std::string final_name;    // the name it ends under (another one when sent aside)
    uint64_t size = 0;
    bool aside = false;
    // What the report says of the file once it is sent.
    std::string source;
    transfer::Outcome outcome = transfer::Outcome::Copied;
    std::optional<std::string> original_name;

    // Whether both notes are of the same send: phone, copy, computer file
    // and folder.
    bool same_send(const JournalNote& other) const;
    bool operator==(const JournalNote&) const = default;
};

// The most notes a journal keeps: the oldest goes to make room.
inline constexpr size_t JOURNAL_MAX_NOTES = 200;

// Notes `note` in the journal in place of a note of the same send, flushed to
// the disk before it returns. The journal's folder is made where missing.
void journal_add(const std::filesystem::path& journal, const JournalNote& note);

// Clears the note of the same send as `note`, if any.
void journal_clear(const std::filesystem::path& journal, const JournalNote& note);

// The notes of the phone, oldest first.
std::vector<JournalNote> journal_notes(const std::filesystem::path& journal, std::string_view phone);

} // namespace qx::device
