// Reading a small local state file: only a regular file, never blocking, never
// past the limit.
#include "fs/small_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace stdfs = std::filesystem;
using qx::fs::SmallFile;

class SmallFileTest : public ::testing::Test {
  protected:
    // The folder is named after the running test, so tests don't share files. Removing it first
    // clears what an interrupted run left behind.
    void SetUp() override {
        dir_ = stdfs::path(::testing::TempDir()) /
               ("small_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
    }
    void TearDown() override { stdfs::remove_all(dir_); }

    // The unnamed stream is closed at the end of its statement, so the text is in the file before
    // the path is returned and used.
    stdfs::path write(const std::string& name, const std::string& text) {
        const stdfs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    stdfs::path dir_;
};

TEST_F(SmallFileTest, ReadsRegularFilesUpToTheLimitAndCallsAnythingElseDamage) {
    constexpr uint64_t limit = 8;
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    stdfs::create_symlink("/dev/zero", dir_ / "zero");
    stdfs::create_symlink(dir_ / "nothing", dir_ / "dangling");
    stdfs::create_symlink(write("target", "linked"), dir_ / "link");
    write("empty", "");
    write("exact", "12345678");
    write("over", "123456789");
    struct Case {
        const char* name;
        SmallFile::Outcome outcome;
        std::string text;
        std::string problem;
    };
    // The limit is inclusive: with 8, the eight bytes of "exact" are read and the nine of "over"
    // are damage. The problem text gives the limit in whole megabytes, so 8 bytes shows as 0 MB.
    // Links are followed, which makes a dangling one missing and a link to a device not a regular
    // file.
    const Case cases[] = {
        {"missing", SmallFile::Outcome::Missing, "", ""},
        {"dangling", SmallFile::Outcome::Missing, "", ""},
        {"empty", SmallFile::Outcome::Read, "", ""},
        {"exact", SmallFile::Outcome::Read, "12345678", ""},
        {"link", SmallFile::Outcome::Read, "linked", ""},
        {"over", SmallFile::Outcome::Damaged, "", "larger than 0 MB"},
        {"fifo", SmallFile::Outcome::Damaged, "", "not a regular file"},
        {"zero", SmallFile::Outcome::Damaged, "", "not a regular file"},
    };
    for (const Case& c : cases) {
        auto read = qx::fs::read_small_file(dir_ / c.name, limit);
        // Damage is a successful result with an outcome and a problem; the error side is kept for
        // failures of the system.
        ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().message();
        EXPECT_EQ(read->outcome, c.outcome) << c.name;
        EXPECT_EQ(read->text, c.text) << c.name;
        EXPECT_EQ(read->problem, c.problem) << c.name;
    }
    // Three megabytes against a limit of 2 << 20 bytes, so the figure in the message is not zero.
    EXPECT_EQ(qx::fs::read_small_file(write("big", std::string(3 << 20, 'x')), 2 << 20)->problem, "larger than 2 MB");

    // A folder in its place, or a file that cannot be opened, is the system's error.
    auto folder = qx::fs::read_small_file(dir_, limit);
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(folder.error().is(qx::error::Error::Variant::Io));
    // Root can open a file whatever its permission bits, so the refusal can't be provoked there.
    if (::geteuid() != 0) {
        const stdfs::path locked = write("locked", "{}");
        ::chmod(locked.c_str(), 0);
        auto denied = qx::fs::read_small_file(locked, limit);
        ASSERT_FALSE(denied.has_value());
        EXPECT_TRUE(denied.error().is(qx::error::Error::Variant::Io));
    }
}

} // namespace
