// Shared pieces of the backup run tests: a simulated phone, a backup folder in
// a temporary folder, a fixed clock, and helpers to read what the run wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backup/destination.hpp"
#include "backup/file_index.hpp"
#include "backup/manifest.hpp"
#include "backup/run.hpp"
#include "download_support_test.hpp"
#include "ptp/codes.hpp"

namespace qx::testing {

namespace fs = std::filesystem;

// The time the fixed clock gives: 2024-03-07 12:00 UTC.
inline constexpr int64_t kNow = 1709812800;

inline std::string read_text(const fs::path& p) {
    const Bytes b = read_local(p);
    return std::string(b.begin(), b.end());
}

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes fill(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

struct BackupBase : PhoneFixture {
    TempDir dir;
    fs::path folder = dir / "Pixel backup";
    transfer::Control control;
    std::vector<transfer::Progress> progress;
    backup::Hooks hooks;
    backup::BackupOptions options;

    BackupBase() {
        hooks.now = [] { return kNow; };
        hooks.sleep = [](std::chrono::milliseconds) {};
    }

    // One run with the fixture's options; the phone's listings are read afresh.
    Result<backup::BackupReport> run() {
        if (!device) open();
        device->invalidate_all();
        progress.clear();
        return backup::backup(
            *device, folder, options, control, [this](const transfer::Progress& p) { progress.push_back(p); }, hooks);
    }

    // The real copy, for hooks that wrap it.
    Result<transfer::FileResult> real_copy(const device::Entry& e, const fs::path& target,
                                           const transfer::TransferOptions& o, const transfer::Control& c,
                                           transfer::Tracker& t) {
        return device->download_file(e, target, o, c, t);
    }

    void change(const std::string& path, const Bytes& bytes, int64_t mtime = 1700000000) {
        phone.phone_removes(mock::INTERNAL_STORAGE, path);
        add(path, bytes, mtime);
    }

    // The number of times a hook made by `wrap` was called.
    int calls = 0;
    // Every copy goes through the real download, with `before` run first; a
    // `before` that answers an error replaces the copy.
    void wrap(std::function<std::optional<error::Error>(const device::Entry&)> before) {
        hooks.copy = [this, before](const device::Entry& e, const fs::path& t, const transfer::TransferOptions& o,
                                    const transfer::Control& c, transfer::Tracker& tr) -> Result<transfer::FileResult> {
            ++calls;
            if (auto err = before(e)) return fail(*err);
            return real_copy(e, t, o, c, tr);
        };
    }

    fs::path local(const std::string& rel) const { return folder / rel; }
    std::string index_text() const { return read_text(backup::files_path(folder)); }
    backup::FileIndex index() const {
        backup::FileIndex out;
        if (auto r = backup::load_records(folder)) out = std::move(*r);
        return out;
    }
    backup::Manifest manifest() const {
        backup::Manifest out;
        if (auto r = backup::Manifest::load(folder); r && *r) out = std::move(**r);
        return out;
    }
    size_t reads() const {
        return link->count(ptp::codes::op::GET_PARTIAL_OBJECT_64) + link->count(ptp::codes::op::GET_PARTIAL_OBJECT) +
               link->count(ptp::codes::op::GET_OBJECT);
    }
};

struct BackupFixture : ::testing::Test, BackupBase {};

inline std::vector<std::string> sources(const transfer::TransferReport& r) {
    std::vector<std::string> out;
    for (const auto& f : r.files) out.push_back(f.source);
    return out;
}

} // namespace qx::testing
