// A parsed JSON value that remembers where it stood in its text, so that the
// readers of the core's own formats can name a fault by line and column.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx::json {

// A place in the text: the line (from 1) and the number of bytes read on that
// line, so the column of a character is its 1-based byte position in its line.
struct Position {
    uint32_t line = 1;
    uint32_t column = 0;

    bool operator==(const Position&) const = default;
};

// A reader's description of a problem and where it was found.
struct ReadError {
    std::string description;
    Position position;

    // The description followed by " at line L column C".
    std::string message() const;
};

template <typename T> using Read = std::expected<T, ReadError>;
using ReadStatus = std::expected<void, ReadError>;

inline std::unexpected<ReadError> read_error(std::string description, Position at) {
    return std::unexpected(ReadError{std::move(description), at});
}

class Value {
  public:
    enum class Kind : uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
    struct Member;

    Value() = default;

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_object() const { return kind_ == Kind::Object; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_number() const { return kind_ == Kind::Unsigned || kind_ == Kind::Signed || kind_ == Kind::Float; }

    // The scalar held; meaningful only for the matching kind.
    bool boolean() const { return scalar_.b; }
    uint64_t unsigned_value() const { return scalar_.u; }
    int64_t signed_value() const { return scalar_.i; } // always negative
    double float_value() const { return scalar_.f; }
    const std::string& string() const { return text_; }
    const std::vector<Value>& items() const { return items_; }
    const std::vector<Member>& members() const { return members_; }

    // The first member of an object with this name, or null.
    const Value* find(std::string_view key) const;

    // Where the value stands: `start` is the position of its first character
    // (where a fault in it is seen), `before` the position just before it, and
    // `end` the position of its last character.
    Position start() const { return start_; }
    Position before() const { return before_; }
    Position end() const { return end_; }

    // What the value is, as an "invalid type" message names it: null,
    // boolean `true`, integer `5`, floating point `1.5`, string "abc",
    // sequence, map.
    std::string describe() const;

    // A dynamic copy. Of a member given twice in one object the last one counts.
    nlohmann::json to_nlohmann() const;

  private:
    friend class Parser;

    Kind kind_ = Kind::Null;
    union {
        bool b;
        uint64_t u;
        int64_t i;
        double f;
    } scalar_{.u = 0};
    std::string text_;
    std::vector<Value> items_;
    std::vector<Member> members_;
    Position start_, before_, end_;
};

struct Value::Member {
    std::string key;
    Position key_end; // the closing quote of the name
    Value value;
};

// Parses a text holding exactly one JSON value, optionally surrounded by JSON
// white space. Nesting deeper than 128 arrays and objects is refused.
Read<Value> parse(std::string_view text);

inline constexpr int max_depth = 128;

// One array of a text whose items a parse hands over one at a time, as it
// reads them, rather than keep them in the tree: the value of the first
// member named `member` of a top-level object, or the element `index` of a
// top-level array. A list of a million records is so never held whole.
struct StreamedItems {
    std::string_view member;
    size_t index = 0;
    std::function<void(Value&& item)> take;
};

// As parse, but the items of the array that `streamed` names go to its
// `take`, in order, each once read whole; the tree keeps that array, empty,
// in its place. Text that fails to parse may have handed over some items.
Read<Value> parse(std::string_view text, const StreamedItems& streamed);

} // namespace qx::json

// Propagates the error of an expression returning a Read<T>, else yields its value.
#define QX_JSON_TRY(expr)                                                                                              \
    ({                                                                                                                 \
        auto&& qx_json_result_ = (expr);                                                                               \
        if (!qx_json_result_) return std::unexpected(std::move(qx_json_result_).error());                              \
        std::move(qx_json_result_).value();                                                                            \
    })

// Propagates the error of an expression returning a ReadStatus.
#define QX_JSON_CHECK(expr)                                                                                            \
    do {                                                                                                               \
        auto&& qx_json_check_ = (expr);                                                                                \
        if (!qx_json_check_) return std::unexpected(std::move(qx_json_check_).error());                                \
    } while (0)
