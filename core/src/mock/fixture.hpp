// The fixture that describes a simulated phone (content, identity, SD card,
// extra files, speed, lock and owner, a second charging-only phone), its reader,
// and the simulation built from it: the backend with the phone plugged in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "mock/backend.hpp"
#include "mock/command.hpp"
#include "mock/phone.hpp"
#include "json/value.hpp"

namespace qx::mock {

// The seed of the generated content of fixture files.
inline constexpr uint8_t FIXTURE_SEED = 7;
// The seed of the content of files added by a command.
inline constexpr uint8_t COMMAND_SEED = 42;

struct MockFile {
    std::string path;
    uint64_t size = 0;
    std::optional<std::string> storage;
    std::optional<int64_t> modified;
    std::optional<int64_t> taken;
    std::optional<uint32_t> duration_ms;
    bool synthetic = false;
    std::optional<std::string> source;
    // The size the file has once its bytes were first read: a recording still
    // being written (larger), one rewritten in place (the same), or one cut
    // short (smaller).
    std::optional<uint64_t> changes_while_read;
    // What the object info's 32-bit size field says instead of the size (a
    // phone that writes a 4 GiB file's size modulo 4 GiB there).
    std::optional<uint32_t> info_size;
};

struct MockFixture {
    bool bare = false;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<uint64_t> speed;
    bool sd_card = false;
    std::optional<uint64_t> sd_card_capacity;
    std::vector<MockFile> files;
    bool locked = false;
    std::optional<std::string> busy_process;
    std::vector<std::string> busy_apps;
    bool charging_only = false;
    // The serial number the phone tells (a model's placeholder, or none).
    std::optional<std::string> serial;
    // The internal storage and the SD card have each other's numbers, as a
    // phone may number them after a restart or a card put back.
    bool storages_exchanged = false;
};

// Reads a fixture (an object, or an array of the members' values in the order
// above). A file path that names no valid file, and held content larger than
// the phone keeps, are refused here with the place of the value.
json::Read<MockFixture> read_fixture(const json::Value& v);

// What a simulated manager holds: the backend with slot "mock-1" and the phone.
struct Simulation {
    std::shared_ptr<MockBackend> backend;
    MockPhone phone;

    // Builds the simulation from fixture text. Null, non-UTF-8 or blank text
    // gives every default. A fixture the reader refuses fails with
    // invalid_argument "fixture: " and the reader's description; a source file
    // that cannot be read with "fixture file ", its path, ": " and the reason.
    static Result<Simulation> from_fixture(const char* text);
    static Result<Simulation> from_fixture(std::optional<std::string_view> text);

    // Builds the simulation from a fixture already read.
    static Result<Simulation> build(const MockFixture& fixture);

    // Applies one command to the phone and to slot "mock-1".
    Status apply(const MockCommand& command);

    // Reads and applies one command; a command the reader refuses fails with
    // invalid_argument "command: " and the reader's description.
    Status command(std::string_view text);
};

} // namespace qx::mock
