// Runs a piece of work on a thread with a small stack: work whose stack use
// grows with the depth of what it walks crashes there, where the large stack
// of the main thread would hide it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace qx::testing {

inline constexpr size_t SMALL_STACK = 512 * 1024;

// Answers whether the thread could be started; `work` has run when it returns.
inline bool run_on_small_stack(std::function<void()> work, size_t stack_bytes = SMALL_STACK) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, stack_bytes);
    auto task = std::make_unique<std::function<void()>>(std::move(work));
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            (*static_cast<std::function<void()>*>(p))();
            return nullptr;
        },
        task.get());
    pthread_attr_destroy(&attr);
    if (started != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

} // namespace qx::testing
