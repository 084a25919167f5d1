#include "usb/context.hpp"

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include <libusb.h>

#include "usb/transport.hpp"
#include "usb/usb_io.hpp"

namespace qx::usb {

struct Context::Loop {
    libusb_context* ctx = nullptr;
    std::atomic<bool> stop{false};

    ~Loop() {
        if (ctx != nullptr) libusb_exit(ctx);
    }
};

namespace {

void run_events(std::shared_ptr<Context::Loop> loop) {
    while (!loop->stop.load(std::memory_order_acquire)) {
        // A bounded wait, so that a missed wake-up still ends the loop.
        timeval tv{1, 0};
        int rc = libusb_handle_events_timeout_completed(loop->ctx, &tv, nullptr);
        if (rc != 0 && rc != LIBUSB_ERROR_INTERRUPTED && rc != LIBUSB_ERROR_TIMEOUT) {
            // Nothing can be done about a failing event loop but not to spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The last reference may be ours: the context is then released here, on the
    // event thread, after the thread has left the library.
}

}  // namespace

Result<std::shared_ptr<Context>> Context::create() {
    auto loop = std::make_shared<Loop>();
    int rc = libusb_init(&loop->ctx);
    if (rc != 0) {
        loop->ctx = nullptr;
        return fail(transport::library_error(io::lib_error_from_libusb(rc)));
    }
    try {
        std::thread(run_events, loop).detach();
    } catch (const std::system_error& e) {
        return fail(error::Error::io(e.what()));
    }
    return std::shared_ptr<Context>(new Context(std::move(loop)));
}

Context::~Context() {
    loop_->stop.store(true, std::memory_order_release);
    libusb_interrupt_event_handler(loop_->ctx);
}

libusb_context* Context::raw() const { return loop_->ctx; }

}  // namespace qx::usb
