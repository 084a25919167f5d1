// The one calling pattern of every qx_ function: the error slot, argument
// checks, results handed to the caller, and faults caught at the boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"
#include "json/value.hpp"

namespace qx::capi {

// The error text of a fault caught inside the core: a constant, never built.
inline constexpr std::string_view INTERNAL_ERROR =
    R"({"code":-2,"kind":"internal","message":"Something went wrong inside Vantorell"})";

// Compact JSON text of a value (bytes that are not UTF-8 become U+FFFD); the
// text null should writing fail all the same.
std::string compact(const nlohmann::ordered_json& value);
std::string compact(const nlohmann::json& value);

// Hands a text to the caller: a heap copy without NUL bytes, NUL-terminated,
// released by qx_string_free. Throws std::bad_alloc when memory runs out.
char* give_text(std::string_view text);

// Writes a text result into an out slot; a NULL slot drops the text.
void put_text(char** slot, std::string_view text);

// Writes a JSON result into an out slot.
inline void put_json(char** slot, const nlohmann::ordered_json& value) {
    if (slot) put_text(slot, compact(value));
}

// Writes a byte result: the length when its slot is set, the buffer (NULL for
// no bytes) when its slot is set.
void put_bytes(uint8_t** bytes_slot, size_t* len_slot, const std::vector<uint8_t>& bytes);

// A string argument: NULL fails with "<label> is missing", bytes that are not
// UTF-8 with "<label> isn't UTF-8".
Result<std::string_view> text_arg(const char* text, const char* label);

// The error of a JSON argument that does not read: the prefix, the reader's
// description, and the position.
error::Error json_arg_error(std::string_view prefix, const json::ReadError& e);

// Writes the error JSON of a failed call into the error slot.
void put_error(char** err, const error::Error& e);

// Writes the internal-fault text into the error slot, releasing whatever the
// slot held. Never throws.
void put_internal_error(char** err) noexcept;

// Steps 2 to 7 of a call: clears the error slot, runs the body (argument
// checks, the core operation, writing the out slots) and turns its outcome
// into the status. Anything thrown becomes -2 with the fixed text.
template <typename Body> int32_t call(char** err, Body&& body) noexcept {
    if (err) *err = nullptr;
    try {
        Status done = body();
        if (done) return 0;
        put_error(err, done.error());
        return done.error().code();
    } catch (...) {
        put_internal_error(err);
        return -2;
    }
}

// For the functions without a status: a fault is swallowed.
template <typename Body> void quietly(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

} // namespace qx::capi
