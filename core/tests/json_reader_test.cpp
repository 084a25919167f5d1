/*
 * Checks a JSON reader that works in two steps: text is parsed into a tree of values that remember
 * their positions, and typed readers then turn values into numbers, containers, enumerations and
 * records. Errors from either step carry a line and a column, so the tables compare whole
 * messages, position included. One array at the top can also be streamed, its items handed to a
 * callback during the parse while the tree keeps an empty array in its place. Records are
 * described by a chain of calls that takes effect in finish.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace json = qx::json;

namespace {

// Text that parses gives a fixed marker, so a case that should have failed shows up as a plain
// mismatch of strings.
std::string error_of(std::string_view text) {
    auto v = json::parse(text);
    if (v) return "(parsed)";
    return v.error().message();
}

TEST(JsonParse, SyntaxErrorsCarryTheirPosition) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Lines count from 1 and columns count bytes. An error at a byte names that byte's column, so
    // the x in {} x is at 4. At the end of the text the column is the number of bytes on that
    // line, 0 for empty text. A carriage return does not start a line, and a raw newline inside a
    // string is reported on the line it would have ended. Bad UTF-8 is placed at the first byte of
    // the sequence, which also covers encoded surrogates and overlong forms.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n\nx", "trailing characters at line 3 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\ud83d\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud83dx\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ude00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\xff", "expected value at line 1 column 1"},
        {"{\n\"a\": x}", "expected value at line 2 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"\r\n  [1,\r\n  x]", "expected value at line 3 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(JsonParse, AcceptsValuesWithWhiteSpaceAround) {
    // A number too small for a double is accepted and becomes zero, while one too large, such as
    // 1e400, is an error.
    for (std::string_view text : {"{}", " \t\r\n{}\n\n", "[]", "0", "-0", "1.5e-3", "\"\"", "null", "true", "false",
                                  "{\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\\\"\"}", "1e-400"})
        EXPECT_TRUE(json::parse(text).has_value()) << text;
}

TEST(JsonParse, KeepsStringsAndNumbers) {
    auto v = json::parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "\u0000", 18446744073709551615,
                            -9223372036854775808, 18446744073709551616, -0, 2.5, 1e-400])");
    ASSERT_TRUE(v.has_value());
    const auto& items = v->items();
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].string(), "a\"\\/\b\f\n\r\t");
    // The two surrogate escapes join into one code point of four UTF-8 bytes, and the é before
    // them takes two.
    EXPECT_EQ(items[1].string(), "\xc3\xa9\xf0\x9f\x98\x80");
    // The length is given explicitly, because a string built from a literal would end at the zero
    // byte and compare as empty.
    EXPECT_EQ(items[2].string(), std::string(1, '\0'));
    // The kind depends on where the number fits: the largest 64-bit unsigned value stays an
    // integer, as does the smallest signed one, and one more than the unsigned limit turns into a
    // double.
    EXPECT_EQ(items[3].kind(), json::Value::Kind::Unsigned);
    EXPECT_EQ(items[3].unsigned_value(), UINT64_MAX);
    EXPECT_EQ(items[4].kind(), json::Value::Kind::Signed);
    EXPECT_EQ(items[4].signed_value(), INT64_MIN);
    EXPECT_EQ(items[5].kind(), json::Value::Kind::Float);
    EXPECT_EQ(items[6].kind(), json::Value::Kind::Float); // a negative zero is no integer
    EXPECT_EQ(items[7].float_value(), 2.5);
    EXPECT_EQ(items[8].float_value(), 0.0);
}

TEST(JsonParse, RefusesDeepNestingWithoutRecursingWithoutBound) {
    // 128 open levels are allowed, and the bracket that opens level 129 is refused at its own
    // column.
    std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(json::parse(ok).has_value());
    std::string too_deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(error_of(too_deep), "recursion limit exceeded at line 1 column 129");
    // The same position as with 129 brackets shows that parsing stops at the limit, however long
    // the input, so the stack does not grow with it.
    EXPECT_EQ(error_of(std::string(200000, '[')), "recursion limit exceeded at line 1 column 129");
    std::string objects;
    for (int k = 0; k < 200; ++k) objects += "{\"a\":";
    // Each level takes five characters, so 128 levels fill 640 columns and the brace of level 129
    // stands at 641.
    EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonParse, EveryCutOffPrefixIsAnErrorAndMutationsNeverCrash) {
    const std::string doc =
        "{\"version\": 1, \"devices\": {\"a|b|c\": [{\"storage_id\": 65537, \"path\": \"/DCIM/\\u00e9.jpg\", "
        "\"size\": 12, \"mtime\": -3}, [1, \"x\", 2.5e3, null]]}, \"t\": [true, false]}";
    ASSERT_TRUE(json::parse(doc).has_value());
    // Holds because the document is an object that ends with its closing brace and no white space
    // after it, so each shorter piece lacks at least that brace.
    for (size_t n = 0; n < doc.size(); ++n) EXPECT_FALSE(json::parse(doc.substr(0, n)).has_value()) << n;

    // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string m = doc;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) m[rng() % m.size()] = static_cast<char>(rng() % 256);
        auto v = json::parse(m);
        // A changed document may still be valid, for example when one digit replaces another, so
        // success is not checked. A failure must at least say what was wrong.
        if (!v) {
            EXPECT_FALSE(v.error().description.empty());
        }
    }
}

// What a streamed parse hands over (each item's text, from the dynamic copy)
// and the tree it leaves.
struct Streamed {
    std::vector<std::string> items;
    json::Read<json::Value> tree;
};

Streamed parse_streamed(std::string_view text, std::string_view member, size_t index) {
    Streamed out;
    // Both ways of choosing the array are given: the member name counts when the top level is an
    // object, the index when it is an array. The callback writes into the local result, which is
    // fine because it is called during the parse below.
    json::StreamedItems streamed{member, index,
                                 [&](json::Value&& item) { out.items.push_back(item.to_nlohmann().dump()); }};
    out.tree = json::parse(text, streamed);
    return out;
}

TEST(JsonParse, StreamsTheItemsOfOneTopLevelArray) {
    struct Case {
        const char* text;
        size_t index;
        std::vector<std::string> items;
        // The tree's dynamic copy.
        const char* tree;
    };
    // The index counts from 0, so index 1 in the three-element array streams 2 and 3 and leaves an
    // empty array between [1] and [4]. An index past the end streams nothing and the tree stays
    // whole. Members come out sorted by name, since the dynamic copy holds them in a sorted map;
    // that is why b stands before files.
    const Case cases[] = {
        // The member's items, in order; nested arrays stay whole in their item.
        {R"({"a": 1, "files": [{"p": [1, 2]}, [3], "x"], "b": [4]})",
         0,
         {R"({"p":[1,2]})", "[3]", R"("x")"},
         R"({"a":1,"b":[4],"files":[]})"},
        // Only the first member of the name; the second stays in the tree.
        {R"({"files": [1, 2], "files": [3]})", 0, {"1", "2"}, R"({"files":[3]})"},
        // A member of that name that is no array, and arrays deeper down, are kept.
        {R"({"files": 5, "more": {"files": [1]}})", 0, {}, R"({"files":5,"more":{"files":[1]}})"},
        {R"({"files": []})", 0, {}, R"({"files":[]})"},
        // The element of the top-level array.
        {R"([[1], [2, 3], [4]])", 1, {"2", "3"}, "[[1],[],[4]]"},
        {R"([[1]])", 1, {}, "[[1]]"},
        {R"("files")", 0, {}, R"("files")"},
    };
    for (const Case& c : cases) {
        const Streamed got = parse_streamed(c.text, "files", c.index);
        ASSERT_TRUE(got.tree) << c.text << ": " << got.tree.error().message();
        EXPECT_EQ(got.items, c.items) << c.text;
        EXPECT_EQ(got.tree->to_nlohmann().dump(), c.tree) << c.text;
    }
}

TEST(JsonParse, AStreamedArrayKeepsItsPlaceAndItsErrors) {
    const std::string text = "{\"files\": [\n  {\"a\": 1},\n  [2]\n]}";
    json::Position item_end;
    // Each item overwrites the last position, so what remains after the parse is the end of the
    // second item, [2].
    json::StreamedItems streamed{"files", 0, [&](json::Value&& item) { item_end = item.end(); }};
    auto tree = json::parse(text, streamed);
    ASSERT_TRUE(tree);
    const json::Value* files = tree->find("files");
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->is_array());
    EXPECT_EQ(files->start(), (json::Position{1, 11}));
    EXPECT_EQ(files->end(), (json::Position{4, 1}));
    EXPECT_EQ(item_end, (json::Position{3, 5}));
    // Errors inside and after the streamed array read as a whole parse reads them.
    for (const std::string bad :
         {"{\"files\": [1, 2,]}", "{\"files\": [1, {\"a\" 2}]}", "{\"files\": [1, 2] x}", "{\"files\": [1, 2"})
        EXPECT_EQ(parse_streamed(bad, "files", 0).tree.error().message(), error_of(bad)) << bad;
}

TEST(JsonValue, DescribesWhatWasFound) {
    struct Case {
        std::string text;
        std::string description;
    };
    // Doubles are written without an exponent and with at least one decimal, so 2.0 is told apart
    // from the integer 2. The digits are the shortest that read back as the same double, padded
    // with zeros: 18446744073709551616 appears as 18446744073709552000.0. In strings, quotes,
    // backslashes and control characters are escaped, while other text such as é stays as it is.
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"1.5", "floating point `1.5`"},
        {"2.0", "floating point `2.0`"},
        {"1e20", "floating point `100000000000000000000.0`"},
        {"-0", "floating point `-0.0`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"0.1", "floating point `0.1`"},
        {"-1.5e-7", "floating point `-0.00000015`"},
        {"123.456", "floating point `123.456`"},
        {R"("abc")", R"(string "abc")"},
        {R"("a\"b\\c\n\t\u0001\u0000")", R"(string "a\"b\\c\n\t\u{1}\0")"},
        {R"("été")", "string \"\xc3\xa9t\xc3\xa9\""},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(v->describe(), c.description) << c.text;
    }
}

TEST(JsonValue, DynamicCopyKeepsTheLastOfARepeatedMember) {
    auto v = json::parse(R"({"b":[1,-2,2.5,"x",null,true],"a":{"k":1,"k":2}})");
    ASSERT_TRUE(v.has_value());
    // The copy is sorted by name, so a comes before b although the text has them the other way
    // round.
    EXPECT_EQ(v->to_nlohmann().dump(), R"({"a":{"k":2},"b":[1,-2,2.5,"x",null,true]})");
}

// A syntax error gets a prefix, so it can't pass for the error of the typed read that a case
// expects.
template <typename T> std::string read_error(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return "parse: " + v.error().message();
    auto r = json::read<T>(*v);
    if (r) return "(read)";
    return r.error().message();
}

TEST(JsonRead, IntegersAreRangeChecked) {
    struct Case {
        std::string text;
        std::string u32, i64, u64;
    };
    const Case cases[] = {
        {"4294967295", "(read)", "(read)", "(read)"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10", "(read)", "(read)"},
        {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2", "(read)",
         "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u32 at line 1 column 19",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19", "(read)"},
        {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 20",
         "(read)", "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
        {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3",
         "invalid type: floating point `1.0`, expected i64 at line 1 column 3",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
        {" \"1\"", "invalid type: string \"1\", expected u32 at line 1 column 4",
         "invalid type: string \"1\", expected i64 at line 1 column 4",
         "invalid type: string \"1\", expected u64 at line 1 column 4"},
        {"\n [1]", "invalid type: sequence, expected u32 at line 2 column 1",
         "invalid type: sequence, expected i64 at line 2 column 1",
         "invalid type: sequence, expected u64 at line 2 column 1"},
        {"null", "invalid type: null, expected u32 at line 1 column 4",
         "invalid type: null, expected i64 at line 1 column 4", "invalid type: null, expected u64 at line 1 column 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_error<uint32_t>(c.text), c.u32) << c.text;
        EXPECT_EQ(read_error<int64_t>(c.text), c.i64) << c.text;
        EXPECT_EQ(read_error<uint64_t>(c.text), c.u64) << c.text;
    }
    // The narrower types are tried one step past their limits, 65535 for u16 and -2147483648 for
    // i32.
    EXPECT_EQ(read_error<uint16_t>("65536"), "invalid value: integer `65536`, expected u16 at line 1 column 5");
    EXPECT_EQ(read_error<int32_t>("-2147483649"),
              "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
}

TEST(JsonRead, PlainTypesAndContainers) {
    EXPECT_EQ(read_error<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
    EXPECT_EQ(read_error<std::string>("{}"), "invalid type: map, expected a string at line 1 column 0");
    EXPECT_EQ(read_error<std::vector<uint32_t>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
    // The error carries the position of the offending element, not of the list around it.
    EXPECT_EQ(read_error<std::vector<uint32_t>>("[1, -2]"),
              "invalid value: integer `-2`, expected u32 at line 1 column 6");
    using BoolMap = std::map<std::string, bool>;
    EXPECT_EQ(read_error<BoolMap>("[]"), "invalid type: sequence, expected a map at line 1 column 0");
    EXPECT_EQ(read_error<std::optional<uint32_t>>("null"), "(read)");
    // A null leaves an optional empty. Anything else is read as the inner type, and the message
    // names that type without mentioning null.
    EXPECT_EQ(read_error<std::optional<uint32_t>>("true"),
              "invalid type: boolean `true`, expected u32 at line 1 column 4");
    EXPECT_EQ(read_error<double>("\"x\""), "invalid type: string \"x\", expected f64 at line 1 column 3");

    auto m = json::parse(R"({"b":true,"a":false,"b":false})");
    ASSERT_TRUE(m.has_value());
    auto map = json::read<std::map<std::string, bool>>(*m);
    ASSERT_TRUE(map.has_value());
    // A plain map takes the last value of a repeated name, unlike a record, which refuses the
    // repetition unless told otherwise.
    EXPECT_EQ(*map, (std::map<std::string, bool>{{"a", false}, {"b", false}}));
}

enum class Colour { Red, Green, Blue };
// The order of the rows is the order in which error messages list the names.
constexpr std::pair<std::string_view, Colour> colours[] = {
    {"red", Colour::Red}, {"green", Colour::Green}, {"blue", Colour::Blue}};

// The parse result is used unchecked, so the text passed in has to be valid JSON.
std::string colour_error(std::string_view text) {
    auto v = json::parse(text);
    auto c = json::read_enum(*v, colours);
    return c ? "(read)" : c.error().message();
}

TEST(JsonRead, EnumerationsByName) {
    auto v = json::parse("\"green\"");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json::read_enum(*v, colours), Colour::Green);
    // Names are matched with their case, and the error points at the string's closing quote,
    // column 7.
    EXPECT_EQ(colour_error("\"Green\""),
              "unknown variant `Green`, expected one of `red`, `green`, `blue` at line 1 column 7");
    EXPECT_EQ(colour_error("3"), "invalid type: integer `3`, expected variant identifier at line 1 column 1");

    // Two names are joined by "or"; the three colours above show the longer form, "expected one
    // of".
    const std::string_view one[] = {"a"}, two[] = {"a", "b"};
    EXPECT_EQ(json::one_of(one), "`a`");
    EXPECT_EQ(json::one_of(two), "`a` or `b`");
}

// A record as the core's readers declare them.
struct Sample {
    uint32_t id = 0;
    std::string path;
    // Starts as true, so a test can tell a member that was left out from one that was read as
    // false.
    bool flag = true;
    std::optional<int64_t> when;
    std::vector<std::string> tags;
    Colour colour = Colour::Red;
};

json::Read<Sample> read_sample(const json::Value& v) {
    Sample s;
    // The first text names the record when the value is of the wrong type, the second when the
    // array form has the wrong length.
    json::Record rec(v, "struct Sample", "struct Sample with 6 elements");
    // The order of these calls matters: it is the order of the elements in the array form, and the
    // order in which missing fields are looked for, so an empty object complains about id. A
    // nullable field takes null as empty, while an optional one may be left out but refuses null.
    QX_JSON_CHECK(rec.required("id", s.id)
                      .required("path", s.path)
                      .optional("flag", s.flag)
                      .nullable("when", s.when)
                      .optional("tags", s.tags)
                      .optional("colour", s.colour, [](const json::Value& c) { return json::read_enum(c, colours); })
                      .finish());
    return s;
}

std::string sample_error(std::string_view text) {
    // The whole text is parsed before the record is read, so stray text after an object is
    // reported ahead of its missing fields.
    auto s = json::parse_with(text, read_sample);
    return s ? "(read)" : s.error().message();
}

TEST(JsonRecord, ReadsFieldsAndRefusesWhatTheRecordForbids) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Unknown members such as note are skipped. A missing field is reported at the closing brace,
    // as nothing else marks its place. A duplicate is reported at the second name, before its
    // value is looked at: in {"id":1,"id":2 that name ends at column 12. The array form may stop
    // early as long as the required fields are there, and the rest keep their defaults; too few or
    // too many elements are a length error.
    const Case cases[] = {
        {R"({"id":1,"path":"/a"})", "(read)"},
        {R"({"path":"/a","id":1,"note":[1,{"y":2}],"when":null})", "(read)"},
        {R"({"path":"/a"})", "missing field `id` at line 1 column 13"},
        {"{}", "missing field `id` at line 1 column 2"},
        {R"({"id":1})", "missing field `path` at line 1 column 8"},
        {R"({"id":1,"id":2,"path":"x"})", "duplicate field `id` at line 1 column 12"},
        {R"({"id":"1","path":"x"})", "invalid type: string \"1\", expected u32 at line 1 column 9"},
        // Members are taken in the order they stand: a bad first value wins over a later duplicate.
        {R"({"id":"x","id":1})", "invalid type: string \"x\", expected u32 at line 1 column 9"},
        {R"({"id":1,"id":"x"})", "duplicate field `id` at line 1 column 12"},
        {R"({"id":1,"path":"x","flag":null})", "invalid type: null, expected a boolean at line 1 column 30"},
        {R"({"id":1,"path":"x","when":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 29"},
        {R"({"id":1,"path":"x","colour":"pink"})",
         "unknown variant `pink`, expected one of `red`, `green`, `blue` at line 1 column 34"},
        {R"({"id":1,"path":"x","tags":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 32"},
        {R"([1,"/a"])", "(read)"},
        {R"([1,"/a",false,null,["t"],"blue"])", "(read)"},
        {"[1]", "invalid length 1, expected struct Sample with 6 elements at line 1 column 3"},
        {"[]", "invalid length 0, expected struct Sample with 6 elements at line 1 column 2"},
        {R"([1,"/a",false,null,["t"],"blue",9])",
         "invalid length 7, expected struct Sample with 6 elements at line 1 column 34"},
        {R"([1,2])", "invalid type: integer `2`, expected a string at line 1 column 4"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_error(c.text), c.message) << c.text;

    // Every value differs from the field's default, so an element that was dropped or put into the
    // wrong field would show.
    auto s = json::parse_with(R"([7,"/p",false,-4,["t","u"],"blue"])", read_sample);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->id, 7u);
    EXPECT_EQ(s->path, "/p");
    EXPECT_FALSE(s->flag);
    EXPECT_EQ(s->when, -4);
    EXPECT_EQ(s->tags, (std::vector<std::string>{"t", "u"}));
    EXPECT_EQ(s->colour, Colour::Blue);

    // The fields left out keep what the struct started with, including the flag that is true by
    // default.
    auto d = json::parse_with(R"({"id":1,"path":"/a"})", read_sample);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->flag);
    EXPECT_FALSE(d->when.has_value());
    EXPECT_EQ(d->colour, Colour::Red);
}

TEST(JsonRecord, ObjectOnlyRecordRefusesTheArrayForm) {
    auto v = json::parse("[1]");
    uint32_t id = 0;
    // Without the second text the record has no array form, so a list is a value of the wrong type
    // and its elements are not looked at.
    json::Record rec(*v, "struct Only");
    auto r = rec.optional("id", id).finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "invalid type: sequence, expected struct Only at line 1 column 0");
}

TEST(JsonRecord, AliasIsOneMember) {
    auto read = [](std::string_view text) -> std::string {
        auto v = json::parse(text);
        std::optional<int64_t> mtime;
        json::Record rec(*v, "struct Item");
        // The alias stands for the field declared before it. Both spellings fill the same field
        // and share one check for duplicates.
        auto r = rec.nullable("mtime", mtime).alias("modified", "mtime").finish();
        if (!r) return r.error().message();
        return mtime ? std::to_string(*mtime) : "none";
    };
    EXPECT_EQ(read(R"({"modified":5})"), "5");
    EXPECT_EQ(read(R"({"mtime":null})"), "none");
    // The message gives the field's main name even when the alias is the one repeated, while the
    // column is where the second name ends, here 21.
    EXPECT_EQ(read(R"({"mtime":1,"modified":2})"), "duplicate field `mtime` at line 1 column 21");
    EXPECT_EQ(read(R"({"modified":1,"modified":2})"), "duplicate field `mtime` at line 1 column 24");
}

TEST(JsonRecord, LastWinsAndExtraMembers) {
    auto v = json::parse(R"({"version":1,"zeta":1,"alpha":{"b":1},"version":2,"zeta":[2]})");
    uint32_t version = 0;
    std::map<std::string, nlohmann::json> extra;
    json::Record rec(*v, "struct Manifest");
    // Nothing is read until finish, which is why last_wins and extra may follow the field they
    // affect. The extra map receives the members that were not declared, so version is not among
    // them.
    ASSERT_TRUE(rec.required("version", version).last_wins().extra(extra).finish().has_value());
    EXPECT_EQ(version, 2u);
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra["alpha"].dump(), R"({"b":1})");
    // The rule that the last value wins holds for undeclared members too, so the list replaces the
    // earlier 1.
    EXPECT_EQ(extra["zeta"].dump(), "[2]");

    // Only the last value is read, so an earlier bad one is no fault.
    auto w = json::parse(R"({"version":"x","version":3})");
    json::Record again(*w, "struct Manifest");
    ASSERT_TRUE(again.required("version", version).last_wins().finish().has_value());
    EXPECT_EQ(version, 3u);
}

TEST(JsonRecord, TaggedRecords) {
    const std::string_view kinds[] = {"download", "upload", "import", "backup"};
    auto tag = [&](std::string_view text) -> std::string {
        auto v = json::parse(text);
        // Gives the index of the tag in the list of kinds, so upload is 1 and backup is 3. In an
        // object the tag may stand anywhere, in an array it has to be the first element.
        auto r = json::read_tag(*v, "type", "internally tagged enum JobRequest", kinds);
        return r ? std::to_string(*r) : r.error().message();
    };
    EXPECT_EQ(tag(R"({"paths":[],"type":"upload"})"), "1");
    EXPECT_EQ(tag(R"(["backup","/x"])"), "3");
    EXPECT_EQ(tag(R"({"x":1})"), "missing field `type` at line 1 column 7");
    EXPECT_EQ(tag("[]"), "missing field `type` at line 1 column 2");
    EXPECT_EQ(tag(R"({"type":"move"})"),
              "unknown variant `move`, expected one of `download`, `upload`, `import`, `backup` at line 1 column 14");
    EXPECT_EQ(tag(R"({"type":"import","type":"backup"})"), "duplicate field `type` at line 1 column 23");
    EXPECT_EQ(tag(R"({"type":5})"), "invalid type: integer `5`, expected variant identifier at line 1 column 9");
    EXPECT_EQ(tag("5"), "invalid type: integer `5`, expected internally tagged enum JobRequest at line 1 column 1");

    // The fields of the array form follow the tag.
    auto v = json::parse(R"(["backup","/x"])");
    std::string destination;
    // The final 1 is the number of leading elements to pass over, here the tag, so destination is
    // read from the second element.
    json::Record rec(*v, "struct variant JobRequest::Backup", "struct variant JobRequest::Backup with 2 elements", 1);
    ASSERT_TRUE(rec.required("destination", destination).finish().has_value());
    EXPECT_EQ(destination, "/x");
    auto short_form = json::parse(R"(["backup"])");
    json::Record short_rec(*short_form, "struct variant JobRequest::Backup",
                           "struct variant JobRequest::Backup with 2 elements", 1);
    auto r = short_rec.required("destination", destination).finish();
    ASSERT_FALSE(r.has_value());
    // The length counts the fields after the tag, so an array holding nothing but the tag has
    // length 0.
    EXPECT_EQ(r.error().message(),
              "invalid length 0, expected struct variant JobRequest::Backup with 2 elements at line 1 column 10");
}

TEST(JsonRecord, NestedRecordsThroughCombinators) {
    struct Rule {
        uint32_t storage_id = 0;
        std::string path;
    };
    auto read_rule = [](const json::Value& v) -> json::Read<Rule> {
        // Filled in place and returned only when the check passes, so a half-read rule does not
        // get out.
        Rule r;
        json::Record rec(v, "struct ExcludeRule", "struct ExcludeRule with 2 elements");
        QX_JSON_CHECK(rec.required("storage_id", r.storage_id).required("path", r.path).finish());
        return r;
    };
    // Turns the reader of one rule into a reader of a list of them. Each element chooses its own
    // form, so arrays and objects may stand side by side.
    auto read_rules = json::sequence_of(read_rule);
    auto ok = json::parse_with(R"([[65537,"/DCIM"],{"path":"/a","storage_id":2,"x":0}])", read_rules);
    ASSERT_TRUE(ok.has_value());
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0].storage_id, 65537u);
    EXPECT_EQ((*ok)[1].path, "/a");
    auto bad = json::parse_with("[\n  {\"storage_id\": 1}\n]", read_rules);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "missing field `path` at line 2 column 19");
    auto short_rule = json::parse_with("[[1]]", read_rules);
    ASSERT_FALSE(short_rule.has_value());
    EXPECT_EQ(short_rule.error().message(),
              "invalid length 1, expected struct ExcludeRule with 2 elements at line 1 column 4");
}

TEST(JsonReadError, MessageAddsThePosition) {
    // The description and the position are stored apart and joined when the message is asked for,
    // line first and then column.
    EXPECT_EQ((json::ReadError{"missing field `x`", {2, 5}}).message(), "missing field `x` at line 2 column 5");
}
} // namespace
