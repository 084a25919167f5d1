/*
 * Pins down what callers can rely on from the Error type: the code, kind and message that its
 * factory functions produce, the exact JSON text, how a copy treats its Owner, and which error an
 * operating system failure becomes. Expected values are written out in full, so a changed word,
 * number or JSON key fails here. The tests share no state and can run in any order.
 */
#include "error/error.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using qx::error::Error;
using qx::error::Owner;

TEST(Error, CodesKindsAndMessages) {
    struct Case {
        Error e;
        int code;
        const char* kind;
        const char* message;
    };
    // Codes run from 1 to 15, one per kind. The last row repeats 11 and "io" because a destination
    // error reports itself as an io error. An empty name is not replaced or trimmed: not_found("")
    // keeps the leading space.
    const Case cases[] = {
        {Error::not_found("The file"), 1, "not_found", "The file wasn't found"},
        {Error::not_found(""), 1, "not_found", " wasn't found"},
        {Error::busy("Another app is using the phone."), 2, "busy", "Another app is using the phone."},
        {Error::locked(), 3, "locked", "Unlock the phone to see its files"},
        {Error::charging_only(), 4, "charging_only",
         "The phone is only charging. On the phone, tap the USB notification and choose File transfer"},
        {Error::disconnected(), 5, "disconnected", "The phone was disconnected"},
        {Error::timeout(), 6, "timeout", "The phone didn't answer in time"},
        {Error::cancelled(), 7, "cancelled", "Stopped"},
        {Error::protocol("short container"), 8, "protocol", "The phone sent an unexpected answer: short container"},
        {Error::device(0x2002, 0x1009, "General error"), 9, "device", "General error"},
        {Error::storage_full(), 10, "storage_full", "The phone is full"},
        {Error::io("boom"), 11, "io", "boom"},
        {Error::usb("stall"), 12, "usb", "USB error: stall"},
        {Error::unsupported("GetPartialObject"), 13, "unsupported", "The phone doesn't support GetPartialObject"},
        {Error::invalid_argument("bad"), 14, "invalid_argument", "bad"},
        {Error::already_exists("a.jpg"), 15, "already_exists", "a.jpg already exists"},
        {Error::destination("The disk is full", "disk_full"), 11, "io", "The disk is full"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.code(), c.code) << c.kind;
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(c.e.kind(), c.kind);
        EXPECT_EQ(c.e.message(), c.message);
    }
}

TEST(Error, JsonForms) {
    // nlohmann::json sorts object keys by default, so the dumped text is stable. Comparing all of
    // it also proves that no extra key appears, such as a "reason" on a busy error.
    EXPECT_EQ(Error::destination("full", "disk_full").to_json().dump(),
              R"({"code":11,"kind":"io","message":"full","reason":"disk_full"})");
    EXPECT_EQ(Error::busy("held").to_json().dump(), R"({"code":2,"kind":"busy","message":"held"})");
    // An absent pid or command is written as null, while an empty list of apps leaves its key out.
    Owner o{std::nullopt, "ptpcamerad", "Photos", "Quit Photos.", std::nullopt, {}};
    EXPECT_EQ(
        Error::busy("held", o).to_json().dump(),
        R"({"code":2,"kind":"busy","message":"held","owner":{"command":null,"display_name":"Photos","fix":"Quit Photos.","pid":null,"process":"ptpcamerad"}})");
    Owner o2{42u, "p", "P", "f", std::string("kill 42"), {"A", "B"}};
    EXPECT_EQ(Error::busy("held", o2).to_json()["owner"].dump(),
              R"({"apps":["A","B"],"command":"kill 42","display_name":"P","fix":"f","pid":42,"process":"p"})");
    // The two numbers become separate keys in decimal: 0x2002 is 8194 and 0x1009 is 4105.
    EXPECT_EQ(Error::device(0x2002, 0x1009, "General error").to_json().dump(),
              R"({"code":9,"kind":"device","message":"General error","mtp_code":8194,"mtp_operation":4105})");
    EXPECT_EQ(Error::cancelled().to_json().dump(), R"({"code":7,"kind":"cancelled","message":"Stopped"})");
}

TEST(Error, CopiesOwnerDeeply) {
    Owner o{1u, "p", "P", "f", std::nullopt, {"A"}};
    Error a = Error::busy("m", o);
    Error b = a;
    // Stops the test here on null, since the owner is dereferenced below.
    ASSERT_NE(b.owner(), nullptr);
    // Different addresses with equal contents show a deep copy; a shared owner would pass the
    // comparison of values but fail this one.
    EXPECT_NE(a.owner(), b.owner());
    EXPECT_EQ(*a.owner(), *b.owner());
}

TEST(Error, FromOsError) {
    Error full = Error::from_errno(ENOSPC);
    // Code and kind are the same for destination and io errors, so the variant is what tells them
    // apart.
    EXPECT_TRUE(full.is(Error::Variant::Destination));
    EXPECT_STREQ(full.reason(), "disk_full");
    // A full disk is said in the user's words, not as "(os error 28)".
    EXPECT_EQ(full.message(), "The disk is full");
    EXPECT_TRUE(Error::from_errno(EDQUOT).is(Error::Variant::Destination));
    EXPECT_EQ(Error::from_errno(EDQUOT).message(), "The disk quota is used up");
    Error missing = Error::from_errno(ENOENT);
    EXPECT_TRUE(missing.is(Error::Variant::NotFound));
    EXPECT_EQ(missing.message(), "The file or folder wasn't found");
    Error denied = Error::from(std::make_error_code(std::errc::permission_denied));
    EXPECT_TRUE(denied.is(Error::Variant::Io));
    EXPECT_EQ(denied.message(), "Permission denied");
    // The system's "File name too long" is about a path past the computer's limit.
    Error deep = Error::from_errno(ENAMETOOLONG);
    EXPECT_TRUE(deep.is(Error::Variant::Io));
    EXPECT_EQ(deep.message(), "The path is too long for this computer");
    // A FUSE drive that went away answers "Transport endpoint is not connected".
    Error gone = Error::from(std::make_error_code(std::errc::not_connected));
    // The fault lies with the drive, so it must not become the disconnected error, whose message
    // names the phone.
    EXPECT_TRUE(gone.is(Error::Variant::Io));
    EXPECT_EQ(gone.message(), "The drive went away");
    // Never a number: whoever reads it copies files, not system calls.
    for (int err : {EACCES, EROFS, EIO, EFBIG, ENOTDIR, EISDIR, ELOOP, EMLINK, EXDEV, ENAMETOOLONG})
        EXPECT_EQ(Error::from_errno(err).message().find("os error"), std::string::npos) << err;
}
