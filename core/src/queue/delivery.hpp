// How job snapshots reach the queue's callback: in the order they were taken,
// one call at a time, and never with a lock held, so that a callback may call
// anything, the queue and its phone included, even while a job is in the
// middle of a transfer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "error/error.hpp"
#include "queue/snapshot.hpp"

namespace qx::queue {

// Receives every snapshot, borrowed for the call; called with no lock held,
// so it may call back into the queue and use the phone.
using Callback = std::function<void(const JobSnapshot&)>;

// A snapshot's place in the order of delivery; 0 stands for none.
using Ticket = uint64_t;

// Who hands a posted snapshot to the callback.
enum class Handover : uint8_t {
    // The delivery thread; a newer progress snapshot of the same job replaces
    // one still waiting.
    Progress,
    // The delivery thread; never dropped.
    Change,
    // The thread that posted it, through deliver_through, before its call
    // returns; never dropped.
    Caller,
};

class Delivery {
  public:
    // A null callback (or an empty one) asks for no snapshots: nothing is
    // posted and no thread is needed.
    explicit Delivery(std::shared_ptr<const Callback> callback);

    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // Starts the "vantorell-snapshots" thread that hands over what the
    // worker posts; it holds the delivery and ends once the delivery is
    // closed and nothing waits. Fails only when the system cannot start a
    // thread.
    static Status start(const std::shared_ptr<Delivery>& self);

    // Queues a copy of the snapshot behind every one posted before it and
    // answers its ticket (0 when no snapshots are wanted). The queue posts
    // while holding its own lock, so that the order of posting is the order
    // in which the snapshots were taken; never calls the callback.
    Ticket post(const JobSnapshot& snapshot, Handover handover);

    // Hands over, on the calling thread, every snapshot still waiting up to
    // and including the ticket, after waiting for a callback under way on
    // another thread to return; when it returns the ticket's snapshot has
    // been delivered. Called with no lock held; from inside a callback it
    // delivers at once.
    void deliver_through(Ticket ticket);

    // Nothing more will be posted: the thread ends once every snapshot still
    // waiting has been delivered. Never waits for the thread.
    void close();

  private:
    struct Pending {
        Ticket ticket;
        Handover handover;
        JobSnapshot snapshot;
    };

    // The body of the delivery thread.
    void run();
    // Takes the first waiting snapshot and hands it to the callback with the
    // mutex released. Called with the mutex held by `lock`.
    void deliver_front(std::unique_lock<std::mutex>& lock);
    // Whether the snapshot with this ticket has reached the callback and
    // returned. Called with the mutex held.
    bool delivered(Ticket ticket) const;

    const std::shared_ptr<const Callback> callback_;
    std::mutex mutex_;
    // Signalled when a snapshot is posted, when a callback returns and when
    // the delivery closes.
    std::condition_variable changed_;
    std::deque<Pending> pending_; // in ticket order
    Ticket last_ticket_ = 0;
    // The thread whose callback is under way, and the ticket of the
    // snapshot it took first; calls made from inside that callback deliver
    // on the same thread and leave both as they are.
    std::optional<std::thread::id> owner_;
    Ticket owner_ticket_ = 0;
    bool closed_ = false;
};

} // namespace qx::queue
