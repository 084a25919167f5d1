// Small reads that fetch less than a whole file: byte ranges and thumbnails.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "device/collect.hpp"
#include "device/device.hpp"
#include "ptp/codes.hpp"

namespace qx::device {

namespace op = ptp::codes::op;
namespace rc = ptp::codes::rc;
using error::Error;

// The size of the answer isn't compared with `length` here, so a caller that needs the full range
// checks it, as holds_bytes does.
Result<std::vector<uint8_t>> Device::read_range(uint32_t handle, uint64_t offset, uint32_t length,
                                                uint64_t session) const {
    uint16_t code;
    session::ParamList params;
    if (supports(op::GET_PARTIAL_OBJECT_64)) {
        code = op::GET_PARTIAL_OBJECT_64;
        // The offset travels as two 32-bit halves, the low one first: 5 GiB goes out as 1073741824
        // and 1.
        params = {handle, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), length};
    } else if (supports(op::GET_PARTIAL_OBJECT) && offset < (uint64_t{1} << 32)) {
        code = op::GET_PARTIAL_OBJECT;
        params = {handle, static_cast<uint32_t>(offset), length};
    } else {
        return fail(Error::unsupported("reading part of a file"));
    }
    // Whatever the phone sends beyond the range asked for is dropped.
    auto r = with_in(session, [&](session::Session& s) { return call_in_bounded(s, code, params, length, true); });
    if (!r) return fail(std::move(r.error()));
    return std::move(r->first);
}

Result<std::optional<bool>> Device::holds_bytes(const Entry& entry, int fd, const transfer::Control& control) const {
    constexpr uint32_t piece = 1 << 20;
    if (!is_object_handle(entry.handle)) return std::optional<bool>{};
    std::vector<uint8_t> local(std::min<uint64_t>(piece, entry.size));
    for (uint64_t offset = 0; offset < entry.size;) {
        QX_CHECK(control.check_cancelled());
        // The last piece is only what remains: 2.5 MiB is read as 1 MiB, 1 MiB and 512 KiB.
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(piece, entry.size - offset));
        auto read = read_range(entry.handle, offset, want, entry.session);
        // A phone gone or not answering, or a read cancelled under it, ends
        // the caller's work, as it does a listing; any other failed read (a
        // locked phone's refusal among them) leaves the question open.
        if (!read) {
            using V = Error::Variant;
            for (const V ends : {V::Disconnected, V::Timeout, V::Cancelled})
                if (read.error().is(ends)) return fail(std::move(read.error()));
        }
        if (!read || read->size() != want) return std::optional<bool>{};
        size_t got = 0;
        // One read may give fewer bytes than asked for, so it is repeated until the piece is full.
        // A signal only restarts it; an error, or a local file that ends early, leaves the answer
        // open rather than false.
        while (got < want) {
            const ssize_t n = ::read(fd, local.data() + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::optional<bool>{};
            got += static_cast<size_t>(n);
        }
        if (!std::equal(read->begin(), read->end(), local.begin())) return std::optional<bool>{false};
        offset += want;
    }
    return std::optional<bool>{true};
}

Result<std::optional<std::vector<uint8_t>>> Device::thumbnail_of(uint32_t handle) const {
    if (!supports(op::GET_THUMB)) return std::nullopt;
    auto r =
        with([&](session::Session& s) { return call_in_bounded(s, op::GET_THUMB, {handle}, THUMBNAIL_ANSWER_CAP); });
    if (!r) {
        // Two refusals that mean this file simply has no picture to give, and an operation
        // reported as unsupported, become none; every other failure stays an error for the caller.
        const Error& e = r.error();
        if (e.is(Error::Variant::Unsupported) ||
            (e.is(Error::Variant::Device) &&
             (e.mtp_code() == rc::INVALID_OBJECT_FORMAT_CODE || e.mtp_code() == rc::NO_THUMBNAIL_PRESENT)))
            return std::nullopt;
        return fail(std::move(r.error()));
    }
    if (r->first.empty()) return std::nullopt;
    return std::move(r->first);
}

Result<std::optional<std::vector<uint8_t>>> Device::thumbnail(uint32_t storage_id, std::string_view path,
                                                              std::optional<uint32_t> handle) const {
    const Entry entry = QX_TRY(lookup(storage_id, path, handle));
    if (entry.is_folder) return std::nullopt;
    return thumbnail_of(entry.handle);
}

} // namespace qx::device
