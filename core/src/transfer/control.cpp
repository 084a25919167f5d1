/*
 * Lets a job pause and stop at points it chooses, by polling two shared flags, with cancel also
 * ending a pause.
 */
#include "transfer/control.hpp"

#include <thread>

namespace qx::transfer {

Control::Control()
    : cancel(std::make_shared<std::atomic<bool>>(false)), pause(std::make_shared<std::atomic<bool>>(false)) {}

Status Control::check_cancelled() const {
    if (is_cancelled()) return fail(error::Error::cancelled());
    return {};
}

Status Control::wait_if_paused() const {
    return wait_if_paused([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
}

Status Control::wait_if_paused(const Sleep& sleep) const {
    while (is_paused()) {
        if (is_cancelled()) return fail(error::Error::cancelled());
        sleep(poll_interval);
    }
    // Catches a cancel set during the last sleep, or when there was no pause.
    return check_cancelled();
}

} // namespace qx::transfer
