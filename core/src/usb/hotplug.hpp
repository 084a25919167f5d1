// The hot-plug watch: a thread, "vantorell-hotplug", that waits for USB
// arrivals and removals and calls a signal once per event, and the handle
// whose destruction stops it. Events come from libusb's hot-plug callback
// whenever libusb offers one; without the udev daemon (whose messages libusb
// waits for on Linux) the device list is also looked at every second.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "error/error.hpp"

namespace qx::usb {

namespace discovery {
class ContextProvider;
}

namespace hotplug {

inline constexpr std::chrono::milliseconds POLL_INTERVAL{1000};

// The wake-up handle of the hot-plug thread. A wake given while the thread
// is not waiting is kept for its next wait.
class Waker {
  public:
    void wake();
    // Waits until woken.
    void wait();
    // Waits until woken or `limit` has passed.
    void wait_for(std::chrono::milliseconds limit);

  private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool woken_ = false;
};

enum class Poll : uint8_t {
    Event,   // a device arrived or left
    Ended,   // no more events will come
    Pending, // nothing yet; the waker given will be woken when something comes
};

// A stream of plug events, owned by the hot-plug thread.
class Stream {
  public:
    virtual ~Stream() = default;
    // The next event, without blocking.
    virtual Poll poll_next(const std::shared_ptr<Waker>& waker) = 0;
    // Sleeps after a Pending answer until the stream or another thread wakes `waker`.
    virtual void sleep(Waker& waker) { waker.wait(); }
};

class Source {
  public:
    virtual ~Source() = default;
    virtual Result<std::unique_ptr<Stream>> open() = 0;
};

// The attached devices, one text per device; a change between two looks is
// one event per device that came or went.
using Snapshot = std::function<std::vector<std::string>()>;
// Sleeps up to the given time, or until the waker is woken.
using Sleeper = std::function<void(Waker&, std::chrono::milliseconds)>;

// The polling stream: looks at the devices once when made and again after
// every sleep of POLL_INTERVAL.
std::unique_ptr<Stream> polling_stream(Snapshot snapshot, Sleeper sleeper);

// Both streams at once: events of either count, and the thread sleeps as the
// polling stream says (an event of the first stream ends the sleep early).
std::unique_ptr<Stream> combined_stream(std::unique_ptr<Stream> events, std::unique_ptr<Stream> polling);

// The devices libusb lists in a context of its own, made for this look (a
// context kept open lists only what it saw at its start when no plug events
// reach it): one "usb <bus>-<ports> <address> <vid>:<pid>" line per device.
std::vector<std::string> libusb_snapshot();

// libusb's hot-plug callback whenever libusb has the capability; when libusb
// lacks it or does not get plug events from the system, polling `snapshot`
// every second as well.
class LibusbSource final : public Source {
  public:
    LibusbSource(std::shared_ptr<discovery::ContextProvider> contexts, Snapshot snapshot)
        : contexts_(std::move(contexts)), snapshot_(std::move(snapshot)) {}

    Result<std::unique_ptr<Stream>> open() override;

  private:
    std::shared_ptr<discovery::ContextProvider> contexts_;
    Snapshot snapshot_;
};

} // namespace hotplug

// Shared by the watch handle and the hot-plug thread.
struct Stop {
    std::atomic<bool> flag{false};
    std::mutex lock;                      // guards `slot`
    std::shared_ptr<hotplug::Waker> slot; // the thread's wake-up handle, once stored
};

// The watch handle: destroying it stops the hot-plug thread without waiting for it.
class UsbWatch final : public backend::Watch {
  public:
    explicit UsbWatch(std::shared_ptr<Stop> stop) : stop_(std::move(stop)) {}
    ~UsbWatch() override;

    UsbWatch(const UsbWatch&) = delete;
    UsbWatch& operator=(const UsbWatch&) = delete;

  private:
    std::shared_ptr<Stop> stop_;
};

// Opens the source's stream and starts the hot-plug thread on it.
Result<std::unique_ptr<backend::Watch>> start_watch(hotplug::Source& source, backend::Signal signal);

} // namespace qx::usb
