#include "usb/context.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <libusb.h>

#include "usb/transport.hpp"
#include "usb/usb_io.hpp"

namespace qx::usb {

namespace {

// How long the event thread keeps away after the last thread that handled
// events for its own transfer: a session's next transfer usually follows
// within it, and the interrupt endpoint and hot-plug wait at most this long
// for a thread to see their completions.
constexpr std::chrono::milliseconds CONTEXT_HANDOVER_LINGER{20};

} // namespace

struct Context::Loop {
    libusb_context* ctx = nullptr;
    std::atomic<bool> stop{false};

    // Threads handling events for their own transfers, and whether the event
    // thread is (about to be) inside the library's event handling.
    std::mutex gate;
    std::condition_variable gate_cv;
    int borrowers = 0;
    bool looping = false;
    std::chrono::steady_clock::time_point last_borrowed{};

    ~Loop() {
        if (ctx != nullptr) libusb_exit(ctx);
    }
};

namespace {

void run_events(std::shared_ptr<Context::Loop> loop) {
    while (!loop->stop.load(std::memory_order_acquire)) {
        {
            std::unique_lock lock(loop->gate);
            for (;;) {
                if (loop->stop.load(std::memory_order_acquire)) return;
                const auto free_at = loop->last_borrowed + CONTEXT_HANDOVER_LINGER;
                if (loop->borrowers == 0 && std::chrono::steady_clock::now() >= free_at) break;
                if (loop->borrowers > 0) {
                    loop->gate_cv.wait_for(lock, CONTEXT_HANDOVER_LINGER);
                } else {
                    loop->gate_cv.wait_until(lock, free_at);
                }
            }
            loop->looping = true;
        }
        // A bounded wait, so that a missed wake-up still ends the loop.
        timeval tv{1, 0};
        int rc = libusb_handle_events_timeout_completed(loop->ctx, &tv, nullptr);
        {
            std::lock_guard lock(loop->gate);
            loop->looping = false;
        }
        if (rc != 0 && rc != LIBUSB_ERROR_INTERRUPTED && rc != LIBUSB_ERROR_TIMEOUT) {
            // Nothing can be done about a failing event loop but not to spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The last reference may be ours: the context is then released here, on the
    // event thread, after the thread has left the library.
}

} // namespace

int Context::handle_events(std::chrono::microseconds max, int* completed) {
    Loop& loop = *loop_;
    {
        std::lock_guard lock(loop.gate);
        ++loop.borrowers;
        // The event thread holds the events lock while it polls: ask it out.
        if (loop.looping) libusb_interrupt_event_handler(loop.ctx);
    }
    const auto us = std::max<std::chrono::microseconds::rep>(0, max.count());
    timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    const int rc = libusb_handle_events_timeout_completed(loop.ctx, &tv, completed);
    {
        std::lock_guard lock(loop.gate);
        --loop.borrowers;
        loop.last_borrowed = std::chrono::steady_clock::now();
    }
    return rc;
}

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

void Context::end_handover() {
    {
        std::lock_guard lock(loop_->gate);
        loop_->last_borrowed = {};
    }
    loop_->gate_cv.notify_all();
}

Context::~Context() {
    {
        std::lock_guard lock(loop_->gate);
        loop_->stop.store(true, std::memory_order_release);
    }
    loop_->gate_cv.notify_all();
    libusb_interrupt_event_handler(loop_->ctx);
}

libusb_context* Context::raw() const { return loop_->ctx; }

} // namespace qx::usb
