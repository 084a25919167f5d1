// Detached threads with a name the system shows (ps, top, debuggers).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace qx::thread {

// Linux keeps at most 15 bytes of a thread's name.
inline constexpr size_t max_name_bytes = 15;

// The name as the system keeps it: cut to 15 bytes, never inside a UTF-8 character.
std::string system_name(std::string_view name);

// Starts a detached thread named `name` that runs `body`. Whatever `body`
// throws is caught and logged; the thread never takes the process down.
// Fails with Io when the system cannot start a thread.
Status spawn_detached(std::string name, std::function<void()> body);

// Names the calling thread.
void set_current_name(std::string_view name);

// The calling thread's name as the system keeps it.
std::string current_name();

} // namespace qx::thread
