// A file's content fingerprint: what a record of a copied file keeps of its
// bytes, so that a later run can tell the very file from a look-alike (one
// name, size and time, other bytes) by reading only the head of the phone's
// file (device::head_fingerprint), and no file at all where nothing else is
// in doubt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qx::transfer {

// How many bytes from a file's start the fingerprint covers: one partial
// read of the phone's file, and the part of a photo or video where two
// pictures differ (the header, the first scan lines or frames).
inline constexpr uint32_t FINGERPRINT_HEAD = 64 * 1024;

// The fingerprint of a file of `size` bytes whose first bytes are `head`
// (min(size, FINGERPRINT_HEAD) of them): 32 hexadecimal digits of a keyed
// BLAKE2b over the size and the head.
std::string fingerprint_of(uint64_t size, std::span<const uint8_t> head);

// The fingerprint of the local regular file at `path`, taken as a copy that
// just landed there (its head is still in memory); none when it can't be
// read or is not `size` bytes long.
std::optional<std::string> local_fingerprint(const std::filesystem::path& path, uint64_t size);

} // namespace qx::transfer
