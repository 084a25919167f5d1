/*
 * Runs the file-writing helpers against a real folder: replacing a target whole, going through a
 * temporary file the caller names, writing to an open descriptor, and reading or creating paths
 * that may be absent. Fixture tests work in a folder of their own made by mkdtemp, and compare its
 * listing with the expected names, so a left-over temporary file shows up as an extra entry. Path
 * building is checked apart from the fixture because it needs no disk.
 */
#include "fs/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fsys = std::filesystem;
using qx::error::Error;

namespace {

class AtomicFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qx-fs-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // Owner access comes back first, since a folder without it can't be emptied. The error_code
    // overloads keep a failed cleanup from throwing out of the teardown.
    void TearDown() override {
        std::error_code ec;
        fsys::permissions(dir_, fsys::perms::owner_all, ec);
        fsys::remove_all(dir_, ec);
    }
    std::string read(const fsys::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Sorted because directory_iterator gives no fixed order, so tests can compare the whole list.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : fsys::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fsys::path dir_;
};

TEST_F(AtomicFile, WritesAndReplacesLeavingNoTemporaryFile) {
    for (auto sync : {qx::fs::Sync::Flush, qx::fs::Sync::NoFlush}) {
        fsys::path target = dir_ / "manifest.json";
        ASSERT_TRUE(qx::fs::write_atomic(target, "first", sync).has_value());
        EXPECT_EQ(read(target), "first");
        // The explicit length 6 carries the zero byte inside the text; built from the bare
        // literal, the string would end after "sec".
        ASSERT_TRUE(qx::fs::write_atomic(target, std::string("sec\0nd", 6), sync).has_value());
        EXPECT_EQ(read(target), std::string("sec\0nd", 6));
        ASSERT_TRUE(qx::fs::write_atomic(target, "", sync).has_value());
        EXPECT_EQ(read(target), "");
        EXPECT_EQ(names(), std::vector<std::string>{"manifest.json"});
    }
}

TEST_F(AtomicFile, NewFileFollowsTheCreationMask) {
    mode_t old = ::umask(022);
    fsys::path target = dir_ / "imports.json";
    ASSERT_TRUE(qx::fs::write_atomic(target, "{}").has_value());
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Mode 0666 under mask 022 gives 0644. A temporary file made by mkstemp starts as 0600, so a
    // rename that kept that mode would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicFile, FailureKeepsTheTargetAndCleansUp) {
    // A folder in the target's place cannot be replaced by a file.
    fsys::path target = dir_ / "files.jsonl";
    fsys::create_directory(target);
    // The child shows that the folder's contents survive the failed write, not just its name.
    fsys::create_directory(target / "inside");
    auto r = qx::fs::write_atomic(target, "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(fsys::is_directory(target / "inside"));
    EXPECT_EQ(names(), std::vector<std::string>{"files.jsonl"});

    // A vanished folder is NotFound.
    auto gone = qx::fs::write_atomic(dir_ / "missing" / "manifest.json", "x");
    ASSERT_FALSE(gone.has_value());
    EXPECT_TRUE(gone.error().is(Error::Variant::NotFound));
}

TEST_F(AtomicFile, NamedTemporaryFileIsLeftWhenTheRenameFails) {
    fsys::path target = dir_ / "imports.json";
    fsys::path temp = qx::fs::with_extension(target, "json.tmp");
    ASSERT_TRUE(qx::fs::write_via(target, temp, "one").has_value());
    EXPECT_EQ(read(target), "one");
    EXPECT_FALSE(fsys::exists(temp));

    fsys::remove(target);
    fsys::create_directory(target);
    fsys::create_directory(target / "x");
    // Here the rename fails after the temporary file is written. Unlike write_atomic, write_via
    // leaves that file behind, so its text can still be read.
    ASSERT_FALSE(qx::fs::write_via(target, temp, "two", qx::fs::Sync::NoFlush).has_value());
    EXPECT_EQ(read(temp), "two");
}

TEST_F(AtomicFile, DiskFullIsTheDestinationError) {
    // This device opens normally but fails each write with ENOSPC, which gives a full disk without
    // filling one.
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    auto r = qx::fs::write_all(fd, "data");
    ::close(fd);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(Error::Variant::Destination));
    EXPECT_STREQ(r.error().reason(), "disk_full");
}

TEST(FsPaths, WithExtension) {
    struct Case {
        const char* in;
        const char* ext;
        const char* out;
    };
    // Only the last extension is replaced, so a.b.c becomes a.b.json.tmp. A leading dot doesn't
    // begin an extension, so .hidden keeps its whole name.
    const Case cases[] = {
        {"/d/imports.json", "json.tmp", "/d/imports.json.tmp"},
        {"/d/.vantorell/files.jsonl", "jsonl.tmp", "/d/.vantorell/files.jsonl.tmp"},
        {"/d/state", "json.tmp", "/d/state.json.tmp"},
        {"/d/a.b.c", "json.tmp", "/d/a.b.json.tmp"},
        {"/d/.hidden", "json.tmp", "/d/.hidden.json.tmp"},
        {"imports.json", "json.tmp", "imports.json.tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::fs::with_extension(c.in, c.ext).string(), c.out) << c.in;
}

TEST_F(AtomicFile, ReadIfExistsAndCreateDirs) {
    // An absent file is a success holding an empty optional: the outer value says the read worked,
    // the inner one that there was a file.
    auto none = qx::fs::read_if_exists(dir_ / "nothing");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    std::string big(20000, 'q');
    ASSERT_TRUE(qx::fs::write_atomic(dir_ / "big", big).has_value());
    auto got = qx::fs::read_if_exists(dir_ / "big");
    ASSERT_TRUE(got.has_value() && got->has_value());
    EXPECT_EQ(**got, big);

    auto folder = qx::fs::read_if_exists(dir_);
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(folder.error().is(Error::Variant::Io));

    ASSERT_TRUE(qx::fs::create_dirs(dir_ / "a" / "b" / "c").has_value());
    EXPECT_TRUE(fsys::is_directory(dir_ / "a" / "b" / "c"));
    EXPECT_TRUE(qx::fs::create_dirs(dir_ / "a" / "b").has_value());
    // "big" is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(qx::fs::create_dirs(dir_ / "big" / "x").has_value());
}

} // namespace
