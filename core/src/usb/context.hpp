// A libusb context with its event-handling thread, which completes the
// asynchronous transfers of the context (and runs its hot-plug callbacks) while
// no other thread handles its events. A thread waiting for its own bulk transfer
// handles the events itself (libusb's events lock lets several threads share the
// work), so its completion needs no wake-up from another thread; the event
// thread keeps away while any thread does so and for a short while after.
#pragma once

#include <chrono>
#include <memory>

#include "error/error.hpp"

struct libusb_context;

namespace qx::usb {

class Context {
  public:
    // Initialises a libusb context and starts its event thread. A library failure
    // is mapped as every USB library failure of the core is.
    static Result<std::shared_ptr<Context>> create();

    // Stops the event thread (without waiting for it); the libusb context is
    // released by the thread itself once it has left the library.
    ~Context();

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    libusb_context* raw() const;

    // Handles the context's events on the calling thread for at most `max`, or
    // until `*completed` is set by a transfer callback (libusb reads it under its
    // own lock). Answers libusb's result.
    int handle_events(std::chrono::microseconds max, int* completed);

    // Lets the event thread take the events back at once rather than after its
    // short wait: transfers stay queued while their owner does other work.
    void end_handover();

    // Shared with the event thread, which keeps it alive until it has stopped.
    struct Loop;

  private:
    explicit Context(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}

    std::shared_ptr<Loop> loop_;
};

} // namespace qx::usb
