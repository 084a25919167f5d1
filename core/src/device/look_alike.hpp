// What tells a phone or a file from a look-alike: a serial number that
// names one phone, and the fingerprint of a phone file's head.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device/device.hpp"
#include "device/entry.hpp"
#include "error/error.hpp"
#include "transfer/control.hpp"

namespace qx::device {

// Whether a serial number names one phone. Many inexpensive phones report a
// placeholder, the same on every unit of a model: none at all, one character
// repeated ("0000000000000000") or the digits counted up
// ("0123456789ABCDEF", "1234567890ABCDEF"). Letter case takes no part.
bool serial_tells_phones_apart(std::string_view serial);

// Whether the phone key's serial (its part after the last "|") names one phone.
bool key_tells_phones_apart(std::string_view key);

// The fingerprint (transfer::fingerprint_of) of the phone's file, from one
// read of its head: none when that can't be told (the phone reads no pieces
// of files, an unknown size, a read refused for this file). A phone gone,
// locked, not answering or a cancelled job answers its error.
Result<std::optional<std::string>> head_fingerprint(const Device& device, const Entry& entry,
                                                    const transfer::Control& control);

} // namespace qx::device
