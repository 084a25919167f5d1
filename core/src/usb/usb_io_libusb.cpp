// The libusb side of the USB interface: descriptors, claim, halts, control
// requests and asynchronous transfers. A bulk transfer is completed by the
// thread that waits for it, which handles the context's events itself; others
// by whichever thread handles them (the context's event thread when none).
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>

#include <libusb.h>

#include "usb/context.hpp"
#include "usb/usb_io.hpp"

namespace qx::usb::io {

// Three codes keep a kind of their own so that callers can branch on them; any other,
// LIBUSB_ERROR_NO_MEM for instance, becomes Other and is told apart by its text alone.
LibError lib_error_from_libusb(int code) {
    LibError e;
    switch (code) {
    case LIBUSB_ERROR_NO_DEVICE: e.kind = ErrorKind::NoDevice; break;
    case LIBUSB_ERROR_BUSY: e.kind = ErrorKind::Busy; break;
    case LIBUSB_ERROR_ACCESS: e.kind = ErrorKind::Access; break;
    default: e.kind = ErrorKind::Other; break;
    }
    e.text = libusb_strerror(code);
    return e;
}

// The length is kept whatever the outcome, so a transfer cancelled after 512 bytes still reports
// those 512.
Completion completion_from_libusb_status(int transfer_status, size_t length) {
    Completion c;
    c.length = length;
    switch (transfer_status) {
    case LIBUSB_TRANSFER_COMPLETED: c.status = TransferStatus::Completed; break;
    case LIBUSB_TRANSFER_CANCELLED: c.status = TransferStatus::Cancelled; break;
    case LIBUSB_TRANSFER_TIMED_OUT: c.status = TransferStatus::TimedOut; break;
    case LIBUSB_TRANSFER_STALL: c.status = TransferStatus::Stall; break;
    case LIBUSB_TRANSFER_NO_DEVICE: c.status = TransferStatus::NoDevice; break;
    // libusb_strerror takes error codes, not transfer statuses, so the text is borrowed from the
    // matching error code.
    case LIBUSB_TRANSFER_OVERFLOW:
        c.status = TransferStatus::Error;
        c.text = libusb_strerror(LIBUSB_ERROR_OVERFLOW);
        break;
    default:
        c.status = TransferStatus::Error;
        c.text = libusb_strerror(LIBUSB_ERROR_IO);
        break;
    }
    return c;
}

// Takes the result of a synchronous call as it stands: zero or more is a byte count and means
// Completed, a negative value is an error and leaves the length at 0. So 18 gives Completed with
// 18 bytes, and LIBUSB_ERROR_PIPE gives Stall.
Completion completion_from_libusb_error(int code) {
    Completion c;
    if (code >= 0) {
        c.length = static_cast<size_t>(code);
        return c;
    }
    switch (code) {
    case LIBUSB_ERROR_TIMEOUT: c.status = TransferStatus::TimedOut; break;
    case LIBUSB_ERROR_PIPE: c.status = TransferStatus::Stall; break;
    case LIBUSB_ERROR_NO_DEVICE: c.status = TransferStatus::NoDevice; break;
    default:
        c.status = TransferStatus::Error;
        c.text = libusb_strerror(code);
        break;
    }
    return c;
}

namespace {

// Clamps to 1..UINT_MAX: -5 ms and 0 ms become 1, 250 ms stays 250.
unsigned int to_ms(Duration d) {
    auto ms = d.count();
    if (ms <= 0) return 1; // 0 would mean "no time-out" to libusb
    if (ms > static_cast<long long>(UINT_MAX)) return UINT_MAX;
    return static_cast<unsigned int>(ms);
}

class LibusbDevice;

// pending_ is true from a successful submit until the callback has run; done_ then holds the
// outcome until a wait takes it. Both, and completed_, are written under mutex_, because the
// callback runs on whichever thread handles the events.
class LibusbTransfer final : public Transfer {
  public:
    LibusbTransfer(std::shared_ptr<LibusbDevice> device, Context& context, libusb_device_handle* handle,
                   uint8_t endpoint, unsigned char type)
        : device_(std::move(device)), context_(context), handle_(handle), endpoint_(endpoint), type_(type),
          transfer_(libusb_alloc_transfer(0)) {}

    // Cancelling only asks for the end of the transfer, so a pending one is waited for without a
    // time limit. This thread handles no events meanwhile: another one has to run the callback.
    ~LibusbTransfer() override {
        std::unique_lock lock(mutex_);
        if (pending_) {
            lock.unlock();
            libusb_cancel_transfer(transfer_);
            lock.lock();
            // The callback touches this object: it must have run before we go.
            done_cv_.wait(lock, [&] { return !pending_; });
        }
        lock.unlock();
        if (transfer_ != nullptr) libusb_free_transfer(transfer_);
    }

    LibStatus submit(std::span<uint8_t> buffer) override {
        // A failed allocation in the constructor shows up here, as an error of kind Other.
        if (transfer_ == nullptr) return std::unexpected(lib_error_from_libusb(LIBUSB_ERROR_NO_MEM));
        // libusb keeps the length in an int; a larger size would not survive the cast below.
        if (buffer.size() > static_cast<size_t>(INT_MAX)) {
            return std::unexpected(lib_error_from_libusb(LIBUSB_ERROR_INVALID_PARAM));
        }
        std::lock_guard lock(mutex_);
        // The same Busy kind as for an interface held elsewhere, but here it means that this
        // object's previous transfer has not completed.
        if (pending_) return std::unexpected(lib_error_from_libusb(LIBUSB_ERROR_BUSY));
        transfer_->dev_handle = handle_;
        transfer_->endpoint = endpoint_;
        transfer_->type = type_;
        transfer_->timeout = 0; // the caller bounds the wait and cancels
        transfer_->buffer = buffer.data();
        transfer_->length = static_cast<int>(buffer.size());
        transfer_->user_data = this;
        transfer_->callback = &LibusbTransfer::on_complete;
        transfer_->flags = 0;
        // Drops a completion that nobody took. completed_ has to go back to 0 too: a 1 left from
        // the previous run would tell libusb that the new transfer was already over.
        done_.reset();
        completed_ = 0;
        // mutex_ is held across the call because the transfer may complete on another thread at
        // once. The callback then blocks until pending_ is true; if it ran earlier, its false
        // would be overwritten and the transfer would look pending for good.
        int rc = libusb_submit_transfer(transfer_);
        // pending_ is still false here, so the object can be submitted again and its destructor
        // will not wait.
        if (rc != 0) return std::unexpected(lib_error_from_libusb(rc));
        pending_ = true;
        return {};
    }

    void cancel() override {
        // The flag is copied under the lock and the library called without it. If the transfer
        // completes in between, libusb finds nothing to cancel and the result is ignored.
        bool pending;
        {
            std::lock_guard lock(mutex_);
            pending = pending_;
        }
        if (pending) libusb_cancel_transfer(transfer_);
    }

    std::optional<Completion> wait(Duration timeout) override {
        std::unique_lock lock(mutex_);
        // The predicate also catches a completion that came before this call. With nothing
        // submitted, the full timeout passes before nullopt is returned, and a zero timeout merely
        // polls.
        done_cv_.wait_for(lock, timeout, [&] { return done_.has_value(); });
        return take_done();
    }

    std::optional<Completion> wait_handling_events(Duration timeout) override {
        std::unique_lock lock(mutex_);
        // Without a pending transfer there is nothing to handle: a completion already stored is
        // returned at once, otherwise nullopt.
        if (pending_) {
            // Handle the events here rather than wait to be woken by the thread
            // that would otherwise handle them.
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            // Handling events may return because of something other than this transfer, so done_
            // and the time left are checked on each pass.
            while (!done_) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= deadline) break;
                // One pass lasts a second at most: a timeout of 2500 ms is spent in slices of
                // about 1000, 1000 and 500 ms.
                const auto left = std::min(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now),
                                           std::chrono::microseconds(1'000'000));
                // on_complete may run on this very thread inside handle_events and locks mutex_,
                // which is not recursive; keeping it locked would deadlock.
                lock.unlock();
                const int rc = context_.handle_events(left, &completed_);
                lock.lock();
                // An interruption or an expired slice simply goes round again. After other errors
                // the short wait keeps the loop from spinning; it can overrun the deadline by up
                // to 10 ms.
                if (rc != 0 && rc != LIBUSB_ERROR_INTERRUPTED && rc != LIBUSB_ERROR_TIMEOUT) {
                    // The library cannot handle events here now: wait a little to be woken instead.
                    done_cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return done_.has_value(); });
                }
            }
        }
        // Also reached when the deadline has passed, so a completion that arrived during the last
        // slice is still handed out.
        return take_done();
    }

  private:
    // Answers the completion once; mutex_ held.
    std::optional<Completion> take_done() {
        if (!done_) return std::nullopt;
        Completion c = std::move(*done_);
        // Moving out of the optional leaves it engaged; without the reset the next wait would
        // return an emptied completion.
        done_.reset();
        return c;
    }

    static void LIBUSB_CALL on_complete(libusb_transfer* t) {
        auto* self = static_cast<LibusbTransfer*>(t->user_data);
        std::lock_guard lock(self->mutex_);
        self->done_ = completion_from_libusb_status(t->status, static_cast<size_t>(t->actual_length));
        self->pending_ = false;
        self->completed_ = 1;
        // Notifying with mutex_ held keeps the destructor from leaving its wait, and destroying
        // done_cv_, while this call is still using it.
        self->done_cv_.notify_all();
    }

    std::shared_ptr<LibusbDevice> device_; // keeps the handle open
    Context& context_;                     // kept alive by the device
    // Borrowed: LibusbDevice closes it.
    libusb_device_handle* handle_;
    uint8_t endpoint_;
    unsigned char type_;
    // Owned; null when the allocation failed.
    libusb_transfer* transfer_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool pending_ = false;
    std::optional<Completion> done_;
    // Set with done_; libusb reads it while a waiting thread handles events.
    int completed_ = 0;
};

// Owns the open handle. Each transfer shares ownership of the device, so the handle is closed
// after the last transfer is gone. The object must itself live in a shared_ptr, since
// shared_from_this depends on it.
class LibusbDevice final : public Device, public std::enable_shared_from_this<LibusbDevice> {
  public:
    LibusbDevice(std::shared_ptr<Context> context, libusb_device_handle* handle)
        : context_(std::move(context)), handle_(handle) {}

    // The body runs before the members are destroyed, so the handle is closed while context_ still
    // exists.
    ~LibusbDevice() override { libusb_close(handle_); }

    std::optional<ConfigDescriptor> active_config() override {
        libusb_config_descriptor* cfg = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(handle_), &cfg) != 0 || cfg == nullptr) {
            return std::nullopt;
        }
        ConfigDescriptor out;
        for (int i = 0; i < cfg->bNumInterfaces; ++i) {
            const libusb_interface& itf = cfg->interface[i];
            // Each alternate setting becomes an entry of its own: an interface with two settings
            // yields two entries with the same number.
            for (int a = 0; a < itf.num_altsetting; ++a) {
                const libusb_interface_descriptor& alt = itf.altsetting[a];
                InterfaceDescriptor d;
                d.number = alt.bInterfaceNumber;
                d.alternate_setting = alt.bAlternateSetting;
                for (int e = 0; e < alt.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                    d.endpoints.push_back({ep.bEndpointAddress, ep.bmAttributes, ep.wMaxPacketSize});
                }
                out.interfaces.push_back(std::move(d));
            }
        }
        // Everything needed has been copied by value, so nothing in the result points into the
        // library's memory.
        libusb_free_config_descriptor(cfg);
        return out;
    }

    LibStatus claim_interface(uint8_t number) override {
        int rc = libusb_claim_interface(handle_, number);
        if (rc != 0) return std::unexpected(lib_error_from_libusb(rc));
        return {};
    }

    void release_interface(uint8_t number) override { libusb_release_interface(handle_, number); }

    LibStatus clear_halt(uint8_t endpoint) override {
        int rc = libusb_clear_halt(handle_, endpoint);
        if (rc != 0) return std::unexpected(lib_error_from_libusb(rc));
        return {};
    }

    LibStatus reset_port() override {
        int rc = libusb_reset_device(handle_);
        if (rc != 0) return std::unexpected(lib_error_from_libusb(rc));
        return {};
    }

    Completion control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, std::span<uint8_t> data,
                       Duration timeout) override {
        // The request's length field has 16 bits: 65535 bytes pass, while 65536 would be cast to 0
        // and is refused instead.
        if (data.size() > 0xFFFF) return completion_from_libusb_error(LIBUSB_ERROR_INVALID_PARAM);
        int rc = libusb_control_transfer(handle_, request_type, request, value, index, data.data(),
                                         static_cast<uint16_t>(data.size()), to_ms(timeout));
        return completion_from_libusb_error(rc);
    }

    void keep_events_moving() override { context_->end_handover(); }

    std::unique_ptr<Transfer> bulk_transfer(uint8_t endpoint) override {
        return std::make_unique<LibusbTransfer>(shared_from_this(), *context_, handle_, endpoint,
                                                LIBUSB_TRANSFER_TYPE_BULK);
    }

    std::unique_ptr<Transfer> interrupt_transfer(uint8_t endpoint) override {
        return std::make_unique<LibusbTransfer>(shared_from_this(), *context_, handle_, endpoint,
                                                LIBUSB_TRANSFER_TYPE_INTERRUPT);
    }

  private:
    std::shared_ptr<Context> context_; // keeps the event thread running
    libusb_device_handle* handle_;
};

} // namespace

std::expected<std::shared_ptr<Device>, LibError> open_libusb_device(std::shared_ptr<Context> context,
                                                                    libusb_device* device) {
    libusb_device_handle* handle = nullptr;
    int rc = libusb_open(device, &handle);
    // No handle was opened on failure, so there is nothing to close; on success the new device
    // takes it over.
    if (rc != 0) return std::unexpected(lib_error_from_libusb(rc));
    return adopt_libusb_handle(std::move(context), handle);
}

std::shared_ptr<Device> adopt_libusb_handle(std::shared_ptr<Context> context, libusb_device_handle* handle) {
    return std::make_shared<LibusbDevice>(std::move(context), handle);
}

} // namespace qx::usb::io
