// The options of a download or upload job and the rule for names that exist.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "json/reader.hpp"

namespace qx::transfer {

// What to do when the target name already exists.
enum class Collision : uint8_t {
    Skip,     // keep the existing file, copy nothing
    Replace,  // overwrite it
    KeepBoth, // copy under a new, free name
};

// "skip", "replace", "keep_both".
const char* collision_name(Collision c);

// One of the three spellings; another string is an unknown variant.
json::Read<Collision> read_collision(const json::Value& v);

struct TransferOptions {
    Collision collision = Collision::KeepBoth;
    // Downloads: continue from the partial file of an earlier attempt.
    bool resume = true;
    // Downloads: give the file the phone file's modification time.
    bool keep_dates = true;
    // Downloads: bytes asked for per partial read.
    uint64_t chunk_size = 8388608;
    // Choices that override `collision`, keyed by the source's phone path
    // (downloads) or the source's local path as text (uploads).
    std::map<std::string, Collision, std::less<>> per_file;
    // Downloads: delete the phone file after it was copied.
    bool delete_after = false;
    // Downloads: a file counts as copied only once it is whole on its drive
    // (its bytes and its name flushed, fs::flush_to_drive), for callers that
    // record what they copied. A copy that deletes its phone original waits
    // for that whatever this says. Set by the engines, never read from a
    // request.
    bool keep_on_drive = false;
    // Uploads: make names phone-safe.
    bool safe_names = true;
    // The name of the user's copy this job is part of, shared by every job
    // one copy was split into (one per storage) and by a job of it sent
    // again: on the way to the computer no file any of them wrote is
    // replaced by another of them; both ways, a file a job of the copy made
    // before counts as made. Empty: the job alone.
    std::string copy;
    // Uploads: the journal file where each send is noted on the disk until
    // it has ended, so that a later process settles what a send cut off by
    // the end of this one left on the phone (device/send_journal.hpp). Empty:
    // the notes live in this process's memory alone. Set by the engines from
    // the upload request, never read from the options.
    std::string journal;

    // The rule for one source: its per_file choice, else `collision`.
    Collision collision_for(std::string_view source) const;

    // Reads the options object of a job request: every member may be left
    // out, unknown members are skipped, a member given twice is refused.
    static json::Read<TransferOptions> from_json(const json::Value& v);

    bool operator==(const TransferOptions&) const = default;
};

} // namespace qx::transfer
