// What the benchmarks over the virtual USB bus share: the phone's id on the
// bus, numbers read from the environment, and files of bytes that do not
// compress or repeat from one file to the next.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bench {

inline constexpr const char* kUsbPhoneId = "usb-01130000-18d1-4ee1";

inline uint64_t env_number(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

inline void write_file(const std::filesystem::path& path, uint64_t size, uint32_t seed = 0) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    uint32_t state = 0x9E3779B9u ^ seed;
    for (uint64_t left = size; left > 0;) {
        for (char& c : buf) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        out.write(buf.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

} // namespace bench
