#include "device/event_teller.hpp"

#include "device/device.hpp"
#include "logging/logging.hpp"
#include "thread/named_thread.hpp"

namespace qx::device {

std::optional<uint32_t> object_handle(const DeviceEvent& event) {
    if (const auto* added = std::get_if<ObjectAdded>(&event)) return added->handle;
    if (const auto* changed = std::get_if<ObjectChanged>(&event)) return changed->handle;
    if (const auto* removed = std::get_if<ObjectRemoved>(&event)) return removed->handle;
    return std::nullopt;
}

void EventTeller::tell(const std::weak_ptr<Shared>& shared, DeviceEvent event, std::optional<ObjectPlace> kept) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->waiting.push_back({std::move(event), std::move(kept)});
    if (!state_->running) {
        // The thread holds the phone weakly: it reads the phone only while an
        // event waits, and ends once the phone is gone.
        auto started = thread::spawn_detached("vantorell-changes", [state = state_, shared]() { run(state, shared); });
        if (!started) {
            logging::warn("the phone's changes can't be told: " + started.error().message());
            state_->waiting.clear();
            return;
        }
        state_->running = true;
    }
    state_->wake.notify_one();
}

void EventTeller::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        state_->waiting.clear();
    }
    state_->wake.notify_all();
}

void EventTeller::run(const std::shared_ptr<State>& state, const std::weak_ptr<Shared>& weak) {
    for (;;) {
        Waiting next;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopped || !state->waiting.empty(); });
            if (state->stopped) return;
            next = std::move(state->waiting.front());
            state->waiting.pop_front();
        }
        // Held only while this event is read and told; the phone may end on
        // this thread when a subscriber lets go of the last handle.
        std::shared_ptr<Shared> shared = weak.lock();
        if (!shared) return;
        const Device device(shared);
        tell_resolved(*shared, device.resolve(next.event, std::move(next.kept)));
    }
}

} // namespace qx::device
