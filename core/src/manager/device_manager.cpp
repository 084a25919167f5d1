/*
 * Tracks the phones on the bus and reports changes to a callback. Inner::rescan is the centre: it
 * scans the backend, drops lost phones from state.opened, compares the new summaries with the last
 * ones and sends the differences out as events. Calls to devices, the watching thread, events from
 * opened phones and open all lead to it. scan_lock lets one rescan run at a time, state_lock
 * guards the device list, the opened phones and the watch, and callback_lock guards the callback.
 * Opened phones are held weakly, so the manager doesn't keep them alive.
 */
#include "manager/device_manager.hpp"

#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "logging/logging.hpp"
#include "manager/signals.hpp"
#include "thread/named_thread.hpp"
#include "usb/backend.hpp"

namespace qx::manager {
namespace {

session::Options default_options() { return session::Options{}; }

void call_each(const EventCallback& callback, const std::vector<ManagerEvent>& events) {
    for (const auto& event : events) {
        try {
            callback(event);
        } catch (...) {
            // A failing callback costs only its own event.
        }
    }
}

// A sleep function set in the timing replaces the real sleep.
void sleep_for(const Timing& timing, std::chrono::milliseconds wait) {
    if (timing.sleep)
        timing.sleep(wait);
    else
        std::this_thread::sleep_for(wait);
}

// The "vantorell-devices" thread.
void devices_loop(std::shared_ptr<SignalChannel> channel, std::weak_ptr<Inner> weak,
                  std::shared_ptr<std::atomic<bool>> stop, Timing timing) {
    // One rescan runs before the first wait, so phones already plugged in are found without a
    // signal. The strong reference ends with this statement; holding it through the waits would
    // keep Inner alive for as long as the thread runs.
    if (auto inner = weak.lock()) (void)inner->rescan();
    while (true) {
        const auto got = channel->wait_for(timing.poll);
        // Tested after each wait, before Inner is touched, so a stopped thread ends at its next
        // wake-up, whatever woke it.
        if (stop->load()) return;
        auto inner = weak.lock();
        if (!inner) return;
        switch (got) {
        case SignalChannel::Wait::Signal:
            // Plugging in can raise a burst of signals. They are left to settle and drained, so
            // that one rescan answers them all. Draining comes before the rescan: a signal that
            // arrives during the scan stays queued and causes another.
            sleep_for(timing, timing.debounce);
            channel->drain();
            (void)inner->rescan();
            break;
        case SignalChannel::Wait::Timeout: {
            if (timing.on_quiet) timing.on_quiet();
            bool poll;
            {
                std::lock_guard lock(inner->state_lock);
                poll = wants_polling(inner->state.devices);
            }
            if (poll) (void)inner->rescan();
            break;
        }
        case SignalChannel::Wait::Closed: return;
        }
    }
}

// Runs one rescan on a short-lived thread of its own; the caller does not wait.
void rescan_later(const std::weak_ptr<Inner>& weak) {
    // Starting a thread can fail with std::system_error. The rescan is then skipped with a
    // warning, and the exception doesn't reach the phone's event delivery.
    try {
        std::thread([weak] {
            if (auto inner = weak.lock()) (void)inner->rescan();
        }).detach();
    } catch (const std::system_error& e) {
        logging::warn(std::string("couldn't start a rescan: ") + e.what());
    }
}

// The subscriber a manager puts on every phone it opens.
void on_phone_event(const std::weak_ptr<Inner>& weak_inner, const std::weak_ptr<device::Shared>& weak_phone,
                    const device::DeviceEvent& event) {
    const bool storage =
        std::holds_alternative<device::StorageAdded>(event) || std::holds_alternative<device::StorageRemoved>(event);
    const bool gone = std::holds_alternative<device::Disconnected>(event);
    if (!storage && !gone) return;
    // Both references are weak because the phone keeps this subscriber: a strong reference to the
    // phone would be a cycle, and a strong one to Inner would let an open phone outlive its
    // manager's state.
    auto inner = weak_inner.lock();
    auto phone = weak_phone.lock();
    if (!inner || !phone) return;
    if (!gone) (void)device::Device(phone).storages();
    rescan_later(weak_inner);
}

} // namespace

Inner::Inner(std::shared_ptr<backend::Backend> b, session::Options o) : options(o), backend(std::move(b)) {}

// A failed scan returns its error before any state is touched, so the known devices stay and no
// event is sent. scan_lock is held to the end, callbacks included, so the events of two rescans
// can't mix.
Result<std::vector<DeviceSummary>> Inner::rescan() {
    std::lock_guard scan(scan_lock);
    auto candidates = QX_TRY(backend->scan());

    // A phone whose link is already known to be lost (unplugged, replugged)
    // counts as gone before any operation has found it so. The probes are
    // asked outside the state lock; the phone itself learns it at its next
    // call or from its event thread, not here, where the scan lock is held.
    std::vector<std::shared_ptr<device::Shared>> held;
    {
        std::lock_guard lock(state_lock);
        for (const auto& [id, weak] : state.opened)
            if (auto phone = weak.lock()) held.push_back(std::move(phone));
    }
    // Raw pointers serve as keys here; `held` keeps the phones alive until the comparison below is
    // done.
    std::set<const device::Shared*> lost;
    for (const auto& phone : held)
        if (phone->link_gone && phone->link_gone()) lost.insert(phone.get());

    std::map<std::string, std::shared_ptr<device::Shared>> open;
    std::vector<std::shared_ptr<device::Shared>> gone; // let go of outside the lock
    {
        std::lock_guard lock(state_lock);
        for (auto it = state.opened.begin(); it != state.opened.end();) {
            auto phone = it->second.lock();
            // Three cases drop an entry: nobody holds the phone any more, the phone has found
            // itself gone, or its link probe said so. A phone registered after the probes is
            // judged by the first two alone.
            if (!phone || phone->gone.load() || lost.contains(phone.get())) {
                if (phone) gone.push_back(std::move(phone));
                it = state.opened.erase(it);
            } else {
                open.emplace(it->first, std::move(phone));
                ++it;
            }
        }
    }
    // Either list may hold the last reference to a phone, so both are emptied here, where
    // state_lock is free.
    gone.clear();
    held.clear();

    std::vector<DeviceSummary> next;
    next.reserve(candidates.size());
    for (const auto& c : candidates) {
        auto it = open.find(c.id);
        // A phone that isn't open is described from the scan alone; an open one adds its lock
        // state, manufacturer and model.
        if (it == open.end()) {
            next.push_back(summarize(c, nullptr));
            continue;
        }
        const device::Device phone(it->second);
        OpenFacts facts{phone.is_locked(), phone.info().manufacturer, phone.info().model};
        next.push_back(summarize(c, &facts));
    }

    std::vector<ManagerEvent> events;
    {
        // Comparing and replacing under one lock means each rescan is measured against exactly the
        // list the previous one stored.
        std::lock_guard lock(state_lock);
        events = diff(state.devices, next);
        state.devices = next;
    }

    std::shared_ptr<const EventCallback> cb;
    {
        std::lock_guard lock(callback_lock);
        // The copied pointer keeps the callback alive while it runs, even if stop_watching drops
        // it meanwhile, and lets callback_lock go before the calls.
        cb = callback;
    }
    if (cb) call_each(*cb, events);
    return next;
}

DeviceManager DeviceManager::with_options(std::shared_ptr<backend::Backend> backend, session::Options options) {
    return DeviceManager(std::make_shared<Inner>(std::move(backend), options));
}

DeviceManager DeviceManager::with_backend(std::shared_ptr<backend::Backend> backend) {
    return with_options(std::move(backend), default_options());
}

DeviceManager DeviceManager::default_() { return with_backend(usb::UsbBackend::new_()); }

DeviceManager& DeviceManager::operator=(DeviceManager&& other) noexcept {
    if (this != &other) {
        // The old Inner's watch is stopped before its pointer is replaced. A moved-from manager
        // has no Inner, hence the test here and in the destructor.
        if (inner_) stop_watching();
        inner_ = std::move(other.inner_);
    }
    return *this;
}

DeviceManager::~DeviceManager() {
    if (inner_) stop_watching();
}

Result<std::vector<DeviceSummary>> DeviceManager::devices() { return inner_->rescan(); }

std::optional<device::Device> DeviceManager::opened(const std::string& id) {
    std::shared_ptr<device::Shared> phone;
    {
        std::lock_guard lock(inner_->state_lock);
        auto it = inner_->state.opened.find(id);
        if (it != inner_->state.opened.end()) phone = it->second.lock();
    }
    // A phone let go of here is released outside the lock. A phone whose link is
    // lost is never handed out, even before an operation has found it gone: a
    // replugged phone is a new connection.
    if (!phone || device::Device(phone).check_gone()) return std::nullopt;
    return device::Device(std::move(phone));
}

namespace {

// How often, and how far apart, a phone that left the bus while it opened is
// looked for again.
constexpr int REOPEN_WAITS = 40;
constexpr session::Duration REOPEN_STEP{250};

void wait(const session::Options& options, session::Duration d) {
    if (options.sleep) {
        options.sleep(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

} // namespace

// Returns the phone already open under this id if its link still holds, else opens a new
// connection. The first attempt fails at once on a missing phone or a refused transport; waiting
// begins only after that attempt ended in Disconnected.
Result<device::Device> DeviceManager::open(const std::string& id) {
    if (auto phone = opened(id)) return *phone;

    // A phone left out of step by an earlier client may reset itself when it is
    // brought back in step, and comes back on the bus as a new device: it is
    // waited for and opened once more.
    std::optional<device::Device> opened_phone;
    // The wait after attempt 1 and those after attempts 2 to 40 make 40 waits at most; attempt 41
    // returns its error.
    for (int attempt = 1; !opened_phone; ++attempt) {
        auto candidates = QX_TRY(inner_->backend->scan());
        const backend::Candidate* found = nullptr;
        for (const auto& c : candidates)
            if (c.id == id) {
                found = &c;
                break;
            }
        if (!found && attempt > 1 && attempt <= REOPEN_WAITS) {
            wait(inner_->options, REOPEN_STEP);
            continue;
        }
        if (!found) return fail(error::Error::not_found("The phone"));
        if (found->mode.is_charging_only()) return fail(error::Error::charging_only());

        auto transport = inner_->backend->open(*found);
        if (!transport) {
            // A returning phone may be listed before it can be opened, so a refusal is retried
            // here like an absence.
            if (attempt > 1 && attempt <= REOPEN_WAITS) {
                wait(inner_->options, REOPEN_STEP);
                continue;
            }
            (void)inner_->rescan();
            return fail(std::move(transport).error());
        }
        auto phone = device::Device::open(id, *found, std::move(*transport), inner_->options);
        if (!phone) {
            // Only the first attempt may restart this way, so device::Device::open runs at most
            // twice; a second disconnection goes to the caller.
            if (attempt == 1 && phone.error().is(error::Error::Variant::Disconnected)) {
                logging::info("the phone left the bus while it opened (it may have reset itself); opening it again");
                wait(inner_->options, REOPEN_STEP);
                continue;
            }
            return fail(std::move(phone.error()));
        }
        opened_phone.emplace(std::move(*phone));
    }
    device::Device phone = std::move(*opened_phone);
    (void)phone.storages();

    {
        // Registered before the rescan below, which then finds the phone open and includes its
        // facts in the summary. The assignment also replaces an expired entry left under the same
        // id.
        std::lock_guard lock(inner_->state_lock);
        inner_->state.opened[id] = phone.downgrade();
    }
    std::weak_ptr<Inner> weak_inner = inner_;
    std::weak_ptr<device::Shared> weak_phone = phone.downgrade();
    phone.subscribe(
        [weak_inner, weak_phone](const device::DeviceEvent& event) { on_phone_event(weak_inner, weak_phone, event); });

    (void)inner_->rescan();
    return phone;
}

// Any earlier watch is stopped first, so one manager has one current watch. With a null callback
// nothing is replayed or reported, but the thread still keeps the device list current.
Status DeviceManager::start_watching(std::shared_ptr<const EventCallback> callback) {
    stop_watching();
    {
        std::lock_guard lock(inner_->callback_lock);
        inner_->callback = callback;
    }
    Timing timing;
    {
        std::lock_guard lock(inner_->state_lock);
        if (callback) {
            std::vector<ManagerEvent> replay;
            // Later rescans report only differences, so phones already known are announced here as
            // Added.
            for (const auto& s : inner_->state.devices) replay.emplace_back(Added{s});
            call_each(*callback, replay);
        }
        timing = inner_->timing;
    }

    auto channel = std::make_shared<SignalChannel>();
    auto watch = QX_TRY(inner_->backend->watch(SignalChannel::make_sender(channel)));

    // Each start has a flag of its own: an older thread that hasn't woken yet still sees its own
    // flag set and can't be revived by the new one.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<backend::Watch> previous;
    {
        std::lock_guard lock(inner_->state_lock);
        // The old watch is moved out and destroyed after the lock is released.
        previous = std::exchange(inner_->state.watch, std::move(watch));
        inner_->state.stop = stop;
    }
    previous.reset();

    std::weak_ptr<Inner> weak = inner_;
    // The thread owns its channel, flag and timing but holds Inner weakly, so it can be detached
    // and ends by itself once the manager is gone.
    return thread::spawn_detached("vantorell-devices", [channel = std::move(channel), weak = std::move(weak),
                                                        stop = std::move(stop), timing = std::move(timing)]() mutable {
        devices_loop(std::move(channel), std::move(weak), std::move(stop), std::move(timing));
    });
}

// Doesn't wait for the thread, which sees the flag when its current wait ends; a rescan under way
// may still finish. Calling this with no watch running does no harm.
void DeviceManager::stop_watching() {
    std::unique_ptr<backend::Watch> watch;
    {
        std::lock_guard lock(inner_->state_lock);
        if (inner_->state.stop) {
            inner_->state.stop->store(true);
            inner_->state.stop.reset();
        }
        watch = std::move(inner_->state.watch);
        watch.reset();
    }
    std::shared_ptr<const EventCallback> dropped;
    {
        std::lock_guard lock(inner_->callback_lock);
        // Moved out so that a last reference is released after callback_lock, as destroying the
        // callback runs the host's code.
        dropped = std::move(inner_->callback);
    }
}

// A running thread works on the copy start_watching gave it, so a new timing takes effect at the
// next start.
void DeviceManager::set_timing(Timing timing) {
    std::lock_guard lock(inner_->state_lock);
    inner_->timing = std::move(timing);
}

} // namespace qx::manager
