// The folders one walk over the phone has met. A phone may list a folder inside
// itself or below one of its own folders; a walk that enters each folder once
// ends all the same.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "device/entry.hpp"

namespace qx::device {

class VisitedFolders {
  public:
    VisitedFolders() = default;
    // Starts with the folder a walk begins at.
    explicit VisitedFolders(const Entry& start) { mark(start); }

    // Counts a folder as met, without a word.
    void mark(const Entry& folder);

    // Whether the folder is met for the first time (it is counted as met from
    // now on). A folder met before is logged as skipped: the caller leaves it out.
    bool first_time(const Entry& folder);

  private:
    std::set<std::pair<uint32_t, uint32_t>> seen_; // (storage id, handle)
};

} // namespace qx::device
