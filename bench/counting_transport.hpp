// A transport that counts the commands the host sends, and of them the reads
// of a file's bytes: whole (GetObject) and partial (a copy's pieces, and the
// samples that tell look-alikes apart); and the USB backend whose transports
// it counts.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "ptp/codes.hpp"
#include "ptp/container.hpp"
#include "transport/transport.hpp"
#include "usb/backend.hpp"

namespace qx::bench {

// Sits between the host code and a real transport so that a benchmark can tell how many commands a
// step cost. Each write is inspected for a container header and then passed on unchanged, while
// the other calls go straight to the inner transport. The backend gives the same Counts object to
// each transport it opens, so totals add up across connections and can be read after a transport
// is gone. Nothing here resets them: a caller notes a value before the step and subtracts it
// afterwards.
class CountingTransport final : public transport::Transport {
  public:
    struct Counts {
        std::atomic<uint64_t> commands{0};
        std::atomic<uint64_t> whole_reads{0};
        std::atomic<uint64_t> partial_reads{0};
    };
    CountingTransport(std::unique_ptr<transport::Transport> inner, std::shared_ptr<Counts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {}

    size_t max_packet_size() const override { return inner_->max_packet_size(); }
    Status write(std::span<const uint8_t> bytes, transport::Duration timeout) override {
        // These bytes continue a data container begun by an earlier write, so they are not parsed:
        // file content could happen to look like a command header. The min stops the unsigned
        // count at zero when a write is longer than the remainder.
        if (data_left_ > 0) {
            data_left_ -= std::min<uint64_t>(data_left_, bytes.size());
        } else if (auto h = ptp::container::Header::parse(bytes)) {
            if (h->type == ptp::container::Type::Command) {
                ++counts_->commands;
                if (h->code == ptp::codes::op::GET_OBJECT) ++counts_->whole_reads;
                if (h->code == ptp::codes::op::GET_PARTIAL_OBJECT || h->code == ptp::codes::op::GET_PARTIAL_OBJECT_64)
                    ++counts_->partial_reads;
            }
            // A container of 1,036 bytes sent in writes of 512 leaves 524 here, then 12, then 0,
            // after which the next write is parsed as a header again.
            if (h->type == ptp::container::Type::Data && h->length && *h->length > bytes.size())
                data_left_ = *h->length - bytes.size();
        }
        return inner_->write(bytes, timeout);
    }
    Result<size_t> read(std::span<uint8_t> into, transport::Duration timeout) override {
        return inner_->read(into, timeout);
    }
    Status cancel_transaction(uint32_t tid) override { return inner_->cancel_transaction(tid); }
    Result<uint16_t> device_status() override { return inner_->device_status(); }
    Status reset_device() override { return inner_->reset_device(); }
    Status clear_halts() override { return inner_->clear_halts(); }
    std::unique_ptr<transport::EventSource> take_event_source() override { return inner_->take_event_source(); }

  private:
    std::unique_ptr<transport::Transport> inner_;
    std::shared_ptr<Counts> counts_;
    uint64_t data_left_ = 0;
};

// The USB backend, its transports counted.
class CountingBackend final : public backend::Backend {
  public:
    explicit CountingBackend(std::shared_ptr<CountingTransport::Counts> counts)
        : inner_(usb::UsbBackend::new_()), counts_(std::move(counts)) {}
    Result<std::vector<backend::Candidate>> scan() override { return inner_->scan(); }
    Result<std::unique_ptr<transport::Transport>> open(const backend::Candidate& candidate) override {
        auto opened = QX_TRY(inner_->open(candidate));
        return std::unique_ptr<transport::Transport>(std::make_unique<CountingTransport>(std::move(opened), counts_));
    }
    Result<std::unique_ptr<backend::Watch>> watch(backend::Signal signal) override {
        return inner_->watch(std::move(signal));
    }

  private:
    std::shared_ptr<usb::UsbBackend> inner_;
    std::shared_ptr<CountingTransport::Counts> counts_;
};

} // namespace qx::bench
