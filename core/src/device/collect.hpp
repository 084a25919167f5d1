// Collecting a data phase the phone sends into memory, with a bound on its
// size: the phone states counts and lengths, but what it states never sizes
// what the host keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "session/session.hpp"

namespace qx::device {

// The most the device model keeps of one answer of each kind.
inline constexpr size_t SMALL_ANSWER_CAP = 1 << 20;    // datasets, ids, property values
inline constexpr size_t HANDLES_ANSWER_CAP = 64 << 20; // GetObjectHandles: 16 million handles
// Property lists: the most all the answers of one folder listing hold together
// (the single-property form asks four times); each answer is read into its
// entries and let go before the next arrives.
inline constexpr size_t PROP_LIST_LISTING_CAP = 256 << 20;
inline constexpr size_t THUMBNAIL_ANSWER_CAP = 32 << 20;

using BoundedSink = session::BoundedSink;

// Session::call_in with a bound on the answer: past `cap` bytes the call fails
// with Protocol or, when `truncate` is set, keeps only the first `cap` bytes.
inline Result<std::pair<std::vector<uint8_t>, session::Response>>
call_in_bounded(session::Session& session, uint16_t op, session::ParamList params, size_t cap, bool truncate = false) {
    return session.call_in(op, params, session::InCap{cap, truncate});
}

} // namespace qx::device
