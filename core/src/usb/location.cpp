/*
 * Packs a USB bus number and port path into one 32-bit id, or hashes a path that cannot be packed.
 */
#include "usb/location.hpp"

namespace qx::usb {

uint32_t location_id(unsigned bus, std::span<const uint8_t> ports) {
    bool fits = bus >= 1 && bus <= 0xFF && ports.size() <= 6;
    for (uint8_t p : ports) fits = fits && p >= 1 && p <= 0xF;
    if (fits) {
        // Bus 1 with ports 2 and 3 gives 0x01000000, then adds 2 << 20 and 3 << 16, so 0x01230000.
        uint32_t id = bus << 24;
        int shift = 20;
        for (uint8_t p : ports) {
            id |= static_cast<uint32_t>(p) << shift;
            shift -= 4;
        }
        return id;
    }
    // FNV-1a over the bus (4 bytes) and the ports, folded into 24 bits.
    uint32_t h = 2166136261u;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 16777619u;
    };
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(bus >> (8 * i)));
    mix(static_cast<uint8_t>(ports.size()));
    for (uint8_t p : ports) mix(p);
    return (h ^ (h >> 24)) & 0x00FFFFFFu;
}

} // namespace qx::usb
