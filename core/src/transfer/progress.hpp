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
    uint64_t bytes_total = 0;         // 0 until known
    uint64_t files_done = 0;          // finished files, whatever their outcome
    uint64_t files_total = 0;         // 0 until known
    std::string current;              // the file being handled; empty when none
    std::optional<std::string> phase; // the backup's "scanning" or "copying"; none elsewhere
    // A copy to this computer: the hidden part file being filled, so that a
    // program that quits before the copy stops can remove it later; empty
    // when none (or when its path is no UTF-8 text).
    std::string part;

    // The record form: "bytes_done", "bytes_total", "files_done",
    // "files_total", "current", then "phase" and "part" only when there
    // is one.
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

    Progress progress;

    // Makes `name` the current file and reports.
    void start_file(std::string_view name);
    // Calls the callback with the whole progress.
    void report() const;

  private:
    ProgressCallback callback_;
};

} // namespace qx::transfer
