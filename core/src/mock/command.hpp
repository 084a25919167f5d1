// The script commands that change the simulated phone while the application runs:
// their JSON form ({"cmd": "lock"}, or ["lock"]) and its reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "json/value.hpp"

namespace qx::mock {

struct MockCommand {
    // silent: the phone stops answering (every request of the connection
    // times out) until answer. unreadable_objects: the phone answers every
    // read of one object added from then on (its object info, its own
    // property list) with a general error, until readable_objects; the
    // property lists of folders still list them.
    enum class Kind : uint8_t {
        Lock,
        Unlock,
        Unplug,
        Plug,
        Busy,
        Free,
        AddFile,
        RemoveFile,
        Silent,
        Answer,
        Restart,
        UnreadableObjects,
        ReadableObjects,
    };

    Kind kind = Kind::Lock;
    // busy
    std::string process;
    std::vector<std::string> apps;
    // add_file, remove_file
    std::string path;
    // add_file
    uint64_t size = 0;
};

// Reads one command from a parsed value. An add_file whose path names no valid
// file, or whose size is more than the phone keeps in memory, is refused here.
json::Read<MockCommand> read_command(const json::Value& v);

// Parses the text as one command. A failure is invalid_argument with the
// reader's description and its position (" at line L column C").
Result<MockCommand> parse_command(std::string_view text);

} // namespace qx::mock
