// The positioned JSON parser behind qx::json::parse.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "json/value.hpp"

namespace qx::json {

// A recursive-descent parser over one text: value looks at the next byte and hands over to
// literal, string, array, object or number, and the two containers call value again for their
// contents. All methods share the cursor i_, and results are written in place into a Value owned
// by the caller, so after a failure that Value is partly filled. run hands the tree out only on
// success. The cursor is not rewound, so a Parser serves for one run.
class Parser {
  public:
    explicit Parser(std::string_view text, const StreamedItems* streamed = nullptr) : s_(text), streamed_(streamed) {}

    // The root is read at depth 0. White space may follow it, but anything else is an error, so `1
    // 2` fails at the 2. An empty or blank text fails inside value.
    Read<Value> run() {
        Value root;
        if (auto st = value(root, 0); !st) return std::unexpected(std::move(st).error());
        skip_space();
        if (i_ < s_.size()) return read_error("trailing characters", peek_pos());
        return root;
    }

  private:
    // A view, not a copy: the text must outlive the parser. Keys and strings are copied out of it
    // as they are decoded.
    std::string_view s_;
    // Null when nothing is streamed. array uses it without a test when its streamed argument is
    // true, because that flag is raised only after this pointer was found non-null.
    const StreamedItems* streamed_ = nullptr;
    // The value about to be read is the streamed array, if it is an array.
    bool stream_next_ = false;
    // Bytes consumed so far, and so also the index of the next byte. It may equal the size of the
    // text but does not pass it.
    size_t i_ = 0;
    // Lines count from 1. skip_space alone advances line_ and line_start_, so any new code that
    // steps over a line feed elsewhere would make later positions wrong.
    uint32_t line_ = 1;
    size_t line_start_ = 0;

    // The position after the first `index` bytes of the text. Line feeds only
    // ever stand in white space, so `index` is never before the current line.
    Position pos_at(size_t index) const {
        size_t col = index >= line_start_ ? index - line_start_ : 0;
        // Columns count bytes since the line start, not characters, and are capped at the 32-bit
        // maximum instead of wrapping.
        return {line_, static_cast<uint32_t>(std::min<size_t>(col, std::numeric_limits<uint32_t>::max()))};
    }
    // With `[1 x]` and the cursor on the x, three bytes are consumed: this gives column 3, while
    // peek_pos gives column 4, the 1-based column of the x itself.
    Position consumed() const { return pos_at(i_); }
    // The position of the next character (or the end of the text).
    Position peek_pos() const { return pos_at(std::min(i_ + 1, s_.size())); }
    Position end_pos() const { return pos_at(s_.size()); }

    bool at_end() const { return i_ >= s_.size(); }
    // Needs !at_end(). The cast matters because char may be signed, and bytes from 0x80 up must
    // compare as large numbers in string and utf8_length.
    unsigned char peek() const { return static_cast<unsigned char>(s_[i_]); }

    void skip_space() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++line_;
                // The next line starts after the line feed, so its first byte has column 1 in
                // peek_pos.
                line_start_ = i_ + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++i_;
        }
    }

    // depth is the number of containers around this value. The positions are taken after the white
    // space, so before_ and start_ hug the value's first byte and end_ its last one.
    ReadStatus value(Value& v, int depth) {
        // The flag is cleared before anything nested is read, so it applies to this value alone.
        // If this value is not an array, the flag is simply dropped and the value is stored as
        // usual.
        const bool streamed = std::exchange(stream_next_, false);
        skip_space();
        if (at_end()) return read_error("EOF while parsing a value", end_pos());
        v.before_ = consumed();
        v.start_ = peek_pos();
        switch (peek()) {
        case 'n':
            QX_JSON_CHECK(literal("null"));
            v.kind_ = Value::Kind::Null;
            break;
        case 't':
            QX_JSON_CHECK(literal("true"));
            v.kind_ = Value::Kind::Bool;
            v.scalar_.b = true;
            break;
        case 'f':
            QX_JSON_CHECK(literal("false"));
            v.kind_ = Value::Kind::Bool;
            v.scalar_.b = false;
            break;
        case '"':
            QX_JSON_CHECK(string(v.text_));
            v.kind_ = Value::Kind::String;
            break;
        case '[':
            // This bounds the recursion, and with it the stack that a deeply nested text can use.
            // Scalars are still accepted at the limit; only opening another container fails.
            if (depth >= max_depth) return read_error("recursion limit exceeded", peek_pos());
            QX_JSON_CHECK(array(v, depth + 1, streamed));
            break;
        case '{':
            if (depth >= max_depth) return read_error("recursion limit exceeded", peek_pos());
            QX_JSON_CHECK(object(v, depth + 1));
            break;
        default:
            // A number can't start with `+` or `.`, so both end up as an unexpected value below.
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                QX_JSON_CHECK(number(v));
                break;
            }
            return read_error("expected value", peek_pos());
        }
        v.end_ = consumed();
        return {};
    }

    // The caller has already matched the first letter, so comparison starts at the second. What
    // follows the word is left to the caller: `nullx` passes here and then fails at the x as
    // trailing characters or a missing separator.
    ReadStatus literal(std::string_view word) {
        ++i_;
        for (size_t k = 1; k < word.size(); ++k, ++i_) {
            if (at_end()) return read_error("EOF while parsing a value", end_pos());
            if (s_[i_] != word[k]) return read_error("expected ident", peek_pos());
        }
        return {};
    }

    // depth is already that of the contents, so the outermost array runs with depth 1. An empty
    // array returns early, which lets the loop assume that an element must come next.
    ReadStatus array(Value& v, int depth, bool streamed) {
        v.kind_ = Value::Kind::Array;
        ++i_;
        skip_space();
        if (at_end()) return read_error("EOF while parsing a list", end_pos());
        if (peek() == ']') {
            ++i_;
            return {};
        }
        for (;;) {
            if (streamed) {
                // A streamed element lives only for this round, so memory does not grow with the
                // array and v.items_ stays empty. Elements are handed over as soon as they are
                // read, so a later error in the text comes after earlier elements were already
                // taken.
                Value item;
                QX_JSON_CHECK(value(item, depth));
                streamed_->take(std::move(item));
            } else {
                // The top-level array's element that is streamed.
                stream_next_ = depth == 1 && streamed_ && v.items_.size() == streamed_->index;
                // The index test above has to run before emplace_back, which changes the size. The
                // reference stays good during the nested call because that call appends to the new
                // element's own containers, not to this one.
                QX_JSON_CHECK(value(v.items_.emplace_back(), depth));
            }
            skip_space();
            if (at_end()) return read_error("EOF while parsing a list", end_pos());
            if (peek() == ']') {
                ++i_;
                return {};
            }
            if (peek() != ',') return read_error("expected `,` or `]`", peek_pos());
            ++i_;
            skip_space();
            // Checked here so that `[1,]` is reported as a trailing comma and not as a missing
            // value. If the text ends after the comma, value reports the end on the next round.
            if (!at_end() && peek() == ']') return read_error("trailing comma", peek_pos());
        }
    }

    ReadStatus object(Value& v, int depth) {
        v.kind_ = Value::Kind::Object;
        // Only the first member of the streamed name is streamed.
        bool stream_member = depth == 1 && streamed_;
        ++i_;
        skip_space();
        // At the end of the text this test is skipped and the loop reports the error.
        if (!at_end() && peek() == '}') {
            ++i_;
            return {};
        }
        for (;;) {
            skip_space();
            if (at_end()) return read_error("EOF while parsing an object", end_pos());
            if (peek() != '"') return read_error("key must be a string", peek_pos());
            // Members are kept in text order and repeated keys are all stored; it is up to the
            // reader of the tree to refuse or choose between them.
            Value::Member& m = v.members_.emplace_back();
            QX_JSON_CHECK(string(m.key));
            // The position just after the key's closing quote, kept so that a duplicate key can be
            // reported where it stands.
            m.key_end = consumed();
            skip_space();
            if (at_end()) return read_error("EOF while parsing an object", end_pos());
            if (peek() != ':') return read_error("expected `:`", peek_pos());
            ++i_;
            if (stream_member && m.key == streamed_->member) {
                stream_member = false;
                stream_next_ = true;
            }
            QX_JSON_CHECK(value(m.value, depth));
            skip_space();
            if (at_end()) return read_error("EOF while parsing an object", end_pos());
            if (peek() == '}') {
                ++i_;
                return {};
            }
            if (peek() != ',') return read_error("expected `,` or `}`", peek_pos());
            ++i_;
            skip_space();
            if (!at_end() && peek() == '}') return read_error("trailing comma", peek_pos());
        }
    }

    static int hex_digit(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits after "\u".
    Read<uint32_t> hex4() {
        // Four digits give at most 0xFFFF, so n can't overflow. On success the cursor stands after
        // the last digit; on a bad digit it stays on it for the error position.
        uint32_t n = 0;
        for (int k = 0; k < 4; ++k, ++i_) {
            if (at_end()) return read_error("EOF while parsing a string", end_pos());
            int d = hex_digit(peek());
            if (d < 0) return read_error("invalid escape", peek_pos());
            n = n * 16 + static_cast<uint32_t>(d);
        }
        return n;
    }

    // Lead byte first, then six bits per continuation byte: 0x20AC becomes E2 82 AC. string passes
    // no surrogates and nothing above 0x10FFFF, so the last branch needs no upper check.
    static void append_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The length of the well-formed UTF-8 sequence at i_, or 0.
    size_t utf8_length() const {
        auto at = [&](size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
        size_t left = s_.size() - i_;
        unsigned char c = at(0);
        // Tests the bounds before the byte, so a sequence cut off by the end of the text counts as
        // malformed and nothing past the text is read.
        auto cont = [&](size_t k) { return k < left && (at(k) & 0xC0) == 0x80; };
        // Lead bytes C0 and C1 are left out because they could only encode values below 0x80 in
        // overlong form. They fall through to 0, as do stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(1) || !cont(2)) return 0;
            if (c == 0xE0 && at(1) < 0xA0) return 0;  // overlong
            if (c == 0xED && at(1) >= 0xA0) return 0; // surrogate
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) return 0;
            if (c == 0xF0 && at(1) < 0x90) return 0;  // overlong
            if (c == 0xF4 && at(1) >= 0x90) return 0; // beyond U+10FFFF
            return 4;
        }
        return 0;
    }

    ReadStatus string(std::string& out) {
        ++i_; // the opening quote
        for (;;) {
            // Plain ASCII is gathered into a run and appended at once. The run is empty when two
            // special bytes follow each other.
            size_t run = i_;
            while (i_ < s_.size()) {
                unsigned char c = peek();
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++i_;
            }
            out.append(s_.data() + run, i_ - run);
            if (at_end()) return read_error("EOF while parsing a string", end_pos());
            unsigned char c = peek();
            if (c == '"') {
                ++i_;
                return {};
            }
            if (c < 0x20)
                return read_error("control character (\\u0000-\\u001F) found while parsing a string", peek_pos());
            if (c >= 0x80) {
                size_t n = utf8_length();
                if (n == 0) return read_error("invalid unicode code point", peek_pos());
                // The sequence was checked, so its bytes are copied unchanged and the output stays
                // valid UTF-8.
                out.append(s_.data() + i_, n);
                i_ += n;
                continue;
            }
            // A backslash.
            ++i_;
            if (at_end()) return read_error("EOF while parsing a string", end_pos());
            char e = s_[i_];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                ++i_;
                uint32_t cp = QX_JSON_TRY(hex4());
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return read_error("lone trailing surrogate in hex escape", consumed());
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (s_.substr(i_, 2) != "\\u") {
                        // A text that stops right here, or after a lone backslash, could still
                        // have become a pair, so it is reported as cut short and not as a wrong
                        // surrogate.
                        if (s_.substr(i_) == "" || s_.substr(i_) == "\\")
                            return read_error("EOF while parsing a string", end_pos());
                        return read_error("lone leading surrogate in hex escape", consumed());
                    }
                    i_ += 2;
                    uint32_t low = QX_JSON_TRY(hex4());
                    if (low < 0xDC00 || low > 0xDFFF)
                        return read_error("lone leading surrogate in hex escape", consumed());
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                continue; // hex4 has moved past the digits
            }
            default: return read_error("invalid escape", peek_pos());
            }
            // Steps past the single letter of a short escape.
            ++i_;
        }
    }

    static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON grammar by hand while marking where the parts end, then converts. Plain
    // integers that fit 64 bits keep their exact value; everything else becomes a double.
    ReadStatus number(Value& v) {
        size_t begin = i_;
        bool negative = peek() == '-';
        if (negative) {
            ++i_;
            if (at_end()) return read_error("EOF while parsing a value", end_pos());
            if (!is_digit(peek())) return read_error("invalid number", peek_pos());
        }
        size_t int_begin = i_;
        // A leading zero must be the whole integer part: `0.5` is fine, `01` is not. At this point
        // peek is known to be a digit, with or without a sign before it.
        if (peek() == '0') {
            ++i_;
            if (!at_end() && is_digit(peek())) return read_error("invalid number", peek_pos());
        } else {
            while (!at_end() && is_digit(peek())) ++i_;
        }
        size_t int_end = i_;
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++i_;
            if (at_end()) return read_error("EOF while parsing a value", end_pos());
            if (!is_digit(peek())) return read_error("invalid number", peek_pos());
            while (!at_end() && is_digit(peek())) ++i_;
        }
        // Equal to int_end when there is no fraction. The range search below stops here so that
        // exponent digits are not taken for significant ones.
        size_t frac_end = i_;
        int64_t exponent = 0;
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++i_;
            bool exp_negative = false;
            if (!at_end() && (peek() == '+' || peek() == '-')) {
                exp_negative = peek() == '-';
                ++i_;
            }
            if (at_end()) return read_error("EOF while parsing a value", end_pos());
            if (!is_digit(peek())) return read_error("invalid number", peek_pos());
            while (!at_end() && is_digit(peek())) {
                // Further digits are consumed but no longer added once the value reaches nine
                // digits, so it stays below 1000000000. The capped value only helps to tell
                // overflow from underflow; from_chars reads the exponent from the text itself.
                if (exponent < 100000000) exponent = exponent * 10 + (peek() - '0');
                ++i_;
            }
            if (exp_negative) exponent = -exponent;
        }

        if (!is_float) {
            uint64_t n = 0;
            bool overflow = false;
            for (size_t k = int_begin; k < int_end; ++k) {
                unsigned d = static_cast<unsigned char>(s_[k]) - '0';
                // Tests before multiplying, so n does not wrap. 18446744073709551615 still fits;
                // with a last digit of 6 the limit drops by one and the number goes on as a float.
                if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) {
                    overflow = true;
                    break;
                }
                n = n * 10 + d;
            }
            if (!overflow) {
                if (!negative) {
                    v.kind_ = Value::Kind::Unsigned;
                    v.scalar_.u = n;
                    return {};
                }
                // Zero is excluded so that `-0` becomes the float -0.0 and keeps its sign. A
                // Signed value from here is therefore always negative.
                if (n != 0 && n <= uint64_t(1) << 63) {
                    v.kind_ = Value::Kind::Signed;
                    // 2^63 has no positive int64_t counterpart to negate, so the minimum is
                    // written directly.
                    v.scalar_.i =
                        n == uint64_t(1) << 63 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
                    return {};
                }
            }
            // Too wide for a 64-bit integer (or a negative zero): a float.
        }

        double d = 0;
        // Starts at begin so that the minus sign is included, which from_chars accepts.
        auto [ptr, ec] = std::from_chars(s_.data() + begin, s_.data() + i_, d, std::chars_format::general);
        // from_chars gives this same code for results too large and too small and leaves d
        // unchanged, so the case has to be worked out from the digits.
        if (ec == std::errc::result_out_of_range) {
            // The decimal exponent of the first significant digit tells an
            // overflow from an underflow to zero.
            int64_t first = 0;
            bool found = false;
            for (size_t k = int_begin; k < frac_end; ++k) {
                if (s_[k] == '.') continue;
                if (s_[k] != '0') {
                    // The power of ten of this digit: 2 for the 2 in `250`, -3 for the 1 in
                    // `0.001`.
                    int64_t place =
                        k < int_end ? static_cast<int64_t>(int_end - k) - 1 : -static_cast<int64_t>(k - int_end);
                    first = place;
                    found = true;
                    break;
                }
            }
            // `1e400` gives 0 + 400 and is refused; `1e-400` gives -400 and becomes zero with the
            // sign of the text.
            if (found && first + exponent >= 0) return read_error("number out of range", consumed());
            d = negative ? -0.0 : 0.0;
        } else if (ec != std::errc() || ptr != s_.data() + i_) {
            return read_error("invalid number", consumed());
        }
        if (!std::isfinite(d)) return read_error("number out of range", consumed());
        v.kind_ = Value::Kind::Float;
        v.scalar_.f = d;
        return {};
    }
};

Read<Value> parse(std::string_view text) { return Parser(text).run(); }

// The parser keeps only a pointer to streamed, and it is gone when this call returns, so streamed
// need not live longer than the call.
Read<Value> parse(std::string_view text, const StreamedItems& streamed) { return Parser(text, &streamed).run(); }

} // namespace qx::json
