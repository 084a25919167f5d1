// Planning an upload: the order of files and folders, what is left out, and the
// mirrored folders made on the phone before the first file.
#include <gtest/gtest.h>

#include "device/upload.hpp"
#include "download_support_test.hpp"
#include "support/small_stack.hpp"

using namespace qx;
using namespace qx::testing;
using device::UploadFile;

namespace {

// Joins the phone folder and the path below root into one string, so a single comparison checks
// order, target and source together. The relative field holds the folder without the file name:
// Day 1/a.jpg gives "Trip/Day 1 | Day 1/a.jpg".
std::vector<std::string> relative_names(const std::vector<UploadFile>& files, const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.relative + " | " + f.path.lexically_relative(root).native());
    return out;
}

// Looks the path up in internal storage, written without a leading slash. An absent path gives 0,
// which the cancel test uses to show that a folder was not made.
uint32_t handle_of(PhoneFixture& f, const std::string& path) {
    auto state = f.phone.lock();
    auto h = state->find(mock::INTERNAL_STORAGE, path);
    return h ? *h : 0;
}

} // namespace

TEST(UploadPlan, ByteOrderJunkAndLinks) {
    TempDir dir;
    const auto trip = dir / "Trip";
    write_local(trip / "b.jpg", "b");
    write_local(trip / "Day 1" / "a.jpg", "aa");
    write_local(trip / "Day 1" / ".DS_Store", "junk");
    write_local(trip / "._b.jpg", "junk");
    write_local(trip / "B.jpg", "B");
    write_local(trip / "b", "short");
    std::filesystem::create_directories(trip / "empty");
    // Both links point at things inside Trip, so following them would plan the same files twice.
    // Neither may appear in the lists below.
    std::filesystem::create_symlink(trip / "b.jpg", trip / "link.jpg");
    std::filesystem::create_directory_symlink(trip / "Day 1", trip / "linked folder");
    std::vector<UploadFile> files;
    std::vector<std::string> folders;
    ASSERT_TRUE(device::plan_local_dir(trip, "Trip", files, folders));
    // Parents come before their children, so each folder can be made inside one that already
    // exists. The empty folder is listed too, though no file leads to it.
    EXPECT_EQ(folders, (std::vector<std::string>{"Trip", "Trip/Day 1", "Trip/empty"}));
    // Names compare by byte: 'B' (0x42), 'D' (0x44), 'b' (0x62), and "b" before the longer
    // "b.jpg". Day 1 is walked at its own place in that order, so its file lands between B.jpg and
    // b.
    EXPECT_EQ(relative_names(files, trip),
              (std::vector<std::string>{"Trip | B.jpg", "Trip/Day 1 | Day 1/a.jpg", "Trip | b", "Trip | b.jpg"}));
    EXPECT_EQ(files[1].size, 2u);

    std::vector<UploadFile> none;
    auto missing = device::plan_local_dir(dir / "missing", "x", none, folders);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(error::Error::Variant::NotFound));
}

TEST(UploadMany, FoldersAreMadeFirstThenFilesInPlanOrder) {
    PhoneFixture f;
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "Trip/Day 1/a.jpg", "aaa");
    write_local(dir / "Trip/b.jpg", "bb");
    write_local(dir / "Trip/.DS_Store", "junk");
    // The same name is skipped inside Trip but uploaded here, because junk is left out only while
    // walking a folder, not when the caller names the file.
    write_local(dir / ".DS_Store", "given directly");
    // A link is left out even when given directly, and it counts neither as a file nor as a
    // failure.
    std::filesystem::create_symlink(dir / "Trip/b.jpg", dir / "link.jpg");
    std::vector<transfer::Progress> reports;
    auto r = d.upload_many({(dir / "Trip").native(), (dir / ".DS_Store").native(), (dir / "link.jpg").native()},
                           mock::INTERNAL_STORAGE, "/DCIM", {}, transfer::Control(),
                           [&](const transfer::Progress& p) { reports.push_back(p); });
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->files.size(), 3u);
    EXPECT_EQ(r->files[0].destination, "/DCIM/Trip/Day 1/a.jpg");
    EXPECT_EQ(r->files[1].destination, "/DCIM/Trip/b.jpg");
    EXPECT_EQ(r->files[2].destination, "/DCIM/.DS_Store");
    EXPECT_EQ(r->files[0].source, (dir / "Trip/Day 1/a.jpg").native());
    // "aaa" is 3 bytes, "bb" is 2 and "given directly" is 14, which makes the 19 that the progress
    // reports must show.
    EXPECT_EQ(r->bytes, 3u + 2u + 14u);
    EXPECT_TRUE(r->failed.empty());
    EXPECT_EQ(f.on_phone("DCIM/Trip/Day 1/a.jpg"), (Bytes{'a', 'a', 'a'}));
    EXPECT_FALSE(f.on_phone("DCIM/Trip/.DS_Store"));
    // The phone numbers its objects in the order they were made.
    const uint32_t trip = handle_of(f, "DCIM/Trip"), day = handle_of(f, "DCIM/Trip/Day 1");
    const uint32_t a = handle_of(f, "DCIM/Trip/Day 1/a.jpg"), b = handle_of(f, "DCIM/Trip/b.jpg");
    EXPECT_LT(handle_of(f, "DCIM"), trip);
    EXPECT_LT(trip, day);
    EXPECT_LT(day, a);
    EXPECT_LT(a, b);
    ASSERT_FALSE(reports.empty());
    // The very first report already carries the full totals, so the whole plan has to be known
    // before progress starts.
    EXPECT_EQ(reports.front().files_total, 3u);
    EXPECT_EQ(reports.front().bytes_total, 19u);
    EXPECT_EQ(reports.back().files_done, 3u);
    EXPECT_EQ(reports.back().bytes_done, 19u);
}

TEST(UploadMany, PhoneSafeFolderAndFileNames) {
    for (bool safe : {true, false}) {
        PhoneFixture f;
        auto& d = f.open();
        TempDir dir;
        write_local(dir / "2024:01" / "a*.jpg", "x");
        write_local(dir / "a:b.txt", "y");
        transfer::TransferOptions o;
        o.safe_names = safe;
        auto r = d.upload_many({(dir / "2024:01").native(), (dir / "a:b.txt").native()}, mock::INTERNAL_STORAGE, "/", o,
                               transfer::Control(), nullptr);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->files.size(), 2u);
        if (safe) {
            // Both ':' and '*' become '_', in the folder as well as in the file. The original name
            // records only the file's own name, without its renamed folder.
            EXPECT_EQ(r->files[0].destination, "/2024_01/a_.jpg");
            EXPECT_EQ(r->files[0].original_name, "a*.jpg");
            EXPECT_EQ(r->files[1].destination, "/a_b.txt");
            EXPECT_EQ(r->files[1].original_name, "a:b.txt");
        } else {
            EXPECT_EQ(r->files[0].destination, "/2024:01/a*.jpg");
            EXPECT_EQ(r->files[1].destination, "/a:b.txt");
            // With safe names off nothing is changed, so there is no original name to report.
            EXPECT_EQ(r->files[1].original_name, std::nullopt);
        }
    }
}

TEST(UploadMany, AnUnreadableSourceFailsBeforeThePhoneIsAsked) {
    PhoneFixture f;
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "a.txt", "a");
    const std::string missing = (dir / "missing.txt").native();
    // The readable file comes first and /New is still to be made, so work done source by source
    // would reach the phone before the missing one was noticed.
    auto r = d.upload_many({(dir / "a.txt").native(), missing}, mock::INTERNAL_STORAGE, "/New", {}, transfer::Control(),
                           nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Io));
    EXPECT_EQ(r.error().message(), missing + ": No such file or directory");
    EXPECT_EQ(f.link->total(), 0u);
}

TEST(UploadMany, CancelWhileMakingFolders) {
    PhoneFixture f;
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "A/x.txt", "x");
    transfer::Control control;
    // The flag is set before the call, so the upload has to notice it before making its first
    // folder; A must not exist afterwards.
    control.cancel->store(true);
    auto r = d.upload_many({(dir / "A").native()}, mock::INTERNAL_STORAGE, "/", {}, control, nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Cancelled));
    EXPECT_FALSE(f.on_phone("A/x.txt"));
    EXPECT_EQ(handle_of(f, "A"), 0u);
}

// Local folders nested hundreds deep are planned without the stack growing
// with the depth.
TEST(UploadPlan, DeeplyNestedLocalFoldersArePlannedOnASmallStack) {
    TempDir dir;
    const auto root = dir / "Deep";
    std::filesystem::path deepest = root;
    // Each level adds two bytes, "/d", so 900 levels make about 1800 bytes and stay below the
    // usual Linux path limit of 4096.
    constexpr size_t depth = 900;
    for (size_t i = 0; i < depth; ++i) deepest /= "d";
    std::filesystem::create_directories(deepest);
    write_local(deepest / "end.txt", "end");

    std::vector<UploadFile> files;
    std::vector<std::string> folders;
    Status planned;
    ASSERT_TRUE(
        run_on_small_stack([&] { planned = device::plan_local_dir(root, "Deep", files, folders); }, 128 * 1024));
    ASSERT_TRUE(planned) << planned.error().message();
    // The root Deep plus 900 folders named d make 901.
    EXPECT_EQ(folders.size(), depth + 1);
    ASSERT_EQ(files.size(), 1u);
    // Parents are listed first, so the last folder is the deepest one, and that is where the only
    // file belongs.
    EXPECT_EQ(files[0].relative, folders.back());
    EXPECT_EQ(files[0].path, deepest / "end.txt");
}
