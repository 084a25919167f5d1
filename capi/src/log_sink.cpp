/*
 * Adapts a C log callback to the core's sink. The sink keeps the raw context pointer, which must
 * stay valid for as long as the callback uses it.
 */
#include "log_sink.hpp"

#include <string>
#include <string_view>

namespace qx::capi {

logging::Level clamp_level(int32_t level) {
    if (level < 2) return 1;
    if (level > 4) return 4;
    return static_cast<logging::Level>(level);
}

logging::Sink log_sink(qx_log_callback callback, void* context, int32_t max_level) {
    auto deliver = [callback, context](logging::Level level, std::string_view message) {
        // A C string ends at its first NUL, so the callback would see such a line cut short.
        if (message.find('\0') != std::string_view::npos) return;
        try {
            const std::string text(message);
            callback(context, level, text.c_str());
        } catch (...) {
            // A line that cannot be copied is lost, nothing more.
        }
    };
    return logging::Sink{clamp_level(max_level), deliver};
}

} // namespace qx::capi
