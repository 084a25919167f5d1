/*
 * Counts posted signals under a mutex and wakes the waiting thread through a condition variable.
 * Copies of the function from make_sender share one Sender, whose destructor closes the channel
 * once the last copy is gone.
 */
#include "manager/signals.hpp"

namespace qx::manager {
namespace {

// Closes its channel when the last posting function lets go of it.
struct Sender {
    explicit Sender(std::shared_ptr<SignalChannel> c) : channel(std::move(c)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { channel->close(); }
    std::shared_ptr<SignalChannel> channel;
};

} // namespace

std::function<void()> SignalChannel::make_sender(const std::shared_ptr<SignalChannel>& channel) {
    auto sender = std::make_shared<Sender>(channel);
    return [sender] { sender->channel->post(); };
}

void SignalChannel::post() {
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    cv_.notify_all();
}

void SignalChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

SignalChannel::Wait SignalChannel::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return pending_ > 0 || closed_; });
    // Pending is tested before closed, so signals posted before the close still arrive: with two
    // pending on a closed channel, two calls answer Signal and the third Closed.
    if (pending_ > 0) {
        --pending_;
        return Wait::Signal;
    }
    return closed_ ? Wait::Closed : Wait::Timeout;
}

void SignalChannel::drain() {
    std::lock_guard lock(mutex_);
    pending_ = 0;
}

} // namespace qx::manager
