// The core's one process-wide log sink: a callback and a maximum level chosen by
// the host. Levels: 2 warning, 3 information, 4 trace.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qx::logging {

using Level = uint8_t;
inline constexpr Level WARN = 2;
inline constexpr Level INFO = 3;
inline constexpr Level TRACE = 4;

using Callback = std::function<void(Level, std::string_view)>;

struct Sink {
    Level max_level;
    Callback callback;
};

// Installs a sink, replacing any earlier one, or removes it (nullopt). Waits for
// callbacks in progress to return.
void set_sink(std::optional<Sink> sink);

bool enabled(Level level);

// Hands a single line (no trailing newline) to the sink when its level is enabled.
void emit(Level level, std::string_view message);

inline void warn(std::string_view m) { emit(WARN, m); }
inline void info(std::string_view m) { emit(INFO, m); }
inline void trace(std::string_view m) { emit(TRACE, m); }

} // namespace qx::logging
