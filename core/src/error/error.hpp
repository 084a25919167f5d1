// The core's one error type. Every fallible operation returns
// qx::Result<T> = std::expected<T, qx::error::Error>; nothing in the core unwinds.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qx::error {

// The process that holds a phone, named for the user.
struct Owner {
    std::optional<uint32_t> pid;
    std::string process;
    std::string display_name;
    std::string fix;
    std::optional<std::string> command;
    std::vector<std::string> apps;

    bool operator==(const Owner&) const = default;
};

class Error {
  public:
    enum class Variant : uint8_t {
        NotFound,
        Busy,
        Locked,
        ChargingOnly,
        Disconnected,
        Timeout,
        Cancelled,
        Protocol,
        Device,
        StorageFull,
        Io,
        Usb,
        Unsupported,
        InvalidArgument,
        AlreadyExists,
        Destination,
    };

    static Error not_found(std::string what) { return Error(Variant::NotFound, std::move(what)); }
    static Error busy(std::string message, std::optional<Owner> owner = std::nullopt);
    static Error locked() { return Error(Variant::Locked); }
    static Error charging_only() { return Error(Variant::ChargingOnly); }
    static Error disconnected() { return Error(Variant::Disconnected); }
    static Error timeout() { return Error(Variant::Timeout); }
    static Error cancelled() { return Error(Variant::Cancelled); }
    static Error protocol(std::string text) { return Error(Variant::Protocol, std::move(text)); }
    static Error device(uint16_t code, uint16_t operation, std::string message);
    static Error storage_full() { return Error(Variant::StorageFull); }
    static Error io(std::string text) { return Error(Variant::Io, std::move(text)); }
    static Error usb(std::string text) { return Error(Variant::Usb, std::move(text)); }
    static Error unsupported(std::string what) { return Error(Variant::Unsupported, std::move(what)); }
    static Error invalid_argument(std::string text) { return Error(Variant::InvalidArgument, std::move(text)); }
    static Error already_exists(std::string name) { return Error(Variant::AlreadyExists, std::move(name)); }
    // `reason` is a fixed text: "disk_full", "destination_missing" or "drive_error".
    static Error destination(std::string message, const char* reason);

    // Conversions from an operating-system error of a local file operation,
    // said in words (os_error_words; a full disk is Destination "disk_full",
    // a missing file NotFound "The file or folder").
    static Error from_errno(int err);
    static Error from(const std::error_code& ec);

    Variant variant() const { return variant_; }
    bool is(Variant v) const { return variant_ == v; }

    int32_t code() const;
    const char* kind() const;
    std::string message() const;
    nlohmann::json to_json() const;

    // The payload text (NotFound, Protocol, Io, Usb, Unsupported, InvalidArgument,
    // AlreadyExists; the message of Busy, Device and Destination).
    const std::string& text() const { return text_; }
    const Owner* owner() const { return owner_.get(); }
    uint16_t mtp_code() const { return mtp_code_; }
    uint16_t mtp_operation() const { return mtp_operation_; }
    const char* reason() const { return reason_; }
    // The operating-system error number an error of a local file operation
    // came from (from_errno, from); 0 for every other error.
    int os_errno() const { return os_errno_; }

    Error(const Error& other);
    Error& operator=(const Error& other);
    Error(Error&&) noexcept = default;
    Error& operator=(Error&&) noexcept = default;

  private:
    explicit Error(Variant v, std::string text = {}) : variant_(v), text_(std::move(text)) {}

    Variant variant_;
    std::string text_;
    std::unique_ptr<Owner> owner_;
    uint16_t mtp_code_ = 0;
    uint16_t mtp_operation_ = 0;
    const char* reason_ = nullptr;
    int os_errno_ = 0;
};

// The text of an operating-system error for a developer's eyes (fixtures,
// logs): strerror's description, then " (os error N)".
std::string os_error_text(int err);

// The same error in words for the people who copy files: a sentence of our own
// where the system's description would mislead ("File name too long" for a
// path that is), else the system's description alone, without its number.
std::string os_error_words(int err);

} // namespace qx::error

namespace qx {
template <typename T> using Result = std::expected<T, error::Error>;
using Status = std::expected<void, error::Error>;
using Unexpected = std::unexpected<error::Error>;

inline Unexpected fail(error::Error e) { return Unexpected(std::move(e)); }
} // namespace qx

// Propagates the error of an expression returning a Result, else yields its value.
#define QX_TRY(expr)                                                                                                   \
    ({                                                                                                                 \
        auto&& qx_try_result_ = (expr);                                                                                \
        if (!qx_try_result_) return ::qx::fail(std::move(qx_try_result_).error());                                     \
        std::move(qx_try_result_).value();                                                                             \
    })

// Propagates the error of an expression returning a Status.
#define QX_CHECK(expr)                                                                                                 \
    do {                                                                                                               \
        auto&& qx_check_result_ = (expr);                                                                              \
        if (!qx_check_result_) return ::qx::fail(std::move(qx_check_result_).error());                                 \
    } while (0)
