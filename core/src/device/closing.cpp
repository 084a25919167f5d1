/*
 * Runs one set of closing steps at a time on a worker thread, with busy_ under mutex_ marking a
 * set as pending or running. hand() stores the steps and raises it, work() runs them unlocked and
 * lowers it, and wait() blocks until then. Without a worker, the steps run inside hand().
 */
#include "device/closing.hpp"

#include <exception>
#include <string>
#include <system_error>

#include "logging/logging.hpp"
#include "thread/named_thread.hpp"

namespace qx::device {

namespace {

void run_caught(const std::function<void()>& steps) {
    try {
        steps();
    } catch (const std::exception& e) {
        logging::warn(std::string("closing a copied file: ") + e.what());
    } catch (...) {
        logging::warn("closing a copied file: an unknown failure");
    }
}

} // namespace

Closing::Closing() {
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error& e) {
        logging::warn(std::string("no thread to close copied files on; they close in turn: ") + e.what());
    }
}

Closing::~Closing() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Closing::hand(std::function<void()> steps) {
    if (!thread_.joinable()) {
        run_caught(steps);
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    next_ = std::move(steps);
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
}

void Closing::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
}

void Closing::work() {
    thread::set_current_name("vantorell-close");
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || busy_; });
        // Ending alone doesn't stop the loop: steps already handed over keep busy_ set, so they
        // run before the destructor's join returns.
        if (!busy_) return;
        std::function<void()> steps = std::move(next_);
        next_ = nullptr;
        lock.unlock();
        run_caught(steps);
        // What the steps captured is let go before busy_ falls, so a caller back from wait()
        // doesn't find it still held here.
        steps = nullptr;
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace qx::device
