/*
 * Keeps one process-wide sink behind a reader-writer lock: emit and enabled share it, set_sink
 * takes it alone.
 */
#include "logging/logging.hpp"

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace qx::logging {
namespace {

struct Installed {
    Level max_level;
    std::shared_ptr<const Callback> callback;
};

std::shared_mutex& lock() {
    static std::shared_mutex m;
    return m;
}

std::optional<Installed>& sink() {
    static std::optional<Installed> s;
    return s;
}

} // namespace

void set_sink(std::optional<Sink> s) {
    std::optional<Installed> next;
    // A sink with an empty callback counts as no sink, so emit can call without testing it.
    if (s && s->callback) next = Installed{s->max_level, std::make_shared<const Callback>(std::move(s->callback))};
    std::optional<Installed> old;
    {
        std::unique_lock guard(lock());
        old = std::move(sink());
        sink() = std::move(next);
    }
    // `old` is released here, outside the lock.
}

bool enabled(Level level) {
    std::shared_lock guard(lock());
    return sink() && level != 0 && sink()->max_level >= level;
}

// The callback runs under the shared lock, so several threads may be in it at once, and it must
// not call set_sink, which would wait for it.
void emit(Level level, std::string_view message) {
    std::shared_lock guard(lock());
    const auto& s = sink();
    if (!s || level == 0 || s->max_level < level) return;
    (*s->callback)(level, message);
}

} // namespace qx::logging
