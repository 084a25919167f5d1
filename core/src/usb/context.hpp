// A libusb context with its one event-handling thread, which completes every
// asynchronous transfer of the context (and runs its hot-plug callbacks).
#pragma once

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

    // Shared with the event thread, which keeps it alive until it has stopped.
    struct Loop;

private:
    explicit Context(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}

    std::shared_ptr<Loop> loop_;
};

}  // namespace qx::usb
