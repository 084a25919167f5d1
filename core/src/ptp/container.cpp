/*
 * Converts PTP containers between wire bytes and structs, low byte first. Header::parse checks
 * type and length; Params::decode runs it first and relies on its result when working out how many
 * parameters follow. The field offsets 0, 4, 6 and 8 are written by store_header for both encoders
 * and read back by Header::parse, so a layout change has to touch the two together.
 */
#include "ptp/container.hpp"

#include <string>

namespace qx::ptp::container {

namespace {

uint16_t load_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t load_u32(const uint8_t* p) {
    // Each byte is widened before its shift: a plain uint8_t promotes to int, and a top byte of
    // 0x80 or more shifted by 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void store_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void store_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void store_header(uint8_t* p, uint32_t length, Type type, uint16_t code, uint32_t transaction_id) {
    store_u32(p, length);
    store_u16(p + 4, static_cast<uint16_t>(type));
    store_u16(p + 6, code);
    store_u32(p + 8, transaction_id);
}

} // namespace

Result<Header> Header::parse(std::span<const uint8_t> bytes) {
    if (bytes.size() < HEADER_SIZE)
        return fail(error::Error::protocol("container header is " + std::to_string(bytes.size()) + " bytes"));
    const uint8_t* p = bytes.data();
    uint32_t length = load_u32(p);
    uint16_t type = load_u16(p + 4);
    if (type < 1 || type > 4) return fail(error::Error::protocol("unknown container type " + std::to_string(type)));
    if (length < HEADER_SIZE && length != UNKNOWN_LENGTH)
        return fail(error::Error::protocol("container length " + std::to_string(length)));
    Header h;
    if (length != UNKNOWN_LENGTH) h.length = length;
    h.type = static_cast<Type>(type);
    h.code = load_u16(p + 6);
    h.transaction_id = load_u32(p + 8);
    return h;
}

std::array<uint8_t, HEADER_SIZE> Header::encode() const {
    std::array<uint8_t, HEADER_SIZE> out{};
    store_header(out.data(), length.value_or(UNKNOWN_LENGTH), type, code, transaction_id);
    return out;
}

Result<Params> Params::decode(std::span<const uint8_t> bytes) {
    Header h = QX_TRY(Header::parse(bytes));
    size_t end = bytes.size();
    // A stated length beyond the buffer, or an absent one, falls back to the whole buffer. Stated
    // 20 in a 64-byte buffer gives (20 - 12) / 4 = 2 words; stated 32 in a 20-byte buffer also
    // gives 2. Header::parse has ensured that both sizes are at least 12, so the subtraction
    // cannot wrap.
    if (h.length && *h.length <= bytes.size()) end = *h.length;
    size_t words = (end - HEADER_SIZE) / 4;
    // Surplus words are ignored rather than treated as an error.
    if (words > MAX_PARAMS) words = MAX_PARAMS;
    Params c;
    c.type = h.type;
    c.code = h.code;
    c.transaction_id = h.transaction_id;
    c.params.reserve(words);
    for (size_t i = 0; i < words; ++i) c.params.push_back(load_u32(bytes.data() + HEADER_SIZE + 4 * i));
    return c;
}

std::vector<uint8_t> Params::encode(const Params& container) {
    return encode(container.type, container.code, container.transaction_id, container.params);
}

std::vector<uint8_t> Params::encode(Type type, uint16_t code, uint32_t transaction_id,
                                    std::span<const uint32_t> params) {
    std::vector<uint8_t> out(HEADER_SIZE + 4 * params.size());
    store_header(out.data(), static_cast<uint32_t>(out.size()), type, code, transaction_id);
    for (size_t i = 0; i < params.size(); ++i) store_u32(out.data() + HEADER_SIZE + 4 * i, params[i]);
    return out;
}

} // namespace qx::ptp::container
