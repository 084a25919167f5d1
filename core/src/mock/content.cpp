/*
 * Supplies the bytes of simulated files, taken either from a shared buffer or computed from a seed
 * and the absolute offset. Reads are clamped by available(), which copy_at() applies before
 * filling the caller's span and read_at() uses to size its result. Because a generated byte
 * depends only on seed and offset, separate partial reads join up to the same content as one whole
 * read.
 */
#include "mock/content.hpp"

#include <algorithm>
#include <cstring>

namespace qx::mock {

namespace {
constexpr uint32_t STEP = 1538481;
}

void generate(uint8_t seed, uint64_t offset, std::span<uint8_t> out) {
    // Byte i is bits 13..20 of i * STEP, XOR the seed; those bits depend only on
    // the product modulo 2^32, so the running product stays 32 bits wide.
    uint32_t v = static_cast<uint32_t>(offset) * STEP;
    uint8_t* p = out.data();
    const size_t n = out.size();
    for (size_t k = 0; k < n; ++k) {
        // With seed 7 the byte at offset 0 is 7, and at offset 1 it is (1538481 >> 13) ^ 7 = 187 ^
        // 7 = 188.
        p[k] = static_cast<uint8_t>((v >> 13) ^ seed);
        v += STEP;
    }
}

ByteString sample_bytes(uint8_t seed, uint64_t size) {
    ByteString out(static_cast<size_t>(size));
    generate(seed, 0, out);
    return out;
}

std::shared_ptr<const ByteString> Content::empty_bytes() {
    static const auto empty = std::make_shared<const ByteString>();
    return empty;
}

uint64_t Content::size() const {
    if (const auto* b = std::get_if<Bytes>(&kind_)) return b->data->size();
    return std::get<Synthetic>(kind_).size;
}

uint64_t Content::available(uint64_t offset, uint64_t count) const {
    const uint64_t total = size();
    // Keeps the subtraction below from wrapping. With 10 bytes in total, offset 8 and count 5 give
    // 2.
    if (offset >= total) return 0;
    return std::min(count, total - offset);
}

size_t Content::copy_at(uint64_t offset, std::span<uint8_t> out) const {
    const auto n = static_cast<size_t>(available(offset, out.size()));
    if (n == 0) return 0;
    if (const auto* b = std::get_if<Bytes>(&kind_)) {
        std::memcpy(out.data(), b->data->data() + offset, n);
    } else {
        generate(std::get<Synthetic>(kind_).seed, offset, out.first(n));
    }
    return n;
}

ByteString Content::read_at(uint64_t offset, uint64_t count) const {
    ByteString out(static_cast<size_t>(available(offset, count)));
    copy_at(offset, out);
    return out;
}

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Empty components are dropped, so "/a//b/" yields "a" and "b".
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace qx::mock
