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
    const std::string state = dir.file("data/imports.json");
    struct Step {
        const char* items;
        uint32_t added;
    };
    const Step steps[] = {
        {R"([[65537,"/DCIM/Camera/a.jpg",10]])", 1},
        {R"([[65537,"/DCIM/Camera/a.jpg",10]])", 0},
        {R"([{"storage_id":65537,"path":"/DCIM/Camera/b.jpg","size":3,"modified":1700000000},)"
         R"({"path":"/DCIM/Camera/c.jpg","size":4,"storage_id":65537,"mtime":null,"extra":true}])",
         2},
        {"[]", 0},
    };
    for (const auto& step : steps) {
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
    const Case cases[] = {
        {nullptr, nullptr, "The items is missing"},
        {state.c_str(), "\xFF", "The items isn't UTF-8"},
        {nullptr, "[]", "The state file is missing"},
        {"\xFF", "[]", "The state file isn't UTF-8"},
        {state.c_str(), R"([{"storage_id":1,"path":"/a","size":1,"mtime":1,"modified":2}])",
         "items: duplicate field `mtime` at line 1 column "},
        {state.c_str(), R"([{"storage_id":1,"size":1}])", "items: missing field `path` at line 1 column "},
        {state.c_str(), R"([[1,"/a"]])", "items: invalid length 2, expected struct MarkItem with 4 elements at line 1 column "},
        {state.c_str(), R"({"storage_id":1})", "items: invalid type: map, expected a sequence at line 1 column "},
    };
    for (const auto& c : cases) {
        uint32_t added = 99;
        Text err;
        EXPECT_EQ(qx_import_mark_imported(phone.get(), c.state, c.items, &added, err.slot()), 14) << c.message;
        EXPECT_EQ(added, 99u);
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
        fclose(f);
    }
    Text err;
    EXPECT_EQ(qx_import_mark_imported(phone.get(), state.c_str(), R"([[65537,"/a.jpg",1]])", nullptr, err.slot()), 11)
        << err.str();
    EXPECT_EQ(message_of(err.str()).rfind("The import history at " + state + " can't be read (", 0), 0u) << err.str();
}

}  // namespace
