/*
 * Job snapshots wait in one list in ticket order and go to the callback one at a time, on
 * whichever thread is due. Each hand-over runs through deliver_front, which records the calling
 * thread as owner while the mutex is released. Other threads wait on changed_ until that owner is
 * cleared, while the owner itself may come back in from its callback and deliver further.
 */
#include "queue/delivery.hpp"

#include <exception>
#include <string>
#include <utility>

#include "logging/logging.hpp"
#include "thread/named_thread.hpp"

namespace qx::queue {

Delivery::Delivery(std::shared_ptr<const Callback> callback) : callback_(std::move(callback)) {}

Status Delivery::start(const std::shared_ptr<Delivery>& self) {
    if (!self->callback_ || !*self->callback_) return {};
    // The thread's reference is moved into the body, which lets go of it
    // before the thread ends.
    return thread::spawn_detached("vantorell-snapshots", [state = self]() mutable {
        std::shared_ptr<Delivery> delivery = std::move(state);
        delivery->run();
    });
}

Ticket Delivery::post(const JobSnapshot& snapshot, Handover handover) {
    if (!callback_ || !*callback_) return 0;
    std::lock_guard lock(mutex_);
    // Only waiting progress of the same job gives way, and the newer one joins at the back, so
    // tickets stay ascending. With job 7's progress at ticket 4 and job 8's change at 5, new
    // progress of job 7 leaves 5 and 6.
    if (handover == Handover::Progress)
        std::erase_if(pending_, [&](const Pending& p) {
            return p.handover == Handover::Progress && p.snapshot.id == snapshot.id;
        });
    pending_.push_back(Pending{++last_ticket_, handover, snapshot});
    changed_.notify_all();
    return last_ticket_;
}

bool Delivery::delivered(Ticket ticket) const {
    if (!pending_.empty() && pending_.front().ticket <= ticket) return false;
    // Snapshots are taken in ticket order: one taken before the snapshot
    // under way has returned from its callback.
    return !owner_ || *owner_ == std::this_thread::get_id() || owner_ticket_ > ticket;
}

void Delivery::deliver_through(Ticket ticket) {
    if (ticket == 0) return;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (owner_ && *owner_ != self) {
            if (delivered(ticket)) return;
            changed_.wait(lock);
            continue;
        }
        if (pending_.empty() || pending_.front().ticket > ticket) return;
        deliver_front(lock);
    }
}

void Delivery::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void Delivery::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] {
            // A Caller snapshot at the front holds this thread back, even with others behind it,
            // until a calling thread has delivered it; skipping ahead would break the order.
            const bool ready = !owner_ && !pending_.empty() && pending_.front().handover != Handover::Caller;
            return ready || (closed_ && pending_.empty());
        });
        if (pending_.empty()) return; // closed, and nothing waits
        deliver_front(lock);
    }
}

void Delivery::deliver_front(std::unique_lock<std::mutex>& lock) {
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    // A nested call from inside a callback finds the owner set and must not clear it on return, or
    // another thread could start a second callback while the outer one still runs.
    const bool outer = !owner_;
    if (outer) {
        owner_ = std::this_thread::get_id();
        owner_ticket_ = next.ticket;
    }
    lock.unlock();
    try {
        (*callback_)(next.snapshot);
    } catch (const std::exception& e) {
        logging::warn(std::string("A job snapshot callback failed: ") + e.what());
    } catch (...) {
        logging::warn("A job snapshot callback failed");
    }
    lock.lock();
    if (outer) {
        owner_.reset();
        changed_.notify_all();
    }
}

} // namespace qx::queue
