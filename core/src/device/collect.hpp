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
inline constexpr size_t SMALL_ANSWER_CAP = 1 << 20;      // datasets, ids, property values
inline constexpr size_t HANDLES_ANSWER_CAP = 64 << 20;   // GetObjectHandles: 16 million handles
inline constexpr size_t PROP_LIST_ANSWER_CAP = 256 << 20;
inline constexpr size_t THUMBNAIL_ANSWER_CAP = 32 << 20;

// Keeps the pieces of a data phase. Past `cap` bytes it either fails the phase
// with Protocol (an answer larger than any sane one) or, when `truncate` is set,
// drops the excess.
class BoundedSink final : public session::DataSink {
public:
    BoundedSink(std::vector<uint8_t>& out, size_t cap, bool truncate = false)
        : out_(out), cap_(cap), truncate_(truncate) {}
    Status data(std::span<const uint8_t> bytes) override;

private:
    std::vector<uint8_t>& out_;
    size_t cap_;
    bool truncate_;
};

// Session::call_in with a bound on the answer: the same busy and time-out
// retries, the data collected through a BoundedSink.
Result<std::pair<std::vector<uint8_t>, session::Response>> call_in_bounded(session::Session& session, uint16_t op,
                                                                          session::ParamList params, size_t cap,
                                                                          bool truncate = false);

}  // namespace qx::device
