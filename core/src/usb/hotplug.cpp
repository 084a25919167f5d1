/*
 * Turns USB plug events into calls of a signal on a detached thread. start_watch opens a stream
 * from the source, hands it to run and returns a handle that shares a Stop record with the thread.
 * run asks the stream for events, signals each one and sleeps on its Waker when nothing is
 * pending. Events reach the streams from on_hotplug, which counts them in an Inbox found by
 * number, or from comparing two device lists. Destroying the handle sets the stop flag first and
 * then wakes the thread.
 */
#include "usb/hotplug.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <system_error>
#include <thread>

#include <libusb.h>

#include "usb/discovery_libusb.hpp"

namespace qx::usb {
namespace hotplug {

// The flag changes under the lock, so a waiter that has just found it false cannot fall asleep
// past this wake.
void Waker::wake() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        woken_ = true;
    }
    cv_.notify_all();
}

void Waker::wait() {
    std::unique_lock<std::mutex> guard(lock_);
    cv_.wait(guard, [this] { return woken_; });
    // Taking the flag back folds several wakes into one, so a woken thread must poll its stream
    // until it answers Pending.
    woken_ = false;
}

void Waker::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    cv_.wait_for(guard, limit, [this] { return woken_; });
    woken_ = false;
}

namespace {

class PollingStream final : public Stream {
  public:
    PollingStream(Snapshot snapshot, Sleeper sleeper)
        : snapshot_(std::move(snapshot)), sleeper_(std::move(sleeper)), last_(snapshot_()) {}

    Poll poll_next(const std::shared_ptr<Waker>&) override {
        // A new look needs a finished sleep and no events left over. The thread polls again right
        // after each event, and without due_ every drained batch would set off another look at the
        // bus.
        if (pending_ == 0 && due_) {
            due_ = false;
            std::vector<std::string> now = snapshot_();
            std::vector<std::string> changed;
            // Both lists must be sorted for this. From {A, B} to {B, C, D} it yields A, C and D,
            // so pending_ becomes 3 and three polls, this one included, answer Event.
            std::set_symmetric_difference(last_.begin(), last_.end(), now.begin(), now.end(),
                                          std::back_inserter(changed));
            last_ = std::move(now);
            pending_ = changed.size();
        }
        if (pending_ == 0) return Poll::Pending;
        --pending_;
        return Poll::Event;
    }

    void sleep(Waker& waker) override {
        sleeper_(waker, POLL_INTERVAL);
        due_ = true;
    }

  private:
    // Declared before last_, whose first value comes from calling it.
    Snapshot snapshot_;
    Sleeper sleeper_;
    std::vector<std::string> last_; // sorted
    size_t pending_ = 0;
    bool due_ = false; // a sleep has passed since the last look
};

// What the libusb callback and the stream share. The callback finds it by
// number, so a callback that runs late, after the stream is gone, finds
// nothing rather than freed memory.
struct Inbox {
    std::mutex lock;
    size_t events = 0;
    std::shared_ptr<Waker> waker;
};

// The inboxes by number. Never destroyed: a hot-plug thread that ends after
// the process began to exit still finds it intact.
struct Inboxes {
    std::mutex lock;
    // Weak, so an entry here does not keep the inbox of a closed stream alive.
    std::map<uintptr_t, std::weak_ptr<Inbox>> by_number;
    uintptr_t next = 1;
};

Inboxes& inboxes() {
    static Inboxes* registry = new Inboxes;
    return *registry;
}

// Counts the event before waking, so the woken thread finds it. Returning 0 keeps the callback
// registered, as libusb drops one that returns nonzero.
int LIBUSB_CALL on_hotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* user_data) {
    std::shared_ptr<Inbox> inbox;
    {
        std::lock_guard<std::mutex> guard(inboxes().lock);
        auto it = inboxes().by_number.find(reinterpret_cast<uintptr_t>(user_data));
        if (it != inboxes().by_number.end()) inbox = it->second.lock();
    }
    if (!inbox) return 0;
    std::shared_ptr<Waker> waker;
    {
        std::lock_guard<std::mutex> guard(inbox->lock);
        ++inbox->events;
        waker = inbox->waker;
    }
    // Woken after the inbox lock is released, because the thread's next poll_next takes that lock.
    if (waker) waker->wake();
    return 0;
}

class LibusbStream final : public Stream {
  public:
    static Result<std::unique_ptr<Stream>> open(std::shared_ptr<Context> context) {
        auto inbox = std::make_shared<Inbox>();
        uintptr_t number;
        {
            // The inbox is listed before the callback is registered, since an event may arrive
            // before the registration call returns. Such an event is counted without a waker and
            // found by the first poll.
            std::lock_guard<std::mutex> guard(inboxes().lock);
            number = inboxes().next++;
            inboxes().by_number[number] = inbox;
        }
        libusb_hotplug_callback_handle handle = 0;
        // With no flags set, libusb does not report devices that are already attached.
        int rc = libusb_hotplug_register_callback(
            context->raw(),
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &on_hotplug, reinterpret_cast<void*>(number), &handle);
        if (rc != LIBUSB_SUCCESS) {
            forget(number);
            return fail(error::Error::usb(libusb_strerror(rc)));
        }
        return std::unique_ptr<Stream>(new LibusbStream(std::move(context), std::move(inbox), number, handle));
    }

    // Deregistering comes first, while context_ still holds the context. A callback already under
    // way either finds no entry or finishes on its own reference to the inbox.
    ~LibusbStream() override {
        libusb_hotplug_deregister_callback(context_->raw(), handle_);
        forget(number_);
    }

    Poll poll_next(const std::shared_ptr<Waker>& waker) override {
        std::lock_guard<std::mutex> guard(inbox_->lock);
        // Stored under the lock that guards the count, so an event that comes after a Pending
        // answer finds the waker. Its wake is kept even if the thread is not yet asleep.
        inbox_->waker = waker;
        if (inbox_->events == 0) return Poll::Pending;
        --inbox_->events;
        return Poll::Event;
    }

  private:
    LibusbStream(std::shared_ptr<Context> context, std::shared_ptr<Inbox> inbox, uintptr_t number,
                 libusb_hotplug_callback_handle handle)
        : context_(std::move(context)), inbox_(std::move(inbox)), number_(number), handle_(handle) {}

    static void forget(uintptr_t number) {
        std::lock_guard<std::mutex> guard(inboxes().lock);
        inboxes().by_number.erase(number);
    }

    std::shared_ptr<Context> context_;
    std::shared_ptr<Inbox> inbox_;
    uintptr_t number_;
    libusb_hotplug_callback_handle handle_;
};

void real_sleep(Waker& waker, std::chrono::milliseconds limit) { waker.wait_for(limit); }

class CombinedStream final : public Stream {
  public:
    CombinedStream(std::unique_ptr<Stream> events, std::unique_ptr<Stream> polling)
        : events_(std::move(events)), polling_(std::move(polling)) {}

    Poll poll_next(const std::shared_ptr<Waker>& waker) override {
        // A stream that has ended is not polled again. An event from the first stream returns at
        // once and leaves the second for a later call.
        Poll a = events_done_ ? Poll::Ended : events_->poll_next(waker);
        if (a == Poll::Event) return a;
        events_done_ = a == Poll::Ended;
        Poll b = polling_done_ ? Poll::Ended : polling_->poll_next(waker);
        if (b == Poll::Event) return b;
        polling_done_ = b == Poll::Ended;
        return events_done_ && polling_done_ ? Poll::Ended : Poll::Pending;
    }

    void sleep(Waker& waker) override {
        // The polling stream's own sleep must run, because it also marks the next look as due.
        if (!polling_done_)
            polling_->sleep(waker);
        else
            events_->sleep(waker);
    }

  private:
    std::unique_ptr<Stream> events_;
    std::unique_ptr<Stream> polling_;
    bool events_done_ = false;
    bool polling_done_ = false;
};

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFFu);
    return buf;
}

} // namespace

std::unique_ptr<Stream> polling_stream(Snapshot snapshot, Sleeper sleeper) {
    return std::make_unique<PollingStream>(std::move(snapshot), std::move(sleeper));
}

std::unique_ptr<Stream> combined_stream(std::unique_ptr<Stream> events, std::unique_ptr<Stream> polling) {
    return std::make_unique<CombinedStream>(std::move(events), std::move(polling));
}

// Gives lines such as "usb 1-2.3 7 1234:00ab", sorted as the polling stream's comparison needs.
// The address lets a device replugged into the same port show up as changed once it has a new
// address.
std::vector<std::string> libusb_snapshot() {
    std::vector<std::string> out;
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) return out;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(ctx, &list);
    for (ssize_t n = 0; n < count; ++n) {
        libusb_device* dev = list[n];
        uint8_t ports[8];
        int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
        std::string line = "usb " + std::to_string(libusb_get_bus_number(dev)) + "-";
        // A root hub has no ports and an error gives a negative depth; both leave the path after
        // the dash empty.
        for (int i = 0; i < depth; ++i) line += (i ? "." : "") + std::to_string(ports[i]);
        line += " " + std::to_string(libusb_get_device_address(dev));
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(dev, &desc) == 0)
            line += " " + hex4(desc.idVendor) + ":" + hex4(desc.idProduct);
        out.push_back(std::move(line));
    }
    // A negative count means no list was made. The 1 drops the list's references to its devices,
    // which must happen before the context ends.
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    std::sort(out.begin(), out.end());
    return out;
}

// No path returns an error: without a context or a registered callback the result is polling
// alone.
Result<std::unique_ptr<Stream>> LibusbSource::open() {
    std::unique_ptr<Stream> events;
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        // Without a working context the polling below is all there is.
        if (auto context = contexts_->shared())
            if (auto stream = LibusbStream::open(std::move(*context))) events = std::move(*stream);
    }
    if (events && contexts_->events_available()) return events;
    std::unique_ptr<Stream> polling = polling_stream(snapshot_, real_sleep);
    if (!events) return polling;
    return combined_stream(std::move(events), std::move(polling));
}

} // namespace hotplug

namespace {

// pthread_setname_np refuses a longer name outright, so an uncut one would not be set at all.
void name_thread() {
    // Linux keeps 15 bytes of a thread name.
    std::string name = std::string("vantorell-hotplug").substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
}

void run(std::unique_ptr<hotplug::Stream> stream, std::shared_ptr<Stop> stop, backend::Signal signal) {
    name_thread();
    auto waker = std::make_shared<hotplug::Waker>();
    while (true) {
        if (stop->flag.load()) break;
        {
            std::lock_guard<std::mutex> guard(stop->lock);
            stop->slot = waker;
        }
        // Checked again once the slot is filled. A handle destroyed between the first check and
        // the store found no waker to wake, and without this check the thread would go to sleep
        // unaware of the stop.
        if (stop->flag.load()) break;
        hotplug::Poll next = stream->poll_next(waker);
        if (next == hotplug::Poll::Ended) break;
        if (next == hotplug::Poll::Pending) {
            stream->sleep(*waker);
            continue;
        }
        // An exception leaving the thread's function would end the process.
        try {
            if (signal) signal();
        } catch (...) {
            // The signal's own failure is no reason to stop watching.
        }
    }
    // The stream, the stop record and the signal are released here, on the
    // thread, in this order.
    stream.reset();
    stop.reset();
    signal = nullptr;
}

} // namespace

// The flag is set before the slot is emptied, so the thread either sees the flag or gets the wake.
// A signal call already under way may still be running when this returns.
UsbWatch::~UsbWatch() {
    stop_->flag.store(true);
    std::shared_ptr<hotplug::Waker> waker;
    {
        std::lock_guard<std::mutex> guard(stop_->lock);
        waker = std::move(stop_->slot);
    }
    if (waker) waker->wake();
}

Result<std::unique_ptr<backend::Watch>> start_watch(hotplug::Source& source, backend::Signal signal) {
    std::unique_ptr<hotplug::Stream> stream = QX_TRY(source.open());
    auto stop = std::make_shared<Stop>();
    try {
        // The constructor throws if the system cannot start a thread, and the caller then gets an
        // error and no handle.
        std::thread(run, std::move(stream), stop, std::move(signal)).detach();
    } catch (const std::system_error& e) {
        return fail(error::Error::io(error::os_error_text(e.code().value())));
    }
    return std::unique_ptr<backend::Watch>(std::make_unique<UsbWatch>(std::move(stop)));
}

} // namespace qx::usb
