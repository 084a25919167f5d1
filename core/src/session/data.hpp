// The receiving and providing ends of a PTP data phase. Data phases stream
// through these in chunks, so a file of any size moves through bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "error/error.hpp"

namespace qx::session {

// The receiver of a data-in phase (phone to host).
class DataSink {
  public:
    virtual ~DataSink() = default;

    // Called once when a data phase starts. `total` is the byte count the phone
    // stated (its container length minus 12) when `length_known`; otherwise it
    // means nothing.
    virtual void begin(bool length_known, uint64_t total) {
        (void)length_known;
        (void)total;
    }

    // One piece of the data, in order. An error stops the phase and fails the
    // transaction.
    virtual Status data(std::span<const uint8_t> bytes) = 0;
};

// The provider of a data-out phase (host to phone).
class DataSource {
  public:
    virtual ~DataSource() = default;

    // The total byte count the phase will carry.
    virtual uint64_t len() const = 0;

    // Fills at most buffer.size() bytes and answers the count; 0 means no more data.
    virtual Result<size_t> read(std::span<uint8_t> buffer) = 0;

    bool is_empty() const { return len() == 0; }
};

// Accepts and drops everything.
class Discard final : public DataSink {
  public:
    Status data(std::span<const uint8_t>) override { return {}; }
};

// Appends every piece to a byte vector.
class VecSink final : public DataSink {
  public:
    explicit VecSink(std::vector<uint8_t>& out) : out_(out) {}
    Status data(std::span<const uint8_t> bytes) override {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return {};
    }

  private:
    std::vector<uint8_t>& out_;
};

// A source over a byte slice, with a read position.
class SliceSource final : public DataSource {
  public:
    explicit SliceSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // The source only points at the bytes: they must outlive it.
    explicit SliceSource(std::vector<uint8_t>&&) = delete;
    uint64_t len() const override { return bytes_.size(); }
    Result<size_t> read(std::span<uint8_t> buffer) override;

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

} // namespace qx::session
