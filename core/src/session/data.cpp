/*
 * Hands out a byte slice in order over successive reads.
 */
#include "session/data.hpp"

#include <algorithm>
#include <cstring>

namespace qx::session {

Result<size_t> SliceSource::read(std::span<uint8_t> buffer) {
    const size_t n = std::min(bytes_.size() - pos_, buffer.size());
    // An empty span may hold null, which memcpy forbids even for zero bytes.
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

} // namespace qx::session
