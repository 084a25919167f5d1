// The simulated phone's bulk pipe and event pipe: the core's session and event
// reader talk to the simulated phone through these exactly as over USB.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "mock/phone.hpp"
#include "transport/transport.hpp"

namespace qx::mock {

// Data-phase operations whose data flows to the phone.
bool has_data_out(uint16_t code);

class MockTransport final : public transport::Transport {
  public:
    using Sleeper = std::function<void(std::chrono::duration<double>)>;

    // A transport of the connection numbered `connection` (MockPhone::transport).
    MockTransport(MockPhone phone, uint64_t connection);

    size_t max_packet_size() const override;
    Status write(std::span<const uint8_t> bytes, transport::Duration timeout) override;
    Result<size_t> read(std::span<uint8_t> into, transport::Duration timeout) override;
    Status cancel_transaction(uint32_t transaction_id) override;
    Result<uint16_t> device_status() override;
    Status reset_device() override;
    Status clear_halts() override;
    std::unique_ptr<transport::EventSource> take_event_source() override;
    transport::GoneProbe gone_probe() const override;

    // Replaces the wait that holds reads to the configured speed (tests).
    void set_sleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

    const MockPhone& phone() const { return phone_; }

  private:
    MockPhone phone_;
    uint64_t connection_;
    Sleeper sleeper_;
};

class MockEvents final : public transport::EventSource {
  public:
    MockEvents(MockPhone phone, uint64_t connection) : phone_(std::move(phone)), connection_(connection) {}

    Result<std::optional<std::vector<uint8_t>>> next_event(transport::Duration timeout) override;

  private:
    MockPhone phone_;
    uint64_t connection_;
};

} // namespace qx::mock
