// The few USB host library calls the core's transport makes, behind a narrow
// interface: descriptors of the active configuration, the exclusive interface
// claim, halt clearing, class control requests and asynchronous bulk and
// interrupt transfers. The libusb implementation lives in usb_io_libusb.cpp;
// tests substitute a fake.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct libusb_device;
struct libusb_device_handle;

namespace qx::usb {
class Context;
}

namespace qx::usb::io {

using Duration = std::chrono::milliseconds;

// A failed library call (open, claim, clear halt, submit), by kind.
enum class ErrorKind : uint8_t {
    NoDevice, // the device is gone
    Busy,     // another process (or driver) holds the interface
    Access,   // permission denied
    Other,    // not found, unsupported and everything else
};

struct LibError {
    ErrorKind kind = ErrorKind::Other;
    std::string text; // the library's own description
};

using LibStatus = std::expected<void, LibError>;

// The kind of a libusb error code, with libusb's text for it.
LibError lib_error_from_libusb(int code);

// How a transfer ended.
enum class TransferStatus : uint8_t {
    Completed,
    Cancelled, // cancelled by us (our time-out expired)
    TimedOut,  // the library's own time-out expired
    Stall,
    NoDevice,
    Error, // anything else; `text` says what
};

struct Completion {
    TransferStatus status = TransferStatus::Completed;
    size_t length = 0; // bytes moved
    std::string text;  // the library's text when status is Error
};

// The outcome of a libusb transfer status (LIBUSB_TRANSFER_*) or of a libusb
// error code returned by a synchronous transfer.
Completion completion_from_libusb_status(int transfer_status, size_t length);
Completion completion_from_libusb_error(int code);

enum class EndpointType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct EndpointDescriptor {
    uint8_t address = 0;    // bit 0x80 set: IN
    uint8_t attributes = 0; // low two bits: the EndpointType
    uint16_t max_packet_size = 0;

    EndpointType type() const { return static_cast<EndpointType>(attributes & 0x03); }
    bool is_in() const { return (address & 0x80) != 0; }
};

struct InterfaceDescriptor {
    uint8_t number = 0;
    uint8_t alternate_setting = 0;
    std::vector<EndpointDescriptor> endpoints;
};

// The active configuration: every interface descriptor of every interface
// (all alternate settings), in the order the device lists them.
struct ConfigDescriptor {
    std::vector<InterfaceDescriptor> interfaces;
};

// One asynchronous transfer on one endpoint, reusable after it completed. The
// buffer given to submit must stay valid until the completion was reported by
// wait. Destroying a pending transfer cancels it and waits for its completion.
class Transfer {
  public:
    virtual ~Transfer() = default;

    // Starts the transfer: an OUT transfer sends `buffer`, an IN transfer fills
    // at most buffer.size() bytes of it. The transfer has no time-out of its own.
    virtual LibStatus submit(std::span<uint8_t> buffer) = 0;

    // Asks the library to cancel a pending transfer; its completion still has to
    // be waited for.
    virtual void cancel() = 0;

    // Waits up to `timeout` for the completion of the submitted transfer. Answers
    // it once; nullopt when the transfer is still pending.
    virtual std::optional<Completion> wait(Duration timeout) = 0;

    // As wait, with the calling thread handling the library's events itself
    // meanwhile where the library allows it, so that no other thread has to
    // wake it. For one transfer at a time: while the caller handles events
    // nothing else moves them along between its waits.
    virtual std::optional<Completion> wait_handling_events(Duration timeout) { return wait(timeout); }
};

// An opened USB device.
class Device {
  public:
    virtual ~Device() = default;

    // The active configuration's descriptors; nullopt when there is none or it
    // cannot be read.
    virtual std::optional<ConfigDescriptor> active_config() = 0;

    // Claims the interface for exclusive use. Never detaches a kernel driver: a
    // driver holding it makes the claim fail as busy.
    virtual LibStatus claim_interface(uint8_t number) = 0;
    virtual void release_interface(uint8_t number) = 0;

    virtual LibStatus clear_halt(uint8_t endpoint) = 0;

    // Resets the device's port: the device is enumerated afresh and every
    // transfer it had in hand is dropped; the claims survive.
    virtual LibStatus reset_port() { return std::unexpected(LibError{ErrorKind::Other, "not supported"}); }

    // A control transfer on endpoint 0. For a device-to-host request (bit 0x80 of
    // request_type) `data` receives the answer and the completion's length says
    // how much of it arrived; otherwise `data` is sent.
    virtual Completion control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index,
                               std::span<uint8_t> data, Duration timeout) = 0;

    // Transfers are about to stay queued while the caller does other work:
    // events must go on being handled without it.
    virtual void keep_events_moving() {}

    // A new reusable transfer object for a bulk or interrupt endpoint.
    virtual std::unique_ptr<Transfer> bulk_transfer(uint8_t endpoint) = 0;
    virtual std::unique_ptr<Transfer> interrupt_transfer(uint8_t endpoint) = 0;
};

// Opens a libusb device of the context. The device keeps the context (and its
// event thread) alive.
std::expected<std::shared_ptr<Device>, LibError> open_libusb_device(std::shared_ptr<Context> context,
                                                                    libusb_device* device);

// Takes ownership of an already opened libusb handle of the context.
std::shared_ptr<Device> adopt_libusb_handle(std::shared_ptr<Context> context, libusb_device_handle* handle);

} // namespace qx::usb::io
