/*
 * Decides whether two phones or two files can be told apart. A phone key is cut down to its
 * serial, which is then checked against placeholder patterns; a file is known by its size and
 * first bytes, read once from the phone.
 */
#include "device/look_alike.hpp"

#include <algorithm>

#include "text/case.hpp"
#include "text/space.hpp"
#include "transfer/fingerprint.hpp"

namespace qx::device {

// Case and outer spaces are dropped first. "123456" is then refused as the start of a counted run,
// while "12345" passes, being under six characters.
bool serial_tells_phones_apart(std::string_view serial) {
    const std::string s = text::ascii_lower(text::trim(serial));
    if (s.empty()) return false;
    if (std::all_of(s.begin(), s.end(), [&](char c) { return c == s.front(); })) return false;
    // The digits counted up, from 0 or from 1, with the hexadecimal letters.
    for (const std::string_view counted : {"0123456789abcdef", "123456789abcdef", "1234567890abcdef"})
        if (s.size() >= 6 && counted.starts_with(s)) return false;
    return true;
}

bool key_tells_phones_apart(std::string_view key) {
    const auto bar = key.rfind('|');
    // A key without a bar is judged whole; one ending in a bar leaves an empty serial, which names
    // no phone.
    return serial_tells_phones_apart(bar == std::string_view::npos ? key : key.substr(bar + 1));
}

Result<std::optional<std::string>> head_fingerprint(const Device& device, const Entry& entry,
                                                    const transfer::Control& control) {
    if (!is_object_handle(entry.handle) || entry.size == UNKNOWN_SIZE) return std::optional<std::string>{};
    QX_CHECK(control.check_cancelled());
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(entry.size, transfer::FINGERPRINT_HEAD));
    if (want == 0) return std::optional<std::string>{transfer::fingerprint_of(0, {})};
    // Never another object's bytes, which may have the handle after a reset.
    auto read = device.read_range(entry.handle, 0, want, entry.session);
    if (!read) {
        using V = error::Error::Variant;
        for (const V ends : {V::Locked, V::Disconnected, V::Timeout, V::Cancelled})
            if (read.error().is(ends)) return fail(std::move(read.error()));
        return std::optional<std::string>{};
    }
    // A short read would give a fingerprint of fewer bytes than the size calls for, so it counts
    // as unknown.
    if (read->size() != want) return std::optional<std::string>{};
    return std::optional<std::string>{transfer::fingerprint_of(entry.size, *read)};
}

} // namespace qx::device
