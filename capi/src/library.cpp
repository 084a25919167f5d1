// The functions that belong to no handle.
#include <cstdlib>
#include <string>
#include <vector>

#include "call.hpp"
#include "device/look_alike.hpp"
#include "log_sink.hpp"
#include "logging/logging.hpp"
#include "qx.h"
#include "transfer/names.hpp"
#include "usb/classify.hpp"
#include "json/reader.hpp"

using namespace qx::capi;

namespace {

constexpr char VERSION[] = "1.1.0";

} // namespace

extern "C" {

int32_t qx_abi_version(void) { return 1; }

const char* qx_version(void) { return VERSION; }

// Strings given to this function must come from the malloc family, since they go back through
// free; NULL does nothing.
void qx_string_free(char* s) { std::free(s); }

void qx_bytes_free(uint8_t* ptr, size_t len) {
    if (ptr && len != 0) std::free(ptr);
}

bool qx_is_phone_vendor(uint16_t vendor_id) {
    // No exception may cross into a C caller, so a failing lookup answers false, the same as an
    // unknown vendor.
    try {
        return qx::usb::classify::vendor_name(vendor_id).has_value();
    } catch (...) {
        return false;
    }
}

bool qx_key_tells_phones_apart(const char* key) {
    try {
        // The NULL test comes first, so a missing key answers false without being looked up.
        return key && qx::device::key_tells_phones_apart(key);
    } catch (...) {
        return false;
    }
}

int32_t qx_local_names(const char* names, char** out, char** err) {
    return call(err, [&]() -> qx::Status {
        auto text = QX_TRY(text_arg(names, "The names"));
        auto parsed = qx::json::parse_with(text, &qx::json::read<std::vector<std::string>>);
        if (!parsed) return qx::fail(json_arg_error("names: ", parsed.error()));
        nlohmann::ordered_json local = nlohmann::ordered_json::array();
        // One result is pushed for each name, in input order and without merging duplicates, so
        // result i belongs to name i.
        for (const std::string& name : *parsed) local.push_back(qx::transfer::local_name(name));
        put_json(out, local);
        return {};
    });
}

void qx_set_log_callback(qx_log_callback callback, void* context, int32_t max_level) {
    quietly([&] {
        // A NULL callback removes the current sink; context and max_level are then ignored.
        if (!callback) {
            qx::logging::set_sink(std::nullopt);
            return;
        }
        qx::logging::set_sink(log_sink(callback, context, max_level));
    });
}

} // extern "C"
