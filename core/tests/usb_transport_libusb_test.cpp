// How libusb's error codes and transfer statuses become the core's errors, and the
// context with its event thread (this machine may have no USB at all).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libusb.h>

#include "usb/context.hpp"
#include "usb/transport.hpp"
#include "usb/usb_io.hpp"

namespace {

namespace io = qx::usb::io;
using qx::error::Error;
using qx::usb::transport::library_error;
using qx::usb::transport::transfer_error;

// Each raw code goes through io::lib_error_from_libusb and then library_error, so a failure here
// can come from either step.
TEST(UsbLibusbMapping, LibraryErrorCodes) {
    struct Case {
        int code;
        Error::Variant variant;
        std::string message;
    };
    // The expected texts call libusb_strerror themselves, so they follow the wording of the linked
    // library. No-device and busy get fixed sentences without libusb's text, access puts it in
    // brackets after its own words, and the other codes put it straight after the prefix.
    const std::vector<Case> cases = {
        {LIBUSB_ERROR_NO_DEVICE, Error::Variant::Disconnected, "The phone was disconnected"},
        {LIBUSB_ERROR_BUSY, Error::Variant::Busy,
         "Another app is using the phone. Quit apps that import photos or transfer files (Files, Shotwell, "
         "digiKam, gMTP), then unplug the phone and plug it in again."},
        {LIBUSB_ERROR_ACCESS, Error::Variant::Usb,
         std::string("USB error: permission denied (") + libusb_strerror(LIBUSB_ERROR_ACCESS) + ")"},
        {LIBUSB_ERROR_NOT_FOUND, Error::Variant::Usb,
         std::string("USB error: ") + libusb_strerror(LIBUSB_ERROR_NOT_FOUND)},
        {LIBUSB_ERROR_NOT_SUPPORTED, Error::Variant::Usb,
         std::string("USB error: ") + libusb_strerror(LIBUSB_ERROR_NOT_SUPPORTED)},
        {LIBUSB_ERROR_OTHER, Error::Variant::Usb, std::string("USB error: ") + libusb_strerror(LIBUSB_ERROR_OTHER)},
    };
    for (const Case& c : cases) {
        Error e = library_error(io::lib_error_from_libusb(c.code));
        // Several rows share the Usb variant, so the code is printed to tell which row failed.
        EXPECT_EQ(e.variant(), c.variant) << c.code;
        EXPECT_EQ(e.message(), c.message) << c.code;
    }
}

// Statuses of asynchronous transfers and return codes of synchronous calls both become an
// io::Completion before transfer_error sees them, so one condition must read the same by either
// route: LIBUSB_TRANSFER_STALL and LIBUSB_ERROR_PIPE both give the stall sentence.
TEST(UsbLibusbMapping, TransferStatusesAndSynchronousErrors) {
    struct Case {
        io::Completion completion;
        Error::Variant variant;
        std::string message;
    };
    // A cancelled transfer is expected to read as a timeout, just like one that libusb timed out
    // itself. The general error and overflow statuses take their text from the matching error
    // codes, LIBUSB_ERROR_IO and LIBUSB_ERROR_OVERFLOW.
    const std::vector<Case> cases = {
        {io::completion_from_libusb_status(LIBUSB_TRANSFER_CANCELLED, 0), Error::Variant::Timeout,
         "The phone didn't answer in time"},
        {io::completion_from_libusb_status(LIBUSB_TRANSFER_TIMED_OUT, 0), Error::Variant::Timeout,
         "The phone didn't answer in time"},
        {io::completion_from_libusb_status(LIBUSB_TRANSFER_STALL, 0), Error::Variant::Usb,
         "USB error: the phone stalled the transfer"},
        {io::completion_from_libusb_status(LIBUSB_TRANSFER_NO_DEVICE, 0), Error::Variant::Disconnected,
         "The phone was disconnected"},
        {io::completion_from_libusb_status(LIBUSB_TRANSFER_ERROR, 0), Error::Variant::Usb,
         std::string("USB error: ") + libusb_strerror(LIBUSB_ERROR_IO)},
        {io::completion_from_libusb_status(LIBUSB_TRANSFER_OVERFLOW, 0), Error::Variant::Usb,
         std::string("USB error: ") + libusb_strerror(LIBUSB_ERROR_OVERFLOW)},
        {io::completion_from_libusb_error(LIBUSB_ERROR_TIMEOUT), Error::Variant::Timeout,
         "The phone didn't answer in time"},
        {io::completion_from_libusb_error(LIBUSB_ERROR_PIPE), Error::Variant::Usb,
         "USB error: the phone stalled the transfer"},
        {io::completion_from_libusb_error(LIBUSB_ERROR_NO_DEVICE), Error::Variant::Disconnected,
         "The phone was disconnected"},
        {io::completion_from_libusb_error(LIBUSB_ERROR_INVALID_PARAM), Error::Variant::Usb,
         std::string("USB error: ") + libusb_strerror(LIBUSB_ERROR_INVALID_PARAM)},
    };
    for (const Case& c : cases) {
        Error e = transfer_error(c.completion);
        EXPECT_EQ(e.variant(), c.variant) << c.message;
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(UsbLibusbMapping, CompletedTransfersKeepTheirLength) {
    io::Completion c = io::completion_from_libusb_status(LIBUSB_TRANSFER_COMPLETED, 77);
    EXPECT_EQ(c.status, io::TransferStatus::Completed);
    EXPECT_EQ(c.length, 77u);
    // libusb's error codes are negative, so a positive result is a byte count: 4 must become a
    // completed transfer of 4 bytes, not a failure.
    io::Completion sync = io::completion_from_libusb_error(4);
    EXPECT_EQ(sync.status, io::TransferStatus::Completed);
    EXPECT_EQ(sync.length, 4u);
}

TEST(UsbContext, StartsAndStopsItsEventThreadOrReportsTheLibraryFailure) {
    // ctx is destroyed at the end of each round, so the later rounds check that a context can be
    // created again once an earlier one is gone.
    for (int round = 0; round < 3; ++round) {
        auto ctx = qx::usb::Context::create();
        if (!ctx) {
            // No USB on this machine: the failure is a mapped library error.
            EXPECT_EQ(ctx.error().variant(), Error::Variant::Usb);
            // The next round still runs, so a repeated failure must map the same way.
            continue;
        }
        EXPECT_NE((*ctx)->raw(), nullptr);
    }
}

} // namespace
