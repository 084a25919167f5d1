// Recording imported media through the C interface.
#include <filesystem>
#include <string>

#include <unistd.h>

#include "support.hpp"

namespace {

using qxtest::message_of;
using qxtest::Mock;
using qxtest::Phone;
using qxtest::Text;

class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
        // mutable string and can't be a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-import-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const char* name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

TEST(Import, MarkImportedCountsNewItemsOnly) {
    Mock mock;
    Phone phone(mock.get());
    TempDir dir;
    // The test never creates the "data" folder, so the first step also shows that marking creates
    // the missing parent of the history file.
    const std::string state = dir.file("data/imports.json");
    struct Step {
        const char* items;
        uint32_t added;
    };
    // The steps share one history and depend on their order: a.jpg counts 1 the first time and 0
    // the second. An item is either an array of storage id, path and size or an object with
    // members in any order, where a null time and an unknown member are accepted.
    const Step steps[] = {
        {R"([[65537,"/DCIM/Camera/a.jpg",10]])", 1},
        {R"([[65537,"/DCIM/Camera/a.jpg",10]])", 0},
        {R"([{"storage_id":65537,"path":"/DCIM/Camera/b.jpg","size":3,"modified":1700000000},)"
         R"({"path":"/DCIM/Camera/c.jpg","size":4,"storage_id":65537,"mtime":null,"extra":true}])",
         2},
        {"[]", 0},
    };
    for (const auto& step : steps) {
        // No step expects 99, so a call that returned 0 without writing the count would fail even
        // where the expected count is 0.
        uint32_t added = 99;
        Text err;
        ASSERT_EQ(qx_import_mark_imported(phone.get(), state.c_str(), step.items, &added, err.slot()), 0) << err.str();
        EXPECT_EQ(added, step.added) << step.items;
    }
    EXPECT_TRUE(std::filesystem::exists(state));
    EXPECT_EQ(qx_import_mark_imported(phone.get(), state.c_str(), "[]", nullptr, nullptr), 0);
}

TEST(Import, MarkImportedArguments) {
    Mock mock;
    Phone phone(mock.get());
    TempDir dir;
    const std::string state = dir.file("imports.json");
    struct Case {
        const char* state;
        const char* items;
        const char* message;
    };
    // The first row leaves out both arguments and gets the message about the items, which shows
    // that they are checked before the state file. In the fifth row "modified" and "mtime" count
    // as the same field, hence the duplicate.
    const Case cases[] = {
        {nullptr, nullptr, "The items is missing"},
        {state.c_str(), "\xFF", "The items isn't UTF-8"},
        {nullptr, "[]", "The state file is missing"},
        {"\xFF", "[]", "The state file isn't UTF-8"},
        {state.c_str(), R"([{"storage_id":1,"path":"/a","size":1,"mtime":1,"modified":2}])",
         "items: duplicate field `mtime` at line 1 column "},
        {state.c_str(), R"([{"storage_id":1,"size":1}])", "items: missing field `path` at line 1 column "},
        {state.c_str(), R"([[1,"/a"]])",
         "items: invalid length 2, expected struct MarkItem with 4 elements at line 1 column "},
        {state.c_str(), R"({"storage_id":1})", "items: invalid type: map, expected a sequence at line 1 column "},
    };
    for (const auto& c : cases) {
        uint32_t added = 99;
        Text err;
        EXPECT_EQ(qx_import_mark_imported(phone.get(), c.state, c.items, &added, err.slot()), 14) << c.message;
        // A refused call leaves the caller's count as it was.
        EXPECT_EQ(added, 99u);
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test and the column number stays open.
        EXPECT_EQ(message_of(err.str()).rfind(c.message, 0), 0u) << err.str();
    }
    EXPECT_FALSE(std::filesystem::exists(state));
}

TEST(Import, UnreadableHistoryIsAnError) {
    Mock mock;
    Phone phone(mock.get());
    TempDir dir;
    const std::string state = dir.file("imports.json");
    {
        FILE* f = fopen(state.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("{not json", f);
        // Closing flushes the text to disk, so the library reads the broken history and not an
        // empty file.
        fclose(f);
    }
    Text err;
    // The items are valid here, so status 11 comes from the history itself, unlike the 14 given
    // for bad arguments.
    EXPECT_EQ(qx_import_mark_imported(phone.get(), state.c_str(), R"([[65537,"/a.jpg",1]])", nullptr, err.slot()), 11)
        << err.str();
    EXPECT_EQ(message_of(err.str()).rfind("The import history at " + state + " can't be read (", 0), 0u) << err.str();
}

// The count answers the pending list's length, also with options and a
// history, and fails as the list does on a history it cannot read.
TEST(Import, PendingCountIsThePendingListsLength) {
    Mock mock;
    Phone phone(mock.get());
    TempDir dir;
    const std::string state = dir.file("imports.json");
    // The pending list's text, and its number of entries.
    auto listed = [&](const char* options) {
        // The lambda returns a value, and ASSERT macros work only in functions returning void, so
        // failures are recorded with EXPECT.
        Text out, err;
        EXPECT_EQ(qx_import_pending(phone.get(), state.c_str(), options, out.slot(), err.slot()), 0) << err.str();
        return out.str();
    };
    auto entries_in = [](const std::string& list) {
        size_t n = 0;
        // Each entry has one "handle" key, so counting the keys counts the entries without a JSON
        // parser.
        for (size_t at = list.find("\"handle\":"); at != std::string::npos; at = list.find("\"handle\":", at + 1)) ++n;
        return n;
    };
    auto counted = [&](const char* options) {
        uint64_t count = 12345;
        Text err;
        EXPECT_EQ(qx_import_pending_count(phone.get(), state.c_str(), options, &count, err.slot()), 0) << err.str();
        return count;
    };
    // Null selects the default options, and the folder that doesn't exist covers a list with no
    // entries.
    const char* const options[] = {nullptr, R"({"folders":["DCIM","Pictures","Movies","Screenshots"]})",
                                   R"({"folders":["Nowhere"]})"};
    for (const char* o : options) EXPECT_EQ(counted(o), entries_in(listed(o))) << (o ? o : "defaults");
    const std::string all = listed(nullptr);
    const size_t found = entries_in(all);
    // With at least two entries, marking one still leaves something to count.
    ASSERT_GE(found, 2u);
    // The first entry (a flat object) marked as imported.
    const std::string first = all.substr(0, all.find('}') + 1) + "]";
    // The list is cut after its first closing brace and given a new bracket, so [{a},{b}] becomes
    // [{a}]. A pending entry is therefore accepted unchanged as an item to mark, but a nested
    // object inside it would break the cut.
    ASSERT_EQ(qx_import_mark_imported(phone.get(), state.c_str(), first.c_str(), nullptr, nullptr), 0) << first;
    EXPECT_EQ(counted(nullptr), found - 1);
    EXPECT_EQ(counted(R"({"folders":["Nowhere"]})"), 0u);
    EXPECT_EQ(qx_import_pending_count(phone.get(), state.c_str(), nullptr, nullptr, nullptr), 0);

    {
        // Opening with "w" empties the valid history written above, and the text put in its place
        // stops in the middle of a key.
        FILE* f = fopen(state.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("{\"version\":1,\"dev", f);
        fclose(f);
    }
    uint64_t count = 12345;
    Text err;
    EXPECT_EQ(qx_import_pending_count(phone.get(), state.c_str(), nullptr, &count, err.slot()), 11) << err.str();
    // As with marking, a failed count leaves the slot alone; a 0 here would look like nothing left
    // to import.
    EXPECT_EQ(count, 12345u);
    EXPECT_EQ(message_of(err.str()).rfind("The import history at " + state + " can't be read (", 0), 0u) << err.str();
    Text blank;
    EXPECT_EQ(qx_import_pending_count(phone.get(), nullptr, nullptr, &count, blank.slot()), 14);
    EXPECT_EQ(message_of(blank.str()), "The state file is missing");
}

} // namespace
