/*
 * Starts detached threads whose shortened name is set inside the new thread before the body runs,
 * while the uncut name is kept for the log line when the body throws.
 */
#include "thread/named_thread.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>

#include "logging/logging.hpp"

namespace qx::thread {

std::string system_name(std::string_view name) {
    if (name.size() <= max_name_bytes) return std::string(name);
    // name[cut] is the first byte dropped: when a two-byte character fills bytes 14 and 15, cut
    // steps from 15 to 14 and the character goes whole.
    size_t cut = max_name_bytes;
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

void set_current_name(std::string_view name) {
    std::string n = system_name(name);
    pthread_setname_np(pthread_self(), n.c_str());
}

std::string current_name() {
    char buf[64] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

Status spawn_detached(std::string name, std::function<void()> body) {
    try {
        std::thread t([name = std::move(name), body = std::move(body)]() mutable {
            set_current_name(name);
            try {
                body();
            } catch (const std::exception& e) {
                logging::warn(name + ": " + e.what());
            } catch (...) {
                logging::warn(name + ": stopped by an unknown exception");
            }
        });
        t.detach();
        return {};
    } catch (const std::system_error& e) {
        // What the body throws is caught on its own thread, so only a failed start becomes this
        // error.
        return fail(error::Error::io(std::string("Can't start a thread: ") + e.what()));
    }
}

} // namespace qx::thread
