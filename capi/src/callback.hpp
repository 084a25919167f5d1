// The caller's callback and context, held by the core for as long as a
// registration lasts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "call.hpp"
#include "qx.h"

namespace qx::capi {

// A JSON callback. Shared by copies of the closures the core keeps; the
// context is passed back unchanged and never touched.
struct JsonCallback {
    qx_json_callback fn;
    void* context;

    // Writes the value and calls the callback with its text. Nothing thrown
    // here leaves: the event is dropped instead.
    void deliver(const nlohmann::ordered_json& value) const noexcept {
        try {
            std::string text = compact(value);
            fn(context, text.c_str());
        } catch (...) {
        }
    }
};

}  // namespace qx::capi
