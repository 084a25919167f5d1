/*
 * Checks the history of imported files, a JSON file that maps a device key to its list of records.
 * Tests go through load, change and save, comparing both the exact text on disk and the exact
 * error messages. Updates read the file, add what is new and write it whole under a lock shared by
 * all spellings of the path, so the later tests run writers side by side and hold the lock by
 * hand. Records that could not be saved are kept in the process and joined to the next successful
 * update.
 */
#include "import/history.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace fsys = std::filesystem;
using qx::error::Error;
using qx::import::ImportRecord;
using qx::import::ImportState;
using qx::import::MarkItem;

namespace {

class ImportHistory : public ::testing::Test {
  protected:
    // The process id separates test programs running at once, and the counter separates tests
    // within one process. The history file itself is not created, so each test starts with it
    // absent.
    void SetUp() override {
        static std::atomic<int> counter{0};
        dir_ = fsys::temp_directory_path() /
               ("qx-import-history-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fsys::remove_all(dir_);
        fsys::create_directories(dir_);
        file_ = dir_ / "imports.json";
    }
    void TearDown() override {
        std::error_code ec;
        fsys::remove_all(dir_, ec);
    }

    void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The full sentence expected for a damaged history; only the parser's reason in the brackets
    // varies between cases.
    std::string unreadable(const std::string& why) const {
        return "The import history at " + file_.string() + " can't be read (" + why + "). Move it away to start over.";
    }
    // Entries of the folder other than the history itself (left-over temporary files).
    std::vector<std::string> others() const {
        std::vector<std::string> out;
        for (const auto& e : fsys::directory_iterator(dir_))
            if (e.path().filename() != "imports.json") out.push_back(e.path().filename().string());
        return out;
    }

    fsys::path dir_;
    fsys::path file_;
};

} // namespace

TEST_F(ImportHistory, MissingFileIsAnEmptyHistory) {
    auto s = ImportState::load(file_);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->version, 1u);
    EXPECT_TRUE(s->devices.empty());
    // Loading must not create the file: an absent history is an empty one in memory only.
    EXPECT_FALSE(fsys::exists(file_));
    EXPECT_EQ(s->to_text(), "{\n  \"version\": 1,\n  \"devices\": {}\n}");
}

TEST_F(ImportHistory, MarkImportedCreatesTheFileByteExact) {
    // Neither "a" nor "b" exists yet, so marking has to create the folders before it writes.
    const fsys::path nested = dir_ / "a" / "b" / "imports.json";
    auto added = qx::import::mark_imported(
        "Google|Pixel 7|X", nested,
        {{65537, "/DCIM/a.jpg", 10, 1700000000}, {65537, "/DCIM/\u00e9 \"b\".jpg", 20, std::nullopt}});
    ASSERT_TRUE(added.has_value()) << added.error().message();
    EXPECT_EQ(*added, 2u);
    std::ifstream in(nested, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The missing time of the second item is written as 0. The quotes in its path are escaped,
    // while the accented letter stays as plain UTF-8 bytes. The text ends at the closing brace,
    // with no newline.
    EXPECT_EQ(text.str(), "{\n"
                          "  \"version\": 1,\n"
                          "  \"devices\": {\n"
                          "    \"Google|Pixel 7|X\": [\n"
                          "      {\n"
                          "        \"storage_id\": 65537,\n"
                          "        \"path\": \"/DCIM/a.jpg\",\n"
                          "        \"size\": 10,\n"
                          "        \"mtime\": 1700000000\n"
                          "      },\n"
                          "      {\n"
                          "        \"storage_id\": 65537,\n"
                          "        \"path\": \"/DCIM/\u00e9 \\\"b\\\".jpg\",\n"
                          "        \"size\": 20,\n"
                          "        \"mtime\": 0\n"
                          "      }\n"
                          "    ]\n"
                          "  }\n"
                          "}");
}

TEST_F(ImportHistory, DuplicatesAddNothingButTheFileIsRewritten) {
    // Duplicates are also dropped within one call: two equal items count as one added.
    ASSERT_EQ(*qx::import::mark_imported("k", file_, {{1, "/a", 1, 5}, {1, "/a", 1, 5}}), 1u);
    // Trailing white space is still valid JSON, so the history loads. Its disappearance afterwards
    // shows that the file was written again although nothing was added.
    write(read() + "  \n"); // a change the rewrite removes
    auto again = qx::import::mark_imported("k", file_, {{1, "/a", 1, 5}});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0u);
    EXPECT_EQ(read().back(), '}');
    // Records that differ only in size are both kept.
    EXPECT_EQ(*qx::import::mark_imported("k", file_, {{1, "/a", 2, 5}}), 1u);
    EXPECT_EQ(ImportState::load(file_)->devices.at("k").size(), 2u);
}

// Structures may also be given as arrays with their members in declared order, so [7, {...}] is
// version 7 and its devices. Saving turns them into objects, drops the unknown "q", keeps the
// version and sorts keys by byte value, which puts "B" (66) before "b" (98).
TEST_F(ImportHistory, ReadsArraysKeepsVersionAndDropsUnknownMembers) {
    write(
        R"([7, {"b|m|s": [[1, "/x", 2, -3]], "B|m|s": [{"mtime": 4, "size": 5, "path": "/y", "storage_id": 6, "q": 0}]}])");
    auto s = ImportState::load(file_);
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_EQ(s->version, 7u);
    ASSERT_TRUE(s->save(file_).has_value());
    EXPECT_EQ(read(),
              "{\n  \"version\": 7,\n  \"devices\": {\n"
              "    \"B|m|s\": [\n      {\n        \"storage_id\": 6,\n        \"path\": \"/y\",\n        \"size\": 5,\n"
              "        \"mtime\": 4\n      }\n    ],\n"
              "    \"b|m|s\": [\n      {\n        \"storage_id\": 1,\n        \"path\": \"/x\",\n        \"size\": 2,\n"
              "        \"mtime\": -3\n      }\n    ]\n  }\n}");
    write(R"({"extra": 1, "version": 1, "devices": {}})");
    ASSERT_TRUE(ImportState::load(file_)->save(file_).has_value());
    EXPECT_EQ(read(), "{\n  \"version\": 1,\n  \"devices\": {}\n}");
}

TEST_F(ImportHistory, UnreadableHistoryIsNeverOverwritten) {
    struct Case {
        std::string text;
        std::string why;
    };
    // The column is where the parser stood when it found the problem. A missing member is known
    // only at the closing brace, so {"version":1} reports column 13, its last character. A
    // repeated member is reported at the end of its second name: 13 characters before it plus 9
    // for the quoted name make 22.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{}", "missing field `version` at line 1 column 2"},
        {R"({"version":1})", "missing field `devices` at line 1 column 13"},
        {R"({"version":1,"devices":{"k":[{"storage_id":1,"path":"/a","size":1}]}})",
         "missing field `mtime` at line 1 column 66"},
        {R"({"version":1,"version":1,"devices":{}})", "duplicate field `version` at line 1 column 22"},
        {R"({"version":-1,"devices":{}})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"({"version":1,"devices":[]})", "invalid type: sequence, expected a map at line 1 column 23"},
        {R"([1])", "invalid length 1, expected struct ImportState with 2 elements at line 1 column 3"},
        {R"([1,{},3])", "invalid length 3, expected struct ImportState with 2 elements at line 1 column 8"},
        {R"({"version":1,"devices":{"k":[[1,"/a",1]]}})",
         "invalid length 3, expected struct ImportRecord with 4 elements at line 1 column 39"},
        {R"({"version":1,"devices":{"k":["x"]}})",
         "invalid type: string \"x\", expected struct ImportRecord at line 1 column 32"},
        {"7", "invalid type: integer `7`, expected struct ImportState at line 1 column 1"},
        {R"({"version":1,"devices":{}} {})", "trailing characters at line 1 column 28"},
    };
    for (const auto& c : cases) {
        write(c.text);
        auto s = ImportState::load(file_);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_TRUE(s.error().is(Error::Variant::Io));
        EXPECT_EQ(s.error().message(), unreadable(c.why)) << c.text;
        // Marking has to load the history first, so it fails with the same message and writes
        // nothing. The bytes on disk stay as they were, and no temporary file appears beside them.
        auto marked = qx::import::mark_imported("k", file_, {{1, "/a", 1, 0}});
        ASSERT_FALSE(marked.has_value());
        EXPECT_EQ(marked.error().message(), unreadable(c.why));
        EXPECT_EQ(read(), c.text);
        EXPECT_TRUE(others().empty());
    }
}

// Only an absent file counts as an empty history; a path that exists but can't be read as a file
// is an error. Marking fails even with no items, because the file is still loaded and written.
TEST_F(ImportHistory, FolderInPlaceOfTheFileIsAnIoError) {
    fsys::create_directories(file_);
    auto s = ImportState::load(file_);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().is(Error::Variant::Io));
    EXPECT_FALSE(qx::import::mark_imported("k", file_, {}).has_value());
}

TEST_F(ImportHistory, AddRecordsAndMerge) {
    ImportState s;
    s.add("k", {1, "/a", 1, 0});
    s.add("k", {1, "/a", 1, 0});
    s.add("k", {1, "/b", 1, 0});
    EXPECT_EQ(s.devices.at("k").size(), 2u);
    // Asking for an unknown device gives an empty set and must not insert its key, or a later save
    // would write an empty device.
    EXPECT_TRUE(s.records("absent").empty());
    EXPECT_FALSE(s.devices.count("absent"));
    EXPECT_TRUE(s.records("k").count({1, "/b", 1, 0}));
    // The time is part of a record's identity, so the same path and size with another time is a
    // different file.
    EXPECT_FALSE(s.records("k").count({1, "/b", 1, 1}));

    ImportState other;
    other.version = 9;
    other.add("k", {1, "/c", 1, 0});
    other.add("k", {1, "/a", 1, 0});
    other.add("j", {2, "/z", 3, 4});
    // Merging appends only records not yet present, after the existing ones and in their own
    // order: "/a" is skipped and "/c" goes last. The version of the receiving state stays, so 9 is
    // not taken over.
    s.merge(other);
    EXPECT_EQ(s.version, 1u);
    EXPECT_EQ(s.devices.at("k"), (std::vector<ImportRecord>{{1, "/a", 1, 0}, {1, "/b", 1, 0}, {1, "/c", 1, 0}}));
    EXPECT_EQ(s.devices.at("j"), (std::vector<ImportRecord>{{2, "/z", 3, 4}}));
}

TEST_F(ImportHistory, MarkItemForms) {
    // "mtime" and "modified" are two names for one member. Leaving it out or giving null means the
    // time is unknown, whereas 0 is kept as a real value. The array form may leave out its fourth
    // element.
    auto items = qx::import::parse_mark_items(
        R"([{"storage_id":1,"path":"/a","size":2},{"storage_id":1,"path":"/b","size":2,"mtime":null},)"
        R"({"storage_id":1,"path":"/c","size":2,"modified":0,"other":1},{"storage_id":1,"path":"/d","size":2,"modified":9},)"
        R"([1,"/e",2],[1,"/f",2,null],[1,"/g",2,-4]])");
    ASSERT_TRUE(items.has_value()) << items.error().message();
    const std::vector<MarkItem> want = {
        {1, "/a", 2, std::nullopt}, {1, "/b", 2, std::nullopt}, {1, "/c", 2, 0}, {1, "/d", 2, 9},
        {1, "/e", 2, std::nullopt}, {1, "/f", 2, std::nullopt}, {1, "/g", 2, -4}};
    EXPECT_EQ(*items, want);

    struct Case {
        const char* text;
        const char* message;
    };
    // Since both names fill the same member, giving both, or one twice, is a duplicate reported as
    // `mtime`. In the first case 48 characters precede "modified" and its quoted name takes 10,
    // hence column 58. Arrays must have three or four elements, though the message speaks of 4.
    const Case cases[] = {
        {R"([{"storage_id":1,"path":"/a","size":2,"mtime":1,"modified":1}])",
         "duplicate field `mtime` at line 1 column 58"},
        {R"([{"storage_id":1,"path":"/a","size":2,"modified":1,"modified":1}])",
         "duplicate field `mtime` at line 1 column 61"},
        {R"([[1,"/a"]])", "invalid length 2, expected struct MarkItem with 4 elements at line 1 column 9"},
        {R"([[1,"/a",2,3,4]])", "invalid length 5, expected struct MarkItem with 4 elements at line 1 column 15"},
        {R"([true])", "invalid type: boolean `true`, expected struct MarkItem at line 1 column 5"},
        {R"([{"path":"/a","size":2}])", "missing field `storage_id` at line 1 column 23"},
    };
    for (const auto& c : cases) {
        auto r = qx::import::parse_mark_items(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
}

TEST_F(ImportHistory, ItemsWithoutTimeMatchOnlyUnknownTimes) {
    ASSERT_TRUE(qx::import::mark_imported("k", file_, {{1, "/a", 2, std::nullopt}}).has_value());
    // An unknown time is stored as 0, so the item is found again only under time 0. A file with a
    // real time doesn't match and still counts as new.
    const auto set = ImportState::load(file_)->records("k");
    EXPECT_TRUE(set.count({1, "/a", 2, 0}));
    EXPECT_FALSE(set.count({1, "/a", 2, 1700000000}));
}

// Each update reads, changes and rewrites the whole file. Without a lock around all three steps,
// two writers could start from the same text and the later save would drop the other's record.
TEST_F(ImportHistory, ConcurrentSavesNeverLoseOrCorrupt) {
    constexpr int kThreads = 8;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run.
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                const std::string key = "phone " + std::to_string(t % 3);
                // Half the writers spell the path differently; they must share the lock.
                const fsys::path path = (k % 2) ? file_ : dir_ / "." / "imports.json";
                // The thread number is the storage id, so no two threads mark equal records even
                // where they share one of the three keys. Each call must therefore add exactly
                // one.
                auto r =
                    qx::import::mark_imported(key, path, {{static_cast<uint32_t>(t), "/f" + std::to_string(k), 1, 0}});
                if (!r || *r != 1) ++failures;
            }
        });
    }
    // A running import merges its own additions while the others write.
    threads.emplace_back([&] {
        // This state only grows, so each pass merges all earlier records again. Merging drops the
        // repeats, which leaves 10 records rather than 1 + 2 + ... + 10 = 55.
        ImportState added;
        for (int k = 0; k < kEach; ++k) {
            added.add("importer", {99, "/i" + std::to_string(k), 1, 0});
            if (!qx::import::update(file_, [&](ImportState& s) { s.merge(added); })) ++failures;
        }
    });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    auto s = ImportState::load(file_);
    ASSERT_TRUE(s.has_value()) << s.error().message();
    size_t total = 0;
    for (const auto& [key, list] : s->devices) total += list.size();
    // Eight threads with ten records each, plus ten from the importer, make 90; a lost update
    // would lower the sum.
    EXPECT_EQ(total, static_cast<size_t>(kThreads * kEach + kEach));
    ASSERT_TRUE(s->devices.count("importer"));
    EXPECT_EQ(s->devices.at("importer").size(), static_cast<size_t>(kEach));
    EXPECT_TRUE(others().empty());
}

TEST_F(ImportHistory, LockIsSharedBySpellingsOfOnePath) {
    // Held in an optional so that the test can release the lock at a chosen point, before the
    // scope ends.
    std::optional<qx::import::StateFileLock> held(std::in_place, file_);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        // Goes up and back into the same folder, so the text of the path differs but the file is
        // the same.
        qx::import::StateFileLock lock(dir_ / ".." / dir_.filename() / "imports.json");
        entered = true;
    });
    { qx::import::StateFileLock unrelated(dir_ / "other.json"); } // another file does not wait
    EXPECT_FALSE(entered.load());
    // The release has to come before the join; otherwise this thread would wait for one that is
    // itself waiting for the lock.
    held.reset();
    other.join();
    EXPECT_TRUE(entered.load());
}

// Records an import could not write count as recorded for this process's
// readers, and the next update of the same file that succeeds writes them;
// after that they are the file's alone.
TEST_F(ImportHistory, KeptRecordsAreReadAndWrittenByTheNextSave) {
    ImportState unsaved;
    unsaved.add("Kept|Phone|1", ImportRecord{65537, "/DCIM/a.jpg", 10, 100});
    unsaved.add("Kept|Phone|1", ImportRecord{65537, "/DCIM/b.jpg", 20, 200});
    // Kept under another spelling of the path than the one read below, so both must lead to the
    // same entry.
    qx::import::keep_unsaved(dir_ / "." / "imports.json", unsaved);

    // load sees only what is on disk, while load_known adds the kept records. An import must use
    // the latter, or it would take these files for new ones.
    EXPECT_EQ(ImportState::load(file_)->records("Kept|Phone|1").size(), 0u);
    EXPECT_EQ(qx::import::load_known(file_)->records("Kept|Phone|1").size(), 2u);

    auto added = qx::import::mark_imported("Kept|Phone|1", file_, {MarkItem{65537, "/DCIM/c.jpg", 30, 300}});
    ASSERT_TRUE(added.has_value());
    // The count covers only the items passed in. The two kept records are written along with them,
    // which makes three in the file.
    EXPECT_EQ(*added, 1u);
    EXPECT_EQ(ImportState::load(file_)->records("Kept|Phone|1").size(), 3u);

    // Written: a history moved away starts over without them.
    fsys::remove(file_);
    EXPECT_EQ(qx::import::load_known(file_)->records("Kept|Phone|1").size(), 0u);
}

TEST_F(ImportHistory, ASaveProblemNamesTheFolderAndWhatIsWrong) {
    const auto full = qx::import::save_problem(file_, Error::from_errno(ENOSPC));
    EXPECT_EQ(full.folder, dir_.string());
    EXPECT_EQ(full.reason, "disk_full");
    // The JSON object sorts its keys, so the two dumps can be compared as text whatever order the
    // members were set in.
    EXPECT_EQ(
        full.to_json().dump(),
        nlohmann::json({{"folder", dir_.string()}, {"message", "The disk is full"}, {"reason", "disk_full"}}).dump());
    // A folder that can be written gives no reason of its own.
    EXPECT_EQ(qx::import::save_problem(dir_ / "new" / "imports.json", Error::from_errno(EIO)).reason, "other");
}
