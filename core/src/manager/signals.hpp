// The unbounded signal channel between the backend's watch and the devices
// thread: the watch posts, the thread waits. It closes when every copy of the
// posting function is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace qx::manager {

class SignalChannel {
  public:
    enum class Wait { Signal, Timeout, Closed };

    // A function that posts one signal; the channel closes once every copy of
    // it has been destroyed.
    static std::function<void()> make_sender(const std::shared_ptr<SignalChannel>& channel);

    // Waits at most `timeout` for a signal and takes it. A signal that is
    // pending wins over a closed channel.
    Wait wait_for(std::chrono::milliseconds timeout);

    // Takes every pending signal without waiting.
    void drain();

    void post();
    void close();

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    size_t pending_ = 0;
    bool closed_ = false;
};

} // namespace qx::manager
