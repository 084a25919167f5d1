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
            deliver_text(compact(value));
        } catch (...) {
        }
    }

    // Calls the callback with a text already written.
    void deliver_text(const std::string& text) const noexcept {
        std::string clean;
        try {
            if (text.find('\0') == std::string::npos) {
                fn(context, text.c_str());
                return;
            }
            for (char c : text)
                if (c != '\0') clean += c;
        } catch (...) {
            return;
        }
        fn(context, clean.c_str());
    }
};

} // namespace qx::capi
