// PTP containers as they travel on the USB bulk and interrupt pipes: a 12-byte
// little-endian header (length, type, code, transaction id), followed for
// commands, responses and events by up to five u32 parameters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "error/error.hpp"

namespace qx::ptp::container {

enum class Type : uint16_t {
    Command = 1,
    Data = 2,
    Response = 3,
    Event = 4,
};

inline constexpr size_t HEADER_SIZE = 12;
// The length field of a data phase too long to state (more than 0xFFFFFFFE bytes).
inline constexpr uint32_t UNKNOWN_LENGTH = 0xFFFFFFFF;
// A container read from the phone carries at most this many parameters.
inline constexpr size_t MAX_PARAMS = 5;

struct Header {
    // Whole container length, header included; absent when the wire says 0xFFFFFFFF.
    std::optional<uint32_t> length;
    Type type = Type::Command;
    uint16_t code = 0;
    uint32_t transaction_id = 0;

    // Reads the first 12 bytes. Fails with Protocol on a short buffer, an unknown
    // type or a stated length below 12.
    static Result<Header> parse(std::span<const uint8_t> bytes);

    // The 12 wire bytes; an absent length is written as 0xFFFFFFFF.
    std::array<uint8_t, HEADER_SIZE> encode() const;

    bool operator==(const Header&) const = default;
};

// A command, response or event container: the header fields and the parameters.
struct Params {
    Type type = Type::Command;
    uint16_t code = 0;
    uint32_t transaction_id = 0;
    std::vector<uint32_t> params;

    // Header checks as Header::parse; then the whole u32 words after the header
    // (within the stated length when the buffer holds it), at most five.
    static Result<Params> decode(std::span<const uint8_t> bytes);

    // Header with length 12 + 4 x n, then every parameter given.
    static std::vector<uint8_t> encode(const Params& container);
    static std::vector<uint8_t> encode(Type type, uint16_t code, uint32_t transaction_id,
                                       std::span<const uint32_t> params);

    bool operator==(const Params&) const = default;
};

} // namespace qx::ptp::container
