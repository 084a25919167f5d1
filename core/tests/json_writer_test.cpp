/*
 * Compares the whole text from json::dump and json::dump_pretty for sorted nlohmann::json values
 * and json::Ordered records, so any change in member order, escaping or whitespace fails a test.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

namespace json = qx::json;

TEST(JsonWriter, CompactTextAndMemberOrder) {
    // nlohmann::json sorts its keys, so source, bytes, error is written as bytes, error, source.
    nlohmann::json dynamic = {{"source", "/a"}, {"bytes", 3}, {"error", nullptr}};
    EXPECT_EQ(json::dump(dynamic), R"({"bytes":3,"error":null,"source":"/a"})");

    json::Ordered record;
    record["id"] = 7;
    record["kind"] = "download";
    // The converted report keeps its sorted order; record's own members stay in insertion order.
    record["report"] = json::ordered(dynamic);
    record["error"] = nullptr;
    EXPECT_EQ(json::dump(record),
              R"({"id":7,"kind":"download","report":{"bytes":3,"error":null,"source":"/a"},"error":null})");
}

TEST(JsonWriter, EscapesAndReplacesBadText) {
    // Of these 8 bytes the quote, backslash, newline and 0x01 are escaped; 0x7f and the two-byte é
    // pass through raw.
    nlohmann::json j = {{"s", std::string("a\"\\\n\x01\x7f\xc3\xa9", 8)}};
    EXPECT_EQ(json::dump(j), "{\"s\":\"a\\\"\\\\\\n\\u0001\x7f\xc3\xa9\"}");
    // Bytes that are not UTF-8 never make writing fail.
    nlohmann::json bad = {{"name", std::string("x\xff\xc3y")}};
    // 0xff and the 0xc3 without its second byte each become one U+FFFD (ef bf bd); y survives.
    EXPECT_EQ(json::dump(bad), "{\"name\":\"x\xef\xbf\xbd\xef\xbf\xbdy\"}");
    EXPECT_EQ(json::dump_pretty(bad), "{\n  \"name\": \"x\xef\xbf\xbd\xef\xbf\xbdy\"\n}");
    json::Ordered o;
    o["k\xff"] = "v";
    EXPECT_EQ(json::dump(o), "{\"k\xef\xbf\xbd\":\"v\"}");
}

TEST(JsonWriter, PrettyLayoutOfTheCoresFiles) {
    json::Ordered doc;
    doc["version"] = 1;
    doc["devices"] = json::Ordered::object();
    doc["runs"] = json::Ordered::array();
    // Empty containers stay on one line even inside an indented list.
    doc["list"] = {1, json::Ordered::object(), json::Ordered::array()};
    doc["nested"]["a"] = -3;
    EXPECT_EQ(json::dump_pretty(doc), "{\n"
                                      "  \"version\": 1,\n"
                                      "  \"devices\": {},\n"
                                      "  \"runs\": [],\n"
                                      "  \"list\": [\n"
                                      "    1,\n"
                                      "    {},\n"
                                      "    []\n"
                                      "  ],\n"
                                      "  \"nested\": {\n"
                                      "    \"a\": -3\n"
                                      "  }\n"
                                      "}");
    EXPECT_EQ(json::dump_pretty(nlohmann::json::object()), "{}");
}
