/*
 * Turns the core's strings, bytes and errors into the plain C buffers and slots that a caller
 * receives, and checks the C strings that come in. Results and errors pass through give_text,
 * which copies them to the heap; a failed allocation there throws, and call turns that into -2.
 * The internal-fault path allocates on its own, since it must work without throwing.
 */
#include "call.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "text.hpp"
#include "json/writer.hpp"

namespace qx::capi {
namespace {

template <typename Json> std::string write(const Json& value) {
    try {
        return json::dump(value);
    } catch (const nlohmann::json::exception&) {
        return "null";
    }
}

} // namespace

std::string compact(const nlohmann::ordered_json& value) { return write(value); }
std::string compact(const nlohmann::json& value) { return write(value); }

char* give_text(std::string_view text) {
    // The full size is an upper bound, as NUL bytes are skipped below: "a\0b" has size 3, reserves
    // 4 bytes and fills 3.
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) throw std::bad_alloc();
    size_t n = 0;
    for (char c : text)
        if (c != '\0') out[n++] = c;
    out[n] = '\0';
    return out;
}

void put_text(char** slot, std::string_view text) {
    if (slot) *slot = give_text(text);
}

void put_bytes(uint8_t** bytes_slot, size_t* len_slot, const std::vector<uint8_t>& bytes) {
    // Allocation comes before either slot is written, so a throw leaves both untouched. Empty
    // input leaves the buffer null with length 0.
    uint8_t* buffer = nullptr;
    if (bytes_slot && !bytes.empty()) {
        buffer = static_cast<uint8_t*>(std::malloc(bytes.size()));
        if (!buffer) throw std::bad_alloc();
        std::memcpy(buffer, bytes.data(), bytes.size());
    }
    if (len_slot) *len_slot = bytes.size();
    if (bytes_slot) *bytes_slot = buffer;
}

Result<std::string_view> text_arg(const char* text, const char* label) {
    if (!text) return fail(error::Error::invalid_argument(std::string(label) + " is missing"));
    std::string_view view(text);
    if (!is_utf8(view)) return fail(error::Error::invalid_argument(std::string(label) + " isn't UTF-8"));
    // The view borrows the caller's memory, so it must not outlive the call.
    return view;
}

error::Error json_arg_error(std::string_view prefix, const json::ReadError& e) {
    return error::Error::invalid_argument(std::string(prefix) + e.message());
}

void put_error(char** err, const error::Error& e) {
    if (err) *err = give_text(compact(e.to_json()));
}

void put_internal_error(char** err) noexcept {
    if (!err) return;
    if (*err) {
        std::free(*err);
        *err = nullptr;
    }
    auto* out = static_cast<char*>(std::malloc(INTERNAL_ERROR.size() + 1));
    if (!out) return;
    std::memcpy(out, INTERNAL_ERROR.data(), INTERNAL_ERROR.size());
    out[INTERNAL_ERROR.size()] = '\0';
    *err = out;
}

} // namespace qx::capi
