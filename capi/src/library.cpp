// The functions that belong to no handle.
#include <cstdlib>
#include <string>

#include "call.hpp"
#include "logging/logging.hpp"
#include "qx.h"
#include "usb/classify.hpp"

using namespace qx::capi;

namespace {

constexpr char VERSION[] = "1.1.0";

qx::logging::Level clamp_level(int32_t level) {
    if (level < 2) return 1;
    if (level > 4) return 4;
    return static_cast<qx::logging::Level>(level);
}

}  // namespace

extern "C" {

int32_t qx_abi_version(void) { return 1; }

const char* qx_version(void) { return VERSION; }

void qx_string_free(char* s) { std::free(s); }

void qx_bytes_free(uint8_t* ptr, size_t len) {
    if (ptr && len != 0) std::free(ptr);
}

bool qx_is_phone_vendor(uint16_t vendor_id) {
    try {
        return qx::usb::classify::vendor_name(vendor_id).has_value();
    } catch (...) {
        return false;
    }
}

void qx_set_log_callback(qx_log_callback callback, void* context, int32_t max_level) {
    quietly([&] {
        if (!callback) {
            qx::logging::set_sink(std::nullopt);
            return;
        }
        auto deliver = [callback, context](qx::logging::Level level, std::string_view message) {
            if (message.find('\0') != std::string_view::npos) return;
            try {
                std::string text(message);
                callback(context, level, text.c_str());
            } catch (...) {
            }
        };
        qx::logging::set_sink(qx::logging::Sink{clamp_level(max_level), deliver});
    });
}

}  // extern "C"
