/*
 * Builds, copies and words the errors that failed operations hand back. An error stores a variant
 * and a raw text; code(), kind() and message() derive the number, the short name and the sentence
 * from the variant each time they are asked, and to_json() joins these three with the details that
 * Busy, Device and Destination carry. Failures of local file operations enter through
 * from_errno(), directly or by way of from(), which chooses the variant by the system's number and
 * keeps that number beside it.
 */
#include "error/error.hpp"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace qx::error {

Error Error::busy(std::string message, std::optional<Owner> owner) {
    Error e(Variant::Busy, std::move(message));
    // Without an owner the pointer stays null, and to_json() then leaves out the "owner" object.
    if (owner) e.owner_ = std::make_unique<Owner>(std::move(*owner));
    return e;
}

Error Error::device(uint16_t code, uint16_t operation, std::string message) {
    Error e(Variant::Device, std::move(message));
    e.mtp_code_ = code;
    e.mtp_operation_ = operation;
    return e;
}

Error Error::destination(std::string message, const char* reason) {
    Error e(Variant::Destination, std::move(message));
    // Only the pointer is kept, so the text must outlive the error and its copies, as a string
    // literal does.
    e.reason_ = reason;
    return e;
}

// Written out because a unique_ptr can't be copied: each copy gets an Owner of its own. A member
// added to the class must be added to this list too, or copies silently fall back to its default.
Error::Error(const Error& other)
    : variant_(other.variant_), text_(other.text_),
      owner_(other.owner_ ? std::make_unique<Owner>(*other.owner_) : nullptr), mtp_code_(other.mtp_code_),
      mtp_operation_(other.mtp_operation_), reason_(other.reason_), os_errno_(other.os_errno_) {}

Error& Error::operator=(const Error& other) {
    if (this != &other) {
        // The copy is finished before anything here changes, so running out of memory leaves this
        // error as it was; the move that follows can't throw.
        Error copy(other);
        *this = std::move(copy);
    }
    return *this;
}

namespace {

// The system's description of an error.
std::string description(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    return strerror_r(err, buf, sizeof buf);
}

} // namespace

std::string os_error_text(int err) { return description(err) + " (os error " + std::to_string(err) + ")"; }

std::string os_error_words(int err) {
    // A local name is never longer than a name may be: what is too long is
    // the whole path, past the computer's limit of 4,096 bytes.
    if (err == ENAMETOOLONG) return "The path is too long for this computer";
    // What a drive mounted through FUSE (or over the network) answers once
    // it was unplugged or its program ended: the system says "Transport
    // endpoint is not connected".
    if (err == ENOTCONN) return "The drive went away";
    return description(err);
}

Error Error::from_errno(int err) {
    // Said in the user's words: whoever shows it may not name the disk.
    Error e = err == ENOSPC   ? destination("The disk is full", "disk_full")
              : err == EDQUOT ? destination("The disk quota is used up", "disk_full")
              : err == ENOENT ? not_found("The file or folder")
                              : io(os_error_words(err));
    // Set last, whichever variant was chosen: ENOENT reads "The file or folder wasn't found", yet
    // os_errno() still tells the exact cause.
    e.os_errno_ = err;
    return e;
}

Error Error::from(const std::error_code& ec) {
    // Values of these two categories are read as errno numbers. Another category numbers its
    // errors its own way, so only its message is used and os_errno() stays 0. Pass a code that
    // holds an error: 0 would come out as an Io error as well.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return from_errno(ec.value());
    return io(ec.message());
}

int32_t Error::code() const {
    switch (variant_) {
    case Variant::NotFound: return 1;
    case Variant::Busy: return 2;
    case Variant::Locked: return 3;
    case Variant::ChargingOnly: return 4;
    case Variant::Disconnected: return 5;
    case Variant::Timeout: return 6;
    case Variant::Cancelled: return 7;
    case Variant::Protocol: return 8;
    case Variant::Device: return 9;
    case Variant::StorageFull: return 10;
    case Variant::Io: return 11;
    case Variant::Usb: return 12;
    case Variant::Unsupported: return 13;
    case Variant::InvalidArgument: return 14;
    case Variant::AlreadyExists: return 15;
    // Shares 11 with Io, as kind() shares "io"; in the JSON the "reason" key tells the two apart.
    case Variant::Destination: return 11;
    }
    // The switch has no default, so a compiler can warn when a new variant is left out; this line
    // answers for a value outside the enum.
    return 11;
}

const char* Error::kind() const {
    switch (variant_) {
    case Variant::NotFound: return "not_found";
    case Variant::Busy: return "busy";
    case Variant::Locked: return "locked";
    case Variant::ChargingOnly: return "charging_only";
    case Variant::Disconnected: return "disconnected";
    case Variant::Timeout: return "timeout";
    case Variant::Cancelled: return "cancelled";
    case Variant::Protocol: return "protocol";
    case Variant::Device: return "device";
    case Variant::StorageFull: return "storage_full";
    case Variant::Io: return "io";
    case Variant::Usb: return "usb";
    case Variant::Unsupported: return "unsupported";
    case Variant::InvalidArgument: return "invalid_argument";
    case Variant::AlreadyExists: return "already_exists";
    case Variant::Destination: return "io";
    }
    return "io";
}

// The text plays a different part by variant: a name to build on ("a.txt" becomes "a.txt already
// exists"), a detail after a prefix, or the whole sentence. Variants with a fixed sentence ignore
// it.
std::string Error::message() const {
    switch (variant_) {
    case Variant::NotFound: return text_ + " wasn't found";
    case Variant::Locked: return "Unlock the phone to see its files";
    case Variant::ChargingOnly:
        return "The phone is only charging. On the phone, tap the USB notification and choose File transfer";
    case Variant::Disconnected: return "The phone was disconnected";
    case Variant::Timeout: return "The phone didn't answer in time";
    case Variant::Cancelled: return "Stopped";
    case Variant::Protocol: return "The phone sent an unexpected answer: " + text_;
    case Variant::StorageFull: return "The phone is full";
    case Variant::Usb: return "USB error: " + text_;
    case Variant::Unsupported: return "The phone doesn't support " + text_;
    case Variant::AlreadyExists: return text_ + " already exists";
    case Variant::Busy:
    case Variant::Device:
    case Variant::Io:
    case Variant::InvalidArgument:
    case Variant::Destination: return text_;
    }
    return text_;
}

nlohmann::json Error::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["code"] = code();
    j["kind"] = kind();
    j["message"] = message();
    if (variant_ == Variant::Busy && owner_) {
        nlohmann::json o = nlohmann::json::object();
        // An unknown pid or command is written as null, so the key is there either way, while an
        // empty list of apps has no key at all.
        o["pid"] = owner_->pid ? nlohmann::json(*owner_->pid) : nlohmann::json(nullptr);
        o["process"] = owner_->process;
        o["display_name"] = owner_->display_name;
        o["fix"] = owner_->fix;
        o["command"] = owner_->command ? nlohmann::json(*owner_->command) : nlohmann::json(nullptr);
        if (!owner_->apps.empty()) o["apps"] = owner_->apps;
        j["owner"] = std::move(o);
    }
    if (variant_ == Variant::Device) {
        j["mtp_code"] = mtp_code_;
        j["mtp_operation"] = mtp_operation_;
    }
    // The null check matters: a JSON string can't be built from a null pointer.
    if (variant_ == Variant::Destination) j["reason"] = reason_ ? reason_ : "";
    return j;
}

} // namespace qx::error
