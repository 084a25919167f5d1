/*
 * Reads a script command from JSON into a MockCommand without applying it to a phone.
 * parse_command hands the text to the JSON reader, which calls read_command on the parsed value;
 * that picks the kind from the tag, then reads the fields the kind needs. Limits on a file's path
 * and size are checked here, so their errors can point at a position in the text.
 */
#include "mock/command.hpp"

#include "mock/content.hpp"
#include "mock/phone.hpp"
#include "json/reader.hpp"

namespace qx::mock {

namespace {

// The position of a name is cast straight to MockCommand::Kind, so this order must match the enum:
// "plug" is at index 3, as is Kind::Plug. Add or move entries in both places together.
constexpr std::string_view NAMES[] = {"lock",
                                      "unlock",
                                      "unplug",
                                      "plug",
                                      "busy",
                                      "free",
                                      "add_file",
                                      "remove_file",
                                      "silent",
                                      "answer",
                                      "restart",
                                      "unreadable_objects",
                                      "readable_objects"};

// The value of a field in the object form, or element `index` after the tag in
// the array form; null when it is not there.
const json::Value* field(const json::Value& v, std::string_view name, size_t index) {
    if (v.is_object()) return v.find(name);
    // The tag takes element 0, hence the shift by one: in ["add_file", "a.txt", 5], index 1 is the
    // size, 5.
    if (v.is_array() && index + 1 < v.items().size()) return &v.items()[index + 1];
    return nullptr;
}

} // namespace

json::Read<MockCommand> read_command(const json::Value& v) {
    const size_t index = QX_JSON_TRY(json::read_tag(v, "cmd", "internally tagged enum MockCommand", NAMES));
    MockCommand c;
    c.kind = static_cast<MockCommand::Kind>(index);
    switch (c.kind) {
    case MockCommand::Kind::Busy: {
        json::Record rec(v, "struct variant MockCommand::Busy", "struct variant MockCommand::Busy with 2 elements", 1);
        QX_JSON_CHECK(rec.required("process", c.process).optional("apps", c.apps).finish());
        break;
    }
    case MockCommand::Kind::AddFile: {
        json::Record rec(v, "struct variant MockCommand::AddFile",
                         "struct variant MockCommand::AddFile with 2 elements", 1);
        QX_JSON_CHECK(rec.required("path", c.path).required("size", c.size).finish());
        // Runs after finish has succeeded, so the required field is present and the pointer from
        // field can be dereferenced. The index passed must follow the order of the required calls
        // above.
        if (auto ok = check_file_path(c.path); !ok)
            return json::read_error(ok.error().text(), field(v, "path", 0)->end());
        // A size equal to the limit is still accepted.
        if (c.size > HELD_CONTENT_LIMIT)
            return json::read_error("size " + std::to_string(c.size) + " is more than the " +
                                        std::to_string(HELD_CONTENT_LIMIT) +
                                        " bytes the simulated phone keeps in memory for a file; larger files "
                                        "belong in the fixture with \"synthetic\": true",
                                    field(v, "size", 1)->end());
        break;
    }
    case MockCommand::Kind::RemoveFile: {
        json::Record rec(v, "struct variant MockCommand::RemoveFile",
                         "struct variant MockCommand::RemoveFile with 1 element", 1);
        QX_JSON_CHECK(rec.required("path", c.path).finish());
        break;
    }
    // The other kinds carry no fields, so the tag alone completes them.
    default: break;
    }
    return c;
}

Result<MockCommand> parse_command(std::string_view text) {
    auto c = json::parse_with(text, read_command);
    if (!c) return fail(error::Error::invalid_argument(c.error().message()));
    return std::move(*c);
}

} // namespace qx::mock
