// A tiny PTP client that drives the simulated transport with raw containers, so
// that tests see exactly the bytes the simulated phone sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "mock/transport.hpp"
#include "ptp/container.hpp"

namespace qx::mock::testing {

inline ByteString le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

inline ByteString cat(std::initializer_list<ByteString> parts) {
    ByteString out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The 12-byte header of a container.
inline ByteString header(uint32_t length, uint16_t type, uint16_t code, uint32_t tid) {
    ByteString out = le32(length);
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(type >> 8));
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(code >> 8));
    auto t = le32(tid);
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

inline ByteString response_bytes(uint16_t code, uint32_t tid, std::vector<uint32_t> params = {}) {
    return ptp::container::Params::encode(ptp::container::Type::Response, code, tid, params);
}

struct Reply {
    std::optional<ByteString> data; // the payload of the data phase, when one came
    ptp::container::Params response;
};

class RawClient {
  public:
    explicit RawClient(transport::Transport& t, size_t chunk = 4096)
        : t_(t), packet_(t.max_packet_size()), chunk_(chunk) {}

    transport::Transport& transport() { return t_; }
    size_t packet() const { return packet_; }

    // One read of `n` bytes (a whole number of packets).
    Result<ByteString> read(size_t n) {
        ByteString buf(n);
        auto got = t_.read(buf, transport::Duration(1000));
        if (!got) return fail(got.error());
        buf.resize(*got);
        return buf;
    }

    Status write(const ByteString& bytes) { return t_.write(bytes, transport::Duration(1000)); }

    // The command container, and a zero-length packet when it fills whole packets.
    void command(uint16_t code, uint32_t tid, std::vector<uint32_t> params) {
        auto bytes = ptp::container::Params::encode(ptp::container::Type::Command, code, tid, params);
        ASSERT_TRUE(write(bytes));
        if (bytes.size() % packet_ == 0) {
            ASSERT_TRUE(write({}));
        }
    }

    // A data phase to the phone, in writes of one chunk, as the session sends it.
    void data_out(uint16_t code, uint32_t tid, const ByteString& payload, bool unknown_length = false) {
        const uint64_t length = payload.size() + 12;
        ByteString all = cat(
            {header(unknown_length || length > 0xFFFFFFFE ? 0xFFFFFFFF : static_cast<uint32_t>(length), 2, code, tid),
             payload});
        size_t pos = 0;
        size_t last = 0;
        while (pos < all.size()) {
            last = std::min(chunk_, all.size() - pos);
            ASSERT_TRUE(write(ByteString(all.begin() + static_cast<ptrdiff_t>(pos),
                                         all.begin() + static_cast<ptrdiff_t>(pos + last))));
            pos += last;
        }
        if (last % packet_ == 0) {
            ASSERT_TRUE(write({}));
        }
    }

    // Reads one whole container, and the zero-length packet that follows one that
    // ended exactly at the end of a read.
    ByteString container() {
        ByteString out;
        auto first = read(chunk_);
        EXPECT_TRUE(first) << (first ? "" : first.error().message());
        if (!first) return out;
        out = *first;
        bool full = first->size() == chunk_;
        EXPECT_GE(out.size(), 12u);
        if (out.size() < 12) return out;
        uint32_t length = 0;
        std::memcpy(&length, out.data(), 4);
        const bool known = length != 0xFFFFFFFF;
        while (full && (!known || out.size() < length)) {
            auto more = read(chunk_);
            EXPECT_TRUE(more);
            if (!more) return out;
            out.insert(out.end(), more->begin(), more->end());
            full = more->size() == chunk_;
            if (more->empty()) return out;
        }
        if (full) {
            auto zlp = read(chunk_);
            EXPECT_TRUE(zlp && zlp->empty()) << "a message ending on a read boundary is followed by a zero-length read";
        }
        return out;
    }

    // Reads the phone's answer: an optional data container, then the response.
    Reply answer() {
        Reply r;
        ByteString c = container();
        if (c.size() >= 12 && c[4] == 2) {
            r.data = ByteString(c.begin() + 12, c.end());
            c = container();
        }
        auto decoded = ptp::container::Params::decode(c);
        EXPECT_TRUE(decoded);
        if (decoded) {
            r.response = *decoded;
            EXPECT_EQ(r.response.type, ptp::container::Type::Response);
            EXPECT_EQ(c.size(), 12 + 4 * r.response.params.size()) << "response carries trailing bytes";
        }
        return r;
    }

    // One whole transaction with the next transaction id.
    Reply call(uint16_t code, std::vector<uint32_t> params = {}, std::optional<ByteString> data = std::nullopt) {
        const uint32_t tid = next_tid_++;
        command(code, tid, params);
        if (data) data_out(code, tid, *data);
        Reply r = answer();
        EXPECT_EQ(r.response.transaction_id, tid);
        return r;
    }

    // OpenSession with session id 1.
    void open() {
        auto r = call(0x1002, {1});
        ASSERT_EQ(r.response.code, 0x2001);
    }

  private:
    transport::Transport& t_;
    size_t packet_;
    size_t chunk_;
    uint32_t next_tid_ = 1;
};

} // namespace qx::mock::testing
