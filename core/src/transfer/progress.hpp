// The progress of a running engine and the tracker that reports it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/writer.hpp"

namespace qx::transfer {

struct Progress {
    uint64_t bytes_done = 0;
    uint64_t bytes_total = 0;  // 0 until known
    uint64_t files_done = 0;   // finished files, whatever their outcome
    uint64_t files_total = 0;  // 0 until known
    std::string current;       // the file being handled; empty when none
    std::optional<std::string> phase;  // the backup's "scanning" or "copying"; none elsewhere

    // The record form: "bytes_done", "bytes_total", "files_done",
    // "files_total", "current", then "phase" only when there is one.
    json::Ordered to_json() const;

    bool operator==(const Progress&) const = default;
};

using ProgressCallback = std::function<void(const Progress&)>;

// The progress reporter of one running engine; it lives on the engine's
// thread only. Engines change `progress` directly and then call `report`.
class Tracker {
public:
    explicit Tracker(ProgressCallback callback, Progress initial = {})
        : progress(std::move(initial)), callback_(std::move(callback)) {}
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    ~Tracker();

    Progress progress;

    // Makes `name` the current file and reports.
    void start_file(std::string_view name);
    // Calls the callback with the whole progress; while the calling thread
    // holds reports back (`ReportsHeld`), the report is made when it lets go.
    void report() const;

private:
    ProgressCallback callback_;
};

// Holds back the progress reports of every tracker on this thread until
// `release` (scopes nest): a phone's session lock is held in such a scope, so
// no progress callback ever runs while the lock is held. When the outermost
// scope is released, each tracker that reported meanwhile reports once more,
// with its latest progress. A scope left without `release` (an exception on
// its way out) drops what it held back.
class ReportsHeld {
public:
    ReportsHeld();
    ~ReportsHeld();
    ReportsHeld(const ReportsHeld&) = delete;
    ReportsHeld& operator=(const ReportsHeld&) = delete;

    // Ends the scope; the outermost one delivers the held-back reports.
    void release();

private:
    bool released_ = false;
};

}  // namespace qx::transfer
