// The strict record reader: key conversion, integer widths, required and
// optional fields, and dynamic JSON values.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bridge/Decoder.h"
#include "bridge/JSONValue.h"
#include "bridge/Utf8.h"

namespace vantorell {
namespace {

// The smallest record with both kinds of field: decoding fails without storageId, while
// displayName may be absent. The tests below read it alone and as an array element.
struct Probe {
  std::uint32_t storageId = 0;
  std::optional<QString> displayName;
};

} // namespace

// The unnamed namespace is closed before this and reopened after it, because a specialization has
// to be declared in a namespace that encloses its template. Decoder::decode<Probe> and the vector
// form both depend on it.
template <> struct JsonRead<Probe> {
  static Probe read(const Json &value) {
    const RecordReader r(value);
    // Fields are asked for by their C++ names; the reader matches them to the JSON keys. Braced
    // initializers run left to right, so if both fields are bad, the error is the one for
    // storageId.
    return Probe{r.required<std::uint32_t>("storageId"), r.optional<QString>("displayName")};
  }
};

namespace {

// Only a key with an underscore between its words is converted. Its words are lower-cased, and
// each after the first gets a capital: STORAGE_ID splits into STORAGE and ID and gives storageId.
// An empty word, as in storage__id, adds nothing. Kind has no underscore to split at, so it keeps
// its capital and does not match kind.
TEST(Decoder, ConvertsSnakeCaseKeysToFieldNames) {
  struct Case {
    const char *key;
    const char *field;
    bool matches;
  };
  const Case cases[] = {
      {"storage_id", "storageId", true},
      {"display_name", "displayName", true},
      {"mtp_operation", "mtpOperation", true},
      {"large_partial_download", "largePartialDownload", true},
      {"storageId", "storageId", true}, // no underscore: used as it is
      {"kind", "kind", true},
      {"Kind", "kind", false},
      {"STORAGE_ID", "storageId", true}, // words are re-cased once split
      {"storage__id", "storageId", true},
      {"_storage_id", "_storageId", true}, // outer underscores stay
      {"storage_id_", "storageId_", true},
      {"_storage_id", "storageId", false},
      {"storage_id", "storage_id", false},
      {"storage_idx", "storageId", false},
      {"storage", "storageId", false},
      {"___", "___", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RecordReader::keyMatches(c.key, c.field), c.matches) << c.key << " / " << c.field;
}

TEST(Decoder, RequiredAndOptionalFields) {
  struct Case {
    const char *json;
    bool decodes;
    // Compared only in rows that decode. Those rows all carry storage_id 1, which is why the loop
    // checks that field against a constant.
    std::optional<QString> displayName;
  };
  // Null counts as absent for the optional field but fails the required one. An optional field
  // that is present with the wrong type is an error, not an empty value. Unknown keys are skipped,
  // whatever they hold. Two spellings of one field fail even when their values agree.
  const Case cases[] = {
      {R"({"storage_id":1})", true, std::nullopt},
      {R"({"storage_id":1,"display_name":null})", true, std::nullopt},
      {R"({"storage_id":1,"display_name":"Pixel"})", true, QStringLiteral("Pixel")},
      {R"({"storage_id":1,"unknown_key":[1,{"x":2}]})", true, std::nullopt},
      {R"({"storage_id":1,"display_name":7})", false, std::nullopt},
      {R"({"storage_id":null})", false, std::nullopt},
      {R"({})", false, std::nullopt},
      {R"({"storage_id":"1"})", false, std::nullopt},
      // Two keys that both convert to one field.
      {R"({"storage_id":1,"storageId":1})", false, std::nullopt},
      {R"({"storage_id":1,"display_name":"a","displayName":"b"})", false, std::nullopt},
      {R"([{"storage_id":1}])", false, std::nullopt},
      {R"("storage_id")", false, std::nullopt},
      {R"({"storage_id":1} trailing)", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto &c : cases) {
    if (!c.decodes) {
      EXPECT_THROW(Decoder::decode<Probe>(c.json), DecodeError) << c.json;
      continue;
    }
    const Probe probe = Decoder::decode<Probe>(c.json);
    EXPECT_EQ(probe.storageId, 1u) << c.json;
    EXPECT_EQ(probe.displayName, c.displayName) << c.json;
  }
}

// Each text is decoded at three widths; an empty optional means that this width must throw. What
// counts is the numeric value, not the spelling, so 1e2 is the integer 100 while 1.5 fails
// everywhere.
TEST(Decoder, IntegersMustBeIntegralAndFitTheirWidth) {
  struct Case {
    const char *json;
    std::optional<std::uint32_t> u32;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  };
  // The rows sit on both sides of each limit. 4294967296 is 2^32, one too many for 32 bits;
  // 9223372036854775808 is 2^63 and fits only the unsigned 64-bit type; 18446744073709551616 is
  // 2^64 and fits none. 9.3e18 lies between the two 64-bit maxima, so only the unsigned read takes
  // it.
  const Case cases[] = {
      {"0", 0u, 0, 0u},
      {"1.0", 1u, 1, 1u},
      {"1e2", 100u, 100, 100u},
      {"-0.0", 0u, 0, 0u},
      {"1.5", std::nullopt, std::nullopt, std::nullopt},
      {"-1", std::nullopt, -1, std::nullopt},
      {"4294967295", 4294967295u, 4294967295, 4294967295u},
      {"4294967296", std::nullopt, 4294967296, 4294967296u},
      {"4294967295.0", 4294967295u, 4294967295, 4294967295u},
      {"9223372036854775807", std::nullopt, INT64_MAX, 9223372036854775807u},
      {"-9223372036854775808", std::nullopt, INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt, 9223372036854775808u},
      {"18446744073709551615", std::nullopt, std::nullopt, UINT64_MAX},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"9.3e18", std::nullopt, std::nullopt, 9300000000000000000u},
      {"1e300", std::nullopt, std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
      {"\"5\"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    // Adds the JSON text to any failure in this pass, as the expectations below do not print it.
    SCOPED_TRACE(c.json);
    if (c.u32)
      EXPECT_EQ(Decoder::decode<std::uint32_t>(c.json), *c.u32);
    else
      EXPECT_THROW(Decoder::decode<std::uint32_t>(c.json), DecodeError);
    if (c.i64)
      EXPECT_EQ(Decoder::decode<std::int64_t>(c.json), *c.i64);
    else
      EXPECT_THROW(Decoder::decode<std::int64_t>(c.json), DecodeError);
    if (c.u64)
      EXPECT_EQ(Decoder::decode<std::uint64_t>(c.json), *c.u64);
    else
      EXPECT_THROW(Decoder::decode<std::uint64_t>(c.json), DecodeError);
  }
}

TEST(Decoder, ErrorsNameThePlaceOfTheFailure) {
  try {
    // The first element is good, so the failure must be placed at index 1: -1 does not fit the
    // unsigned storageId.
    Decoder::decode<std::vector<Probe>>(R"([{"storage_id":1},{"storage_id":-1}])");
    FAIL() << "decoded";
  } catch (const DecodeError &e) {
    // The place is a path of array index and field name, with the C++ name rather than the key
    // storage_id.
    EXPECT_EQ(e.place(), "[1].storageId");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the wording after the place is left open.
    EXPECT_EQ(std::string(e.what()).rfind("[1].storageId: ", 0), 0u) << e.what();
  }
}

// There is no partial result: one bad element loses the good ones too. An empty array is valid,
// but a lone object is not taken as an array of one.
TEST(Decoder, OneFailingElementFailsTheArray) {
  EXPECT_EQ(Decoder::decode<std::vector<Probe>>(R"([])").size(), 0u);
  EXPECT_EQ(Decoder::decode<std::vector<Probe>>(R"([{"storage_id":1},{"storage_id":2}])").size(), 2u);
  EXPECT_THROW(Decoder::decode<std::vector<Probe>>(R"([{"storage_id":1},{}])"), DecodeError);
  EXPECT_THROW(Decoder::decode<std::vector<Probe>>(R"({"storage_id":1})"), DecodeError);
}

TEST(Decoder, IllFormedUtf8BecomesReplacementCharacters) {
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and the e of "el" is one.
  const Probe probe = Decoder::decode<Probe>("{\"storage_id\":1,\"display_name\":\"Pix\xFF"
                                             "el\"}");
  EXPECT_EQ(probe.displayName, QStringLiteral("Pix\uFFFDel"));
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements matters, not just their presence. E2 82 is a correct start of a
  // three-byte character, so the cut-off pair becomes one. After ED, A0 is not allowed, so no
  // longer start exists and each of the three bytes is replaced by itself.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r}, // overlong: two subparts
      {"\xE2\x82", r},     // truncated at the end: one
      {"\xE2\x82"
       "x",
       r + "x"},                           // truncated inside
      {"\xED\xA0\x80", r + r + r},         // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r}, // beyond U+10FFFF
      {"\xF0\x9F\x93", r},
      {"\x80\x80", r + r},
  };
  for (const auto &c : cases)
    EXPECT_EQ(validUtf8(c.in), c.out) << c.in;
}

TEST(JSONValue, DecodesEveryKindWithRawKeys) {
  const auto value = Decoder::decode<JSONValue>(R"([true, 1, "1", null, {"already_imported": 9}, [], 2.5])");
  const JSONValue::Array *array = value.array();
  // Stops the test here on null, since everything below dereferences the pointer.
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->size(), 7u);
  ASSERT_NE((*array)[0].boolValue(), nullptr);
  EXPECT_TRUE(*(*array)[0].boolValue());
  ASSERT_NE((*array)[1].number(), nullptr);
  EXPECT_EQ(*(*array)[1].number(), 1.0);
  ASSERT_NE((*array)[2].string(), nullptr);
  EXPECT_EQ(*(*array)[2].string(), QStringLiteral("1"));
  EXPECT_TRUE((*array)[3].isNull());
  const JSONValue *member = (*array)[4][QStringLiteral("already_imported")];
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(*member->number(), 9.0);
  // Unlike the fields of a record, the keys of a dynamic value are not converted, so the
  // camel-case spelling finds nothing.
  EXPECT_EQ((*array)[4][QStringLiteral("alreadyImported")], nullptr);
  EXPECT_NE((*array)[5].array(), nullptr);
  EXPECT_EQ(*(*array)[6].number(), 2.5);
  // True never becomes a number; 1 never a Boolean.
  EXPECT_EQ((*array)[0].number(), nullptr);
  EXPECT_EQ((*array)[1].boolValue(), nullptr);
}

TEST(JSONValue, SubscriptFindsOnlyMembersOfObjects) {
  const auto object = Decoder::decode<JSONValue>(R"({"a":{"b":1}})");
  ASSERT_NE(object[QStringLiteral("a")], nullptr);
  EXPECT_NE((*object[QStringLiteral("a")])[QStringLiteral("b")], nullptr);
  EXPECT_EQ(object[QStringLiteral("b")], nullptr);
  // The first row holds an object that has the key, yet the array around it is not searched.
  for (const char *json : {R"([{"a":1}])", R"("a")", "1", "true", "null"})
    EXPECT_EQ(Decoder::decode<JSONValue>(json)[QStringLiteral("a")], nullptr) << json;
}

TEST(JSONValue, EqualityComparesContents) {
  const auto value = [](const char *json) { return Decoder::decode<JSONValue>(json); };
  // The order of an object's members does not count, and 1 equals 1.0. The order of array elements
  // does count, as the next line shows.
  EXPECT_EQ(value(R"({"a":[1,2],"b":null})"), value(R"({"b":null,"a":[1.0,2]})"));
  EXPECT_NE(value(R"([1,2])"), value(R"([2,1])"));
  EXPECT_NE(value(R"({"a":1})"), value(R"({"a":1,"b":1})"));
  EXPECT_NE(value("1"), value("true"));
  EXPECT_NE(value("null"), value("{}"));
  EXPECT_NE(value("\"1\""), value("1"));
  EXPECT_EQ(value("{}"), JSONValue(JSONValue::Object{}));
}

// Both texts are well formed, so depth is the only reason to refuse one. The limit is thus at
// least 500 and below 100000; its exact value is left open.
TEST(JSONValue, RefusesNestingBeyondItsDepth) {
  EXPECT_NO_THROW(Decoder::decode<JSONValue>(std::string(500, '[') + std::string(500, ']')));
  EXPECT_THROW(Decoder::decode<JSONValue>(std::string(100000, '[') + std::string(100000, ']')), DecodeError);
}

} // namespace
} // namespace vantorell
