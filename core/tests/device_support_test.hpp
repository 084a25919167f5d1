// Test support for the device model: a link that sits between the session and a
// phone's transport (the simulated phone, usually), records every command the
// host sends, and can answer chosen commands itself or edit the phone's answers,
// so that phones with fewer abilities or odd answers can be played.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/device.hpp"
#include "mock/phone.hpp"
#include "ptp/datasets.hpp"
#include "transport/transport.hpp"

namespace qx::testing {

struct SentCommand {
    uint16_t code = 0;
    std::vector<uint32_t> params;
    // The first bytes (at most DATA_KEPT) of the data phase the host sent with
    // the command; filled in the record only, once the data went out.
    std::vector<uint8_t> data;
};

inline constexpr size_t DATA_KEPT = 64 * 1024;

// A phone's answer made by the test: an optional data phase and the response.
struct Answer {
    std::optional<std::vector<uint8_t>> data;
    uint16_t code = 0x2001;
    std::vector<uint32_t> params;
};

class Link : public std::enable_shared_from_this<Link> {
  public:
    // A transport for the session that passes everything on to `inner` except
    // what the rules below take over.
    std::unique_ptr<transport::Transport> wrap(std::unique_ptr<transport::Transport> inner);

    // ---- rules (set them before the phone is opened, or between calls) ----

    // Answers a command without passing it on when the rule gives an answer.
    std::function<std::optional<Answer>(const SentCommand&)> answer;
    // Edits the phone's device information before the host sees it.
    std::function<void(ptp::datasets::DeviceInfo&)> edit_device_info;
    // Edits the response (code and parameters) of a command passed on.
    std::function<void(const SentCommand&, uint16_t& code, std::vector<uint32_t>& params)> edit_response;
    // Loses the answer to a command it names: the phone carries the command
    // out and answers, and the link is gone before the host reads the answer.
    std::function<bool(const SentCommand&)> lose_answer;

    // Replaces the phone's answer to the event thread's next wait when it gives one.
    std::function<std::optional<Result<std::optional<std::vector<uint8_t>>>>()> next_event;
    // Called before each read of the session's transport (to hold a read back).
    std::function<void()> before_read;
    // Called after the event source answered, with that answer.
    std::function<void(const Result<std::optional<std::vector<uint8_t>>>&)> after_event;
    // Hands the session no event source: none of the phone's events is heard.
    bool deaf = false;
    // A cancelled transaction costs the link, as some phones and responders
    // answer a cancel: the phone is gone from then on.
    bool cancel_drops_link = false;

    // ---- the record ----

    std::vector<SentCommand> commands() const;
    // The codes of the commands sent since the last clear.
    std::vector<uint16_t> codes() const;
    size_t count(uint16_t code) const;
    size_t total() const;
    void clear();

    // Whether the session's transport still exists (it is released at close).
    bool transport_alive() const;
    // Whether the event source handed to the phone still exists; waits (without
    // sleeping) up to a generous bound for it to be let go when asked to.
    bool event_source_alive() const;
    bool wait_event_source_released() const;
    size_t event_waits() const;

  private:
    friend class LinkTransport;
    friend class LinkEvents;
    mutable std::mutex mutex_;
    mutable std::condition_variable released_cv_;
    std::vector<SentCommand> commands_;
    bool transport_alive_ = false;
    std::atomic<bool> dropped_{false};
    bool events_alive_ = false;
    size_t event_waits_ = 0;
};

// Session options for tests: no real waits between retries.
session::Options quick_options();

// Opens the simulated phone through a link.
device::Device open_mock(const mock::MockPhone& phone, const std::shared_ptr<Link>& link,
                         std::optional<backend::Candidate> candidate = std::nullopt);

// Collects a phone's events; waits for them without sleeping.
class EventLog {
  public:
    explicit EventLog(const device::Device& device);
    // Waits (up to a generous bound) until at least n events arrived.
    bool wait_for(size_t n);
    std::vector<device::DeviceEvent> events() const;

  private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable cv;
        std::vector<device::DeviceEvent> events;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The little-endian u32 array of a GetObjectHandles answer.
std::vector<uint8_t> handle_array(const std::vector<uint32_t>& handles);

} // namespace qx::testing
