/*
 * Exercises the index of a backup folder, a text file with one JSON record per line, through the
 * functions that format, parse, load and save it. The fixture gives each test a temporary folder
 * with the hidden subfolder already made; tests then write raw text and load it, or save records
 * and compare the bytes. A bad line is skipped on loading, whereas a file that exists but cannot
 * be read is an error. Loaded records are keyed by l, so a later line replaces an earlier one with
 * the same l.
 */
#include "backup/file_index.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace fsys = std::filesystem;
using qx::backup::FileIndex;
using qx::backup::FileRecord;

namespace {

class BackupFileIndex : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id separates test processes running side by side, the counter the tests
        // within one process.
        static std::atomic<int> counter{0};
        folder_ = fsys::temp_directory_path() /
                  ("qx-backup-index-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Clears what an earlier process with the same id may have left behind.
        fsys::remove_all(folder_);
        fsys::create_directories(folder_ / ".vantorell");
    }
    void TearDown() override {
        std::error_code ec;
        // One test takes all permissions from the index. The error code overloads are needed
        // because the index may not exist here, and a throwing call would make the teardown fail.
        fsys::permissions(index_path(), fsys::perms::owner_all, ec);
        fsys::remove_all(folder_, ec);
    }

    fsys::path index_path() const { return qx::backup::files_path(folder_); }
    // Replaces the whole file. Binary mode keeps "\r\n" and other bytes as given, and the stream
    // is closed before the function returns.
    void write_index(const std::string& text) { std::ofstream(index_path(), std::ios::binary) << text; }
    std::string read_index() const {
        std::ifstream in(index_path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    FileIndex load() {
        auto loaded = qx::backup::load_records(folder_);
        EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().message());
        // A failed load has been reported above; the empty index lets the test carry on without
        // touching a missing value.
        return loaded ? *loaded : FileIndex{};
    }

    fsys::path folder_;
};

FileRecord rec(std::string l, uint64_t z = 1) {
    FileRecord r;
    r.s = 65537;
    r.p = "/" + l;
    r.z = z;
    // Moved last, because r.p is built from l above.
    r.l = std::move(l);
    return r;
}

} // namespace

TEST_F(BackupFileIndex, PathOfTheIndex) {
    EXPECT_EQ(qx::backup::files_path("/b/Pixel"), fsys::path("/b/Pixel/.vantorell/files.jsonl"));
}

TEST_F(BackupFileIndex, LineLayoutIsByteExact) {
    // Quote, backslash and line feed are escaped, which keeps the record on one line, while the
    // UTF-8 letters are written unchanged.
    FileRecord r{
        65537,       "/DCIM/Ünï \"q\"\\\n.jpg", 1234, -5, "Internal storage/DCIM/Ünï \"q\"\\\n.jpg", 1700000000,
        std::nullopt};
    EXPECT_EQ(qx::backup::record_line(r),
              "{\"s\":65537,\"p\":\"/DCIM/Ünï \\\"q\\\"\\\\\\n.jpg\",\"z\":1234,\"m\":-5,"
              "\"l\":\"Internal storage/DCIM/Ünï \\\"q\\\"\\\\\\n.jpg\",\"t\":1700000000}\n");
    // x is written only when it has a value; m is written even when it is 0.
    r = {1, "/a", 0, 0, "S/a", -7, -3};
    EXPECT_EQ(qx::backup::record_line(r), "{\"s\":1,\"p\":\"/a\",\"z\":0,\"m\":0,\"l\":\"S/a\",\"t\":-7,\"x\":-3}\n");
    r = {4294967295u, "/\x01", UINT64_MAX, INT64_MIN, "S/\x01", INT64_MAX, std::nullopt};
    EXPECT_EQ(qx::backup::record_line(r),
              "{\"s\":4294967295,\"p\":\"/\\u0001\",\"z\":18446744073709551615,\"m\":-9223372036854775808,"
              "\"l\":\"S/\\u0001\",\"t\":9223372036854775807}\n");
    EXPECT_EQ(qx::backup::parse_record_line(qx::backup::record_line(r)), r);
}

TEST_F(BackupFileIndex, MissingFolderOrFileIsAnEmptyIndex) {
    EXPECT_TRUE(load().empty());
    // After the missing file come the missing hidden folder and then a missing backup folder; none
    // of them is an error.
    fsys::remove_all(folder_ / ".vantorell");
    EXPECT_TRUE(load().empty());
    auto none = qx::backup::load_records(folder_ / "not there");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST_F(BackupFileIndex, EmptyFileAndEmptyIndex) {
    write_index("");
    EXPECT_TRUE(load().empty());
    // Saving no records still creates the file, with zero bytes.
    ASSERT_TRUE(qx::backup::save_records(folder_, {}).has_value());
    EXPECT_TRUE(fsys::exists(index_path()));
    EXPECT_EQ(read_index(), "");
}

TEST_F(BackupFileIndex, ReadsGoodLinesAndSkipsBadOnes) {
    struct Case {
        const char* line;
        bool good;
    };
    // A line may be an object or an array. The array takes five to seven elements, so four and
    // eight fail. In an object m, t and x may be absent and an unknown key is ignored, but a
    // repeated key is refused. Numbers must be integers within range: 4294967296 is one too large
    // for s, 9223372036854775808 one too large for m, and 2.0 or "3" do not count as integers.
    // Surrounding blanks and a final "\r" are accepted, other trailing text is not.
    const Case cases[] = {
        {R"({"s":1,"p":"/a","z":2,"m":3,"l":"S/a","t":4,"x":5})", true},
        {R"({"s":1,"p":"/a","z":2,"l":"S/a"})", true},
        {R"( {"s":1,"p":"/a","z":2,"l":"S/a"}  )", true},
        {"{\"s\":1,\"p\":\"/a\",\"z\":2,\"l\":\"S/a\"}\r", true},
        {R"({"s":1,"p":"/a","z":2,"l":"S/a","q":[1,{"r":2}]})", true},
        {R"({"s":1,"p":"/a","z":2,"l":"S/a","x":null})", true},
        {R"([1,"/a",2,3,"S/a",4,5])", true},
        {R"([1,"/a",2,3,"S/a"])", true},
        {R"([1,"/a",2,3,"S/a",4,null])", true},
        {R"([1,"/a",2,3])", false},
        {R"([1,"/a",2,3,"S/a",4,5,6])", false},
        {R"({"s":1,"s":1,"p":"/a","z":2,"l":"S/a"})", false},
        {R"({"s":1,"p":"/a","z":-1,"l":"S/a"})", false},
        {R"({"s":4294967296,"p":"/a","z":2,"l":"S/a"})", false},
        {R"({"s":1,"p":"/a","z":2.0,"l":"S/a"})", false},
        {R"({"s":1,"p":"/a","z":2,"m":"3","l":"S/a"})", false},
        {R"({"s":1,"p":"/a","z":2,"m":9223372036854775808,"l":"S/a"})", false},
        {R"({"p":"/a","z":2,"l":"S/a"})", false},
        {R"({"s":1,"p":"/a","z":2})", false},
        {R"({"s":1,"p":"/a","z":2,"l":"S/a"} x)", false},
        {R"({"s":1,"p":"/a","z":2,"l":"S/a"}{})", false},
        {R"({"s":1,"p":"/a","z":2,"l":"S/a")", false},
        {"", false},
        {"   ", false},
        {"null", false},
        {"\"S/a\"", false},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
         "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qx::backup::parse_record_line(c.line).has_value(), c.good) << c.line;
    }
}

TEST_F(BackupFileIndex, LocalPathsThatLeaveTheFolderAreBadLines) {
    // Refused are the empty path, absolute paths, "." or ".." as a component, and empty
    // components, which a double or trailing slash produces.
    const char* bad[] = {"", "/etc/passwd", "../x", "S/../../x", "S/./a", "./a", "S//a", "S/a/", ".", "..", "S/.."};
    for (const char* l : bad) {
        EXPECT_FALSE(qx::backup::is_safe_local_path(l)) << l;
        FileRecord r = rec(l);
        // record_line writes such a path without objection, so it is the parser that has to turn
        // it away.
        EXPECT_FALSE(qx::backup::parse_record_line(qx::backup::record_line(r))) << l;
    }
    // The explicit length of 5 matters: built from the bare literal, the view would end at the
    // zero byte and hold the harmless "S/a".
    EXPECT_FALSE(qx::backup::is_safe_local_path(std::string_view("S/a\0b", 5)));
    EXPECT_FALSE(qx::backup::parse_record_line(R"({"s":1,"p":"/a","z":2,"l":"S/a\u0000b"})"));
    // Only components that are exactly "." or ".." are refused, so "..." and "..a" remain ordinary
    // names.
    const char* good[] = {"S/a", "Internal storage/DCIM/.hidden", "S/...", "S/..a", "a"};
    for (const char* l : good) EXPECT_TRUE(qx::backup::is_safe_local_path(l)) << l;
}

TEST_F(BackupFileIndex, LoadsRecordsAndTheLastLineWins) {
    // Seven lines leave three records: the text that is not JSON, the path leaving the folder and
    // the blank line are dropped, and the second "S/a.jpg" replaces the first, so its z is 11
    // rather than 10. The last line counts although no line feed ends it.
    write_index("{\"s\":1,\"p\":\"/a.jpg\",\"z\":10,\"l\":\"S/a.jpg\"}\n"
                "not json\n"
                "{\"s\":1,\"p\":\"/b.jpg\",\"z\":20,\"m\":7,\"l\":\"S/b.jpg\",\"t\":8,\"x\":-3}\r\n"
                "{\"s\":1,\"p\":\"/a.jpg\",\"z\":11,\"l\":\"S/a.jpg\"}\n"
                "{\"s\":1,\"p\":\"/../x\",\"z\":11,\"l\":\"../x\"}\n"
                "\n"
                "[2,\"/c.jpg\",30,0,\"T/c.jpg\"]"); // no final line feed
    const FileIndex index = load();
    ASSERT_EQ(index.size(), 3u);
    // Fields absent from the line read as 0, and x as no value.
    EXPECT_EQ(index.at("S/a.jpg"), (FileRecord{1, "/a.jpg", 11, 0, "S/a.jpg", 0, std::nullopt}));
    EXPECT_EQ(index.at("S/b.jpg"), (FileRecord{1, "/b.jpg", 20, 7, "S/b.jpg", 8, -3}));
    EXPECT_EQ(index.at("T/c.jpg"), (FileRecord{2, "/c.jpg", 30, 0, "T/c.jpg", 0, std::nullopt}));
}

TEST_F(BackupFileIndex, LinesLongerThanTheBufferAndACutOffLastLine) {
    std::string long_name(20000, 'n');
    FileRecord big = rec("S/" + long_name);
    // The last line breaks off inside a string and is dropped without harming the two before it,
    // one of which carries a name of 20000 characters.
    write_index(qx::backup::record_line(rec("S/first")) + qx::backup::record_line(big) +
                "{\"s\":1,\"p\":\"/cut\",\"z\":2,\"l\":\"S/c");
    const FileIndex index = load();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.at(big.l), big);
    EXPECT_TRUE(index.count("S/first"));
}

TEST_F(BackupFileIndex, SaveWritesSortedLinesAndLoadsBack) {
    write_index("{\"s\":1,\"p\":\"/a\",\"z\":1,\"l\":\"Internal storage/a.jpg\",\"q\":1}\n"
                "{\"s\":1,\"p\":\"/B\",\"z\":2,\"l\":\"Internal storage/B.jpg\",\"x\":null}\n"
                "{\"s\":1,\"p\":\"/d\",\"z\":3,\"m\":-1,\"l\":\"dir/a\",\"t\":5,\"x\":-3}\n"
                "{\"s\":1,\"p\":\"/e\",\"z\":4,\"l\":\"dir-a\"}\n"
                "{\"s\":1,\"p\":\"/f\",\"z\":5,\"l\":\"dir\"}\n"
                "{\"s\":1,\"p\":\"/g\",\"z\":6,\"l\":\"\xC3\xA9\"}\n");
    const FileIndex index = load();
    ASSERT_TRUE(qx::backup::save_records(folder_, index).has_value());
    // Lines are ordered by the bytes of l: "B" (42) before "a" (61), "dir" before "dir-a" before
    // "dir/a" because "-" (2D) precedes "/" (2F), and C3 last. Comparing path components instead
    // would put "dir/a" ahead of "dir-a". The absent m and t are now written as 0, while the
    // unknown q and the null x disappear.
    EXPECT_EQ(read_index(), "{\"s\":1,\"p\":\"/B\",\"z\":2,\"m\":0,\"l\":\"Internal storage/B.jpg\",\"t\":0}\n"
                            "{\"s\":1,\"p\":\"/a\",\"z\":1,\"m\":0,\"l\":\"Internal storage/a.jpg\",\"t\":0}\n"
                            "{\"s\":1,\"p\":\"/f\",\"z\":5,\"m\":0,\"l\":\"dir\",\"t\":0}\n"
                            "{\"s\":1,\"p\":\"/e\",\"z\":4,\"m\":0,\"l\":\"dir-a\",\"t\":0}\n"
                            "{\"s\":1,\"p\":\"/d\",\"z\":3,\"m\":-1,\"l\":\"dir/a\",\"t\":5,\"x\":-3}\n"
                            "{\"s\":1,\"p\":\"/g\",\"z\":6,\"m\":0,\"l\":\"\xC3\xA9\",\"t\":0}\n");
    // The temporary file must not remain after a successful save.
    EXPECT_FALSE(fsys::exists(folder_ / ".vantorell" / "files.jsonl.tmp"));
    EXPECT_EQ(load(), index);
}

TEST_F(BackupFileIndex, SaveFailsWithoutTheHiddenFolderAndKeepsTheOldFile) {
    fsys::remove_all(folder_ / ".vantorell");
    auto saved = qx::backup::save_records(folder_, {{"S/a", rec("S/a")}});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().is(qx::error::Error::Variant::NotFound));
    // Saving must report the missing hidden folder, not create it.
    EXPECT_FALSE(fsys::exists(folder_ / ".vantorell"));

    // A folder in place of the temporary file makes the rewrite fail; the index keeps its content.
    fsys::create_directories(folder_ / ".vantorell" / "files.jsonl.tmp");
    write_index("old\n");
    EXPECT_FALSE(qx::backup::save_records(folder_, {{"S/a", rec("S/a")}}).has_value());
    // A save that fails at the temporary file must not have truncated the index beforehand.
    EXPECT_EQ(read_index(), "old\n");
}

TEST_F(BackupFileIndex, UnreadableFileIsAnError) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_index(qx::backup::record_line(rec("S/a")));
    fsys::permissions(index_path(), fsys::perms::none);
    auto loaded = qx::backup::load_records(folder_);
    // Must not pass for an empty index: saving that afterwards would replace the records still in
    // the file.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().is(qx::error::Error::Variant::Io));
    EXPECT_NE(loaded.error().message().find("Permission denied"), std::string::npos);
}

TEST_F(BackupFileIndex, FolderInPlaceOfTheFileIsAnError) {
    // On POSIX systems a folder can be opened for reading and fails only at the first read, so
    // checking the open alone would not be enough.
    fsys::create_directories(index_path());
    EXPECT_FALSE(qx::backup::load_records(folder_).has_value());
}
