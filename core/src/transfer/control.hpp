// The control of one job: its cancel and pause flags, shared between the job
// queue and the engine running the job; either side may outlive the other.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "error/error.hpp"

namespace qx::transfer {

class Control {
  public:
    // How long a paused engine waits before it looks at the flags again.
    static constexpr std::chrono::milliseconds poll_interval{50};
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // Both flags clear. Copies share the flags.
    Control();
    static Control create() { return Control(); }

    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> pause;

    bool is_cancelled() const { return cancel->load(); }
    bool is_paused() const { return pause->load(); }

    // Cancelled ("Stopped") once the cancel flag is set, else success.
    Status check_cancelled() const;

    // The pause point of an engine: while the pause flag is set, looks at the
    // flags every 50 ms; answers Cancelled as soon as the cancel flag is set,
    // success once the pause flag is clear.
    Status wait_if_paused() const;
    // The same with the wait between two looks supplied by the caller.
    Status wait_if_paused(const Sleep& sleep) const;
};

} // namespace qx::transfer
