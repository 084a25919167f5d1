/*
 * Checks the layer that turns C++ results into what a C caller receives. call() runs a body that
 * returns a Status and gives back its error code, or -2 when the body throws, and writes the error
 * as JSON into an optional slot. The remaining tests cover the helpers around it, which check
 * incoming text and hand out strings and byte buffers. Texts and buffers handed out belong to the
 * caller and are released with std::free, here mostly through take().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "call.hpp"
#include "text.hpp"

namespace qx::capi {
namespace {

// Copies the text and frees it, so the caller's pointer is stale afterwards and must be set again
// before it is read. Null becomes "<NULL>", which makes a missing text a failed comparison instead
// of a crash.
std::string take(char* text) {
    std::string s = text ? text : "<NULL>";
    std::free(text);
    return s;
}

TEST(CapiCall, FaultsBecomeTheFixedInternalText) {
    EXPECT_EQ(INTERNAL_ERROR.size(), 79u);
    auto throw_bad_alloc = []() -> Status { throw std::bad_alloc(); };
    auto throw_other = []() -> Status { throw std::runtime_error("secret detail"); };
    auto throw_int = []() -> Status { throw 7; };
    // The unary + turns each lambda into a plain function pointer. Without it the three would have
    // different types and couldn't share one list.
    for (auto body : {+throw_bad_alloc, +throw_other, +throw_int}) {
        char* err = reinterpret_cast<char*>(0x1); // cleared before the body runs
        EXPECT_EQ(call(&err, body), -2);
        // The text is the same for all three, so "secret detail" from the exception doesn't reach
        // the caller.
        EXPECT_EQ(take(err), INTERNAL_ERROR);
    }
    // The error slot is optional: the status is returned without it.
    EXPECT_EQ(call(nullptr, throw_other), -2);
}

TEST(CapiCall, StatusIsTheErrorCode) {
    char* err = nullptr;
    EXPECT_EQ(call(&err, [] { return Status(fail(error::Error::not_found("The phone"))); }), 1);
    EXPECT_EQ(take(err), R"({"code":1,"kind":"not_found","message":"The phone wasn't found"})");

    // The code and the kind are separate facts: a destination error has the kind "io" and code 11.
    // "reason" appears only when the error has one, as the text above shows.
    EXPECT_EQ(call(&err, [] { return Status(fail(error::Error::destination("Disk full", "disk_full"))); }), 11);
    EXPECT_EQ(take(err), R"({"code":11,"kind":"io","message":"Disk full","reason":"disk_full"})");

    // Starts from a non-null value to show that success sets the slot to null.
    err = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(call(&err, [] { return Status(); }), 0);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(call(nullptr, [] { return Status(fail(error::Error::timeout())); }), 6);
}

TEST(CapiCall, ErrorTextWithBadBytesStillReads) {
    char* err = nullptr;
    EXPECT_EQ(call(&err, [] { return Status(fail(error::Error::io("bad \xFF byte"))); }), 11);
    // The byte FF can't occur in UTF-8, so it is replaced by U+FFFD, which is EF BF BD, and the
    // JSON stays valid.
    EXPECT_EQ(take(err), "{\"code\":11,\"kind\":\"io\",\"message\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST(CapiText, LabelledArgumentChecks) {
    EXPECT_EQ(text_arg("/DCIM", "The path").value(), "/DCIM");
    // An empty text is a value; only a null pointer counts as missing.
    EXPECT_EQ(text_arg("", "The path").value(), "");
    auto missing = text_arg(nullptr, "The path");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 14);
    EXPECT_EQ(missing.error().message(), "The path is missing");
    auto bad = text_arg("\xFF", "The folder");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "The folder isn't UTF-8");
}

TEST(CapiText, BlankMeansUnicodeWhiteSpaceOnly) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\r\n"));
    EXPECT_TRUE(is_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8")); // no-break space, ideographic space, line separator
    EXPECT_FALSE(is_blank(" {} "));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B")); // zero-width space is not white space
}

TEST(CapiResults, TextsLoseNulBytes) {
    char* out = nullptr;
    // The length is given explicitly because a view built from the literal alone would end at the
    // first NUL.
    put_text(&out, std::string_view("a\0b\0", 4));
    EXPECT_EQ(take(out), "ab");
    // A null slot is allowed, and the text is simply not handed out.
    put_text(nullptr, "dropped");
}

TEST(CapiResults, CompactJsonInDeclaredOrder) {
    EXPECT_EQ(compact(nlohmann::ordered_json("\xFF")), "\"\xEF\xBF\xBD\"");
    // "b" stays before "a": ordered_json keeps the order of insertion, where the ordinary json
    // type would sort the keys.
    EXPECT_EQ(compact(nlohmann::ordered_json{{"b", 1}, {"a", nullptr}}), R"({"b":1,"a":null})");
}

TEST(CapiResults, Bytes) {
    uint8_t* ptr = reinterpret_cast<uint8_t*>(0x1);
    size_t len = 99;
    // No bytes give a null pointer and length 0, replacing the values set before.
    put_bytes(&ptr, &len, {});
    EXPECT_EQ(ptr, nullptr);
    EXPECT_EQ(len, 0u);

    put_bytes(&ptr, &len, {1, 2, 3});
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(ptr[2], 3);
    std::free(ptr);

    len = 0;
    put_bytes(nullptr, &len, {1, 2}); // length still told, the buffer dropped
    EXPECT_EQ(len, 2u);
    ptr = nullptr;
    // The length slot may be missing too, and the buffer is still handed out and has to be freed.
    put_bytes(&ptr, nullptr, {9});
    ASSERT_NE(ptr, nullptr);
    std::free(ptr);
}

TEST(CapiJsonArgs, MessageCarriesPrefixAndPosition) {
    // The pair is line and column, in that order.
    auto e = json_arg_error("fixture: ", json::ReadError{"trailing characters", {1, 4}});
    EXPECT_EQ(e.code(), 14);
    EXPECT_EQ(e.message(), "fixture: trailing characters at line 1 column 4");
}

} // namespace
} // namespace qx::capi
