// The functions that belong to no handle.
#include <cstdlib>
#include <string>

#include "call.hpp"
#include "log_sink.hpp"
#include "logging/logging.hpp"
#include "qx.h"
#include "usb/classify.hpp"

using namespace qx::capi;

namespace {

constexpr char VERSION[] = "1.1.0";

} // namespace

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
        qx::logging::set_sink(log_sink(callback, context, max_level));
    });
}

} // extern "C"
