// The transport over USB: a claimed still-image (PTP/MTP) interface with its bulk
// IN and OUT endpoints, the class requests, and the interrupt endpoint as the
// phone's event source. Inside qx::usb the contract types must be named
// ::qx::transport::Transport and ::qx::transport::EventSource.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "error/error.hpp"
#include "transport/transport.hpp"
#include "usb/usb_io.hpp"

namespace qx::usb::transport {

using Duration = ::qx::transport::Duration;

// The clock a transfer's wait is measured by.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// How far past its deadline a wait may end and still have been a wait for the
// phone; a wait that ends later spent the rest with this computer paused.
inline constexpr Duration PAUSE_SLACK{5000};

// The text of a stalled transfer; the session recognises a stall by its word.
inline constexpr const char* STALL_TEXT = "the phone stalled the transfer";

// The text of a transfer cut off because this computer paused while it waited.
inline constexpr const char* PAUSED_TEXT = "this computer paused while it waited for the phone; try again";

// A failed library call (open, claim, endpoint, clear halt) as a core error.
error::Error library_error(const io::LibError& e);

// A transfer that did not complete (bulk, interrupt, control) as a core error.
error::Error transfer_error(const io::Completion& c);

// The event buffer size for an interrupt endpoint: the smallest multiple of its
// max packet size (1 when the descriptor says 0) that is at least 64 bytes.
size_t event_buffer_size(uint16_t max_packet_size);

// Waits for a submitted transfer up to `timeout`; when it has not finished by
// then, cancels it and waits (in one-second waits, as long as needed) until the
// library reports it finished. Nothing is left pending on return. With
// `handle_events` the waiting thread handles the library's events itself;
// queued reads are completed by the event thread, so that they move on while
// the caller hands finished ones on.
io::Completion finish_transfer(io::Transfer& transfer, Duration timeout, bool handle_events = false);

// The exclusive claim of one interface of an opened device, shared by the
// transport and its event source; released when the last of them goes.
class ClaimedInterface {
  public:
    ClaimedInterface(std::shared_ptr<io::Device> device, uint8_t number)
        : device_(std::move(device)), number_(number) {}
    ~ClaimedInterface() { device_->release_interface(number_); }

    ClaimedInterface(const ClaimedInterface&) = delete;
    ClaimedInterface& operator=(const ClaimedInterface&) = delete;

    io::Device& device() const { return *device_; }
    uint8_t number() const { return number_; }

  private:
    std::shared_ptr<io::Device> device_;
    uint8_t number_;
};

// The phone's interrupt endpoint, with two IN transfers pending at all times.
class UsbEvents final : public ::qx::transport::EventSource {
  public:
    // Opens the endpoint and submits its two transfers at once.
    static std::expected<std::unique_ptr<UsbEvents>, io::LibError> open(std::shared_ptr<ClaimedInterface> iface,
                                                                        uint8_t endpoint, size_t buffer_size);

    ~UsbEvents() override;

    Result<std::optional<std::vector<uint8_t>>> next_event(Duration timeout) override;

    uint8_t endpoint() const { return endpoint_; }
    size_t buffer_size() const { return buffer_size_; }

  private:
    struct Slot {
        std::vector<uint8_t> buffer;
        std::unique_ptr<io::Transfer> transfer;
    };

    UsbEvents(std::shared_ptr<ClaimedInterface> iface, uint8_t endpoint, size_t buffer_size);

    // Submits transfers until two are pending.
    io::LibStatus refill();

    std::shared_ptr<ClaimedInterface> iface_;
    uint8_t endpoint_;
    size_t buffer_size_;
    std::array<Slot, 2> slots_;
    // Indexes of the pending slots, oldest first: an endpoint completes its
    // transfers in the order they were submitted.
    std::vector<size_t> pending_;
};

class UsbTransport final : public ::qx::transport::Transport {
  public:
    // Claims `interface_number` of the opened device for exclusive use and finds
    // its endpoints in alternate setting 0.
    static Result<std::unique_ptr<UsbTransport>> claim(std::shared_ptr<io::Device> device, uint8_t interface_number);

    ~UsbTransport() override;

    size_t max_packet_size() const override { return max_packet_size_; }
    Status write(std::span<const uint8_t> bytes, Duration timeout) override;
    Result<size_t> read(std::span<uint8_t> into, Duration timeout) override;
    Status cancel_transaction(uint32_t transaction_id) override;
    Result<uint16_t> device_status() override;
    Status reset_device() override;
    Status clear_halts() override;
    Status reset_port() override;
    std::unique_ptr<::qx::transport::EventSource> take_event_source() override;

    size_t queue_depth() const override { return QUEUE_DEPTH; }
    Status queue_read(std::span<uint8_t> into) override;
    Result<size_t> reap_read(Duration timeout) override;
    Status queue_write(std::span<const uint8_t> bytes) override;
    Status reap_write(Duration timeout) override;
    std::vector<size_t> cancel_queued() override;

    // Bulk transfers a data phase may keep queued on one endpoint.
    static constexpr size_t QUEUE_DEPTH = 4;

    uint8_t bulk_in() const { return bulk_in_; }
    uint8_t bulk_out() const { return bulk_out_; }
    uint8_t interface_number() const { return iface_->number(); }

    // The clock that tells a wait for the phone from a pause of this computer
    // (tests give their own).
    void set_clock(Clock clock) { clock_ = std::move(clock); }

  private:
    UsbTransport() = default;

    std::shared_ptr<ClaimedInterface> iface_;
    uint8_t bulk_in_ = 0;
    uint8_t bulk_out_ = 0;
    size_t max_packet_size_ = 1;
    // The transfers of each bulk endpoint; read and write use the first.
    std::array<std::unique_ptr<io::Transfer>, QUEUE_DEPTH> in_;
    std::array<std::unique_ptr<io::Transfer>, QUEUE_DEPTH> out_;
    // The queued transfers: `queued_` of them from `head_` on, all IN or all OUT,
    // with the size each was queued with.
    size_t head_ = 0;
    size_t queued_ = 0;
    bool queued_out_ = false;
    std::array<size_t, QUEUE_DEPTH> queued_size_{};
    std::unique_ptr<UsbEvents> events_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };

    io::Transfer& queued_transfer(size_t i) const {
        return queued_out_ ? *out_[(head_ + i) % QUEUE_DEPTH] : *in_[(head_ + i) % QUEUE_DEPTH];
    }
    Status queue(std::span<uint8_t> buffer, bool out);
    // Takes the oldest queued transfer off the queue, with its size.
    std::pair<io::Transfer*, size_t> pop();
    // Takes the oldest queued transfer off the queue and waits for it.
    std::pair<io::Completion, size_t> reap(Duration timeout);
};

} // namespace qx::usb::transport
