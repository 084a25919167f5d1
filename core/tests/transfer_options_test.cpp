/*
 * Checks how transfer options are read from JSON: the defaults, every member set, and the exact
 * message for each kind of bad input. Text goes through parse_with and TransferOptions::from_json,
 * which yield either options or an error. The tests also cover how a per-file choice overrides the
 * general one, and the names given to the collision choices.
 */
#include "transfer/options.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"

using qx::transfer::Collision;
using qx::transfer::TransferOptions;

namespace {

// Accepted text gives "(read)", so input that should have been refused fails as a plain mismatch
// with the expected message.
std::string options_read_error(std::string_view text) {
    auto o = qx::json::parse_with(text, TransferOptions::from_json);
    return o ? "(read)" : o.error().message();
}

TEST(TransferOptions, DefaultsForAnEmptyObject) {
    auto o = qx::json::parse_with("{}", TransferOptions::from_json);
    ASSERT_TRUE(o.has_value());
    // This equality would hold whatever the defaults were, so the lines after it fix each value.
    EXPECT_EQ(*o, TransferOptions{});
    EXPECT_EQ(o->collision, Collision::KeepBoth);
    EXPECT_TRUE(o->resume);
    EXPECT_TRUE(o->keep_dates);
    EXPECT_EQ(o->chunk_size, 8388608u);
    EXPECT_TRUE(o->per_file.empty());
    EXPECT_FALSE(o->delete_after);
    EXPECT_TRUE(o->safe_names);
}

TEST(TransferOptions, ReadsEveryMember) {
    // The members come in no special order, and the unknown "note" is skipped along with its
    // nested value.
    auto o = qx::json::parse_with(
        R"({"safe_names":false,"delete_after":true,"per_file":{"/DCIM/a.jpg":"replace","/b":"keep_both"},
            "chunk_size":65536,"keep_dates":false,"resume":false,"collision":"skip","note":{"x":[1]}})",
        TransferOptions::from_json);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->collision, Collision::Skip);
    EXPECT_FALSE(o->resume);
    EXPECT_FALSE(o->keep_dates);
    EXPECT_EQ(o->chunk_size, 65536u);
    EXPECT_TRUE(o->delete_after);
    EXPECT_FALSE(o->safe_names);
    // The per-file choice wins for its own file only.
    EXPECT_EQ(o->collision_for("/DCIM/a.jpg"), Collision::Replace);
    EXPECT_EQ(o->collision_for("/b"), Collision::KeepBoth);
    EXPECT_EQ(o->collision_for("/DCIM/c.jpg"), Collision::Skip);
    // Paths are matched by exact case, so this one falls back to the general choice.
    EXPECT_EQ(o->collision_for("/dcim/a.jpg"), Collision::Skip);
}

TEST(TransferOptions, RefusesBadMembers) {
    struct Case {
        std::string text, message;
    };
    // Columns count from 1. A bad scalar is reported at its last character: "merge" with its
    // quotes fills columns 15 to 21. A list is reported just before its bracket, hence column 0
    // for "[true]". A repeated member is an error, even where a later value could have won.
    const Case cases[] = {
        {R"({"collision": "merge"})",
         "unknown variant `merge`, expected one of `skip`, `replace`, `keep_both` at line 1 column 21"},
        {R"({"per_file": {"/a": "overwrite"}})",
         "unknown variant `overwrite`, expected one of `skip`, `replace`, `keep_both` at line 1 column 31"},
        {R"({"collision": 1})", "invalid type: integer `1`, expected variant identifier at line 1 column 15"},
        {R"({"resume": true, "resume": false})", "duplicate field `resume` at line 1 column 25"},
        {R"({"resume": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {R"({"chunk_size": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 17"},
        {R"({"chunk_size": 1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 18"},
        {R"({"per_file": []})", "invalid type: sequence, expected a map at line 1 column 13"},
        {"null", "invalid type: null, expected struct TransferOptions at line 1 column 4"},
        {"[true]", "invalid type: sequence, expected struct TransferOptions at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(options_read_error(c.text), c.message) << c.text;
}

// These are the same spellings the reader accepts.
TEST(TransferOptions, CollisionNames) {
    EXPECT_STREQ(qx::transfer::collision_name(Collision::Skip), "skip");
    EXPECT_STREQ(qx::transfer::collision_name(Collision::Replace), "replace");
    EXPECT_STREQ(qx::transfer::collision_name(Collision::KeepBoth), "keep_both");
}

} // namespace
