// Whole download jobs from the simulated phone: plans and chosen entries,
// failures of single files, and the errors that end a job (an unplugged phone,
// a full disk).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "device/download.hpp"
#include "device/part_file.hpp"
#include "download_support_test.hpp"
#include "fs/file_layer.hpp"
#include "transfer/names.hpp"

using namespace qx;
using namespace qx::testing;
using device::Entry;
using device::WalkFile;
using transfer::Outcome;
namespace op = ptp::codes::op;

namespace {

Entry child(device::Device& d, const std::string& folder, const std::string& name) {
    auto listing = d.list(mock::INTERNAL_STORAGE, folder);
    if (listing)
        for (const Entry& e : *listing)
            if (e.name == name) return e;
    ADD_FAILURE() << name << " not in " << folder;
    std::abort();
}

// A drive that ignores letter case and gives each spelling of a name its own
// file number, as exFAT and FAT drives mounted through FUSE do: a name in
// `folder` finds the file whose name folds to the same, under another number
// when spelled otherwise.
struct FoldingDrive : qx::fs::FileLayer {
    std::filesystem::path folder;
    int stat(const char* path, struct stat* st, bool follow) const override {
        const std::filesystem::path p(path);
        if (p.parent_path() != folder) return qx::fs::FileLayer::stat(path, st, follow);
        const std::string want = device::JobFiles::folded(p.filename().native());
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string real = e.path().filename().native();
            if (device::JobFiles::folded(real) != want) continue;
            const int r = qx::fs::FileLayer::stat(e.path().c_str(), st, follow);
            if (r == 0 && real != p.filename().native())
                st->st_ino ^= std::hash<std::string>()(p.filename().native()) | 0x100000;
            return r;
        }
        errno = ENOENT;
        return -1;
    }
};

// A drive that answers every write in full and keeps nothing.
struct DroppingDrive : qx::fs::FileLayer {
    ssize_t write(int, const void*, size_t size) const override { return static_cast<ssize_t>(size); }
};

// A drive mounted read-only: no folder can be made on it.
struct ReadOnlyDrive : qx::fs::FileLayer {
    int mkdir(const char*, mode_t) const override {
        errno = EROFS;
        return -1;
    }
};

// A drive with little room left.
struct SmallDrive : qx::fs::FileLayer {
    uint64_t room = 0;
    std::optional<uint64_t> free_space(const char*) const override { return room; }
};

std::vector<std::string> tree_of(const std::filesystem::path& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        out.push_back(e.path().lexically_relative(root).native() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(DownloadEntries, FoldersAndFilesIntoTheirLocalFolders) {
    PhoneFixture f;
    f.add("DCIM/Camera/a.jpg", mock::sample_bytes(1, 1000));
    f.add("DCIM/Camera/sub/c.jpg", mock::sample_bytes(2, 2000));
    f.add("DCIM/b.jpg", mock::sample_bytes(3, 3000));
    f.add("Download/x:y.pdf", mock::sample_bytes(4, 400));
    f.phone.add_folder(mock::INTERNAL_STORAGE, "DCIM/Camera/empty");
    auto& d = f.open();
    TempDir dir;
    std::vector<transfer::Progress> reports;
    auto r = d.download_entries({f.entry("/DCIM/Camera"), f.entry("/Download/x:y.pdf")}, dir / "out", {},
                                transfer::Control(), [&](const transfer::Progress& p) { reports.push_back(p); });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(tree_of(dir / "out"), (std::vector<std::string>{"Camera/", "Camera/a.jpg", "Camera/empty/", "Camera/sub/",
                                                              "Camera/sub/c.jpg", "x:y.pdf"}));
    ASSERT_EQ(r->files.size(), 3u);
    EXPECT_EQ(r->files[0].source, "/DCIM/Camera/sub/c.jpg");
    EXPECT_EQ(r->files[1].source, "/DCIM/Camera/a.jpg");
    EXPECT_EQ(r->files[2].source, "/Download/x:y.pdf");
    EXPECT_EQ(r->bytes, 3400u);
    EXPECT_EQ(read_local(dir / "out/Camera/sub/c.jpg"), mock::sample_bytes(2, 2000));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().bytes_total, 3400u);
    EXPECT_EQ(reports.front().files_total, 3u);
    EXPECT_EQ(reports.back().files_done, 3u);
    EXPECT_EQ(reports.back().bytes_done, 3400u);
}

TEST(DownloadEntries, TheStorageItselfIsRefused) {
    PhoneFixture f;
    f.add("a.jpg", Bytes{1});
    auto& d = f.open();
    TempDir dir;
    auto r = d.download_entries({f.entry("/")}, dir / "out", {}, transfer::Control(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Choose a folder, not the whole storage");
    EXPECT_FALSE(exists_local(dir / "out"));
}

// Phone names never step out of the destination.
TEST(DownloadEntries, DotDotNamesStayInsideTheDestination) {
    PhoneFixture f;
    const uint32_t inner = f.add("dots/inner.txt", Bytes{4});
    const uint32_t top = f.add("top.txt", Bytes{5});
    {
        auto state = f.phone.lock();
        const uint32_t folder = *state->find(mock::INTERNAL_STORAGE, "dots");
        state->rename(folder, "..");
        state->rename(inner, "../x");
        state->rename(top, "../../y");
    }
    auto& d = f.open();
    TempDir dir;
    auto r = d.download_entries({child(d, "/", ".."), child(d, "/", "../../y")}, dir / "out", {}, transfer::Control(),
                                nullptr);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->failed.empty());
    EXPECT_EQ(tree_of(dir.path()), (std::vector<std::string>{"out/", "out/.._.._y", "out/_/", "out/_/.._x"}));
}

TEST(DownloadPlanned, AFailedFileIsRecordedAndTheJobGoesOn) {
    PhoneFixture f;
    f.add("a.jpg", mock::sample_bytes(1, 100));
    f.add("b.jpg", mock::sample_bytes(2, 200));
    f.add("c.jpg", mock::sample_bytes(3, 300));
    auto& d = f.open();
    std::vector<WalkFile> plan{{f.entry("/a.jpg"), ""}, {f.entry("/b.jpg"), "sub"}, {f.entry("/c.jpg"), "sub"}};
    {
        auto state = f.phone.lock();
        state->remove_tree(*state->find(mock::INTERNAL_STORAGE, "b.jpg"));
    }
    TempDir dir;
    write_local(dir / "out/a.jpg", "old");
    LogCapture log;
    std::vector<std::string> seen;
    std::vector<transfer::Progress> reports;
    transfer::TransferOptions o;
    o.collision = transfer::Collision::Skip;
    auto r = d.download_planned(
        plan, dir / "out", o, transfer::Control(), [&](const transfer::Progress& p) { reports.push_back(p); },
        [&](const Entry& e, const Result<transfer::FileResult>& res) {
            seen.push_back(e.name + (res ? "" : " failed"));
        });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(seen, (std::vector<std::string>{"a.jpg", "b.jpg failed", "c.jpg"}));
    ASSERT_EQ(r->files.size(), 2u);
    EXPECT_EQ(r->files[0].outcome, Outcome::Skipped);
    EXPECT_EQ(r->files[1].destination, (dir / "out/sub/c.jpg").native());
    EXPECT_EQ(r->bytes, 300u);
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(r->failed[0].source, "/b.jpg");
    EXPECT_EQ(r->failed[0].error["kind"], "not_found");
    EXPECT_TRUE(log.contains("/b.jpg: The file wasn't found"));
    // Skipped and failed files move the bytes in full; the files done count
    // the skipped one and the copied one, not the one that failed.
    std::vector<std::pair<uint64_t, uint64_t>> after_each;
    for (const auto& p : reports)
        if (after_each.empty() || after_each.back().first != p.files_done)
            after_each.emplace_back(p.files_done, p.bytes_done);
    EXPECT_EQ(after_each, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 100}, {2, 600}}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().bytes_done, 600u);
}

TEST(DownloadPlanned, UnpluggingEndsTheJobAndKeepsThePartFile) {
    PhoneFixture f;
    std::vector<WalkFile> plan;
    for (int i = 1; i <= 5; ++i) f.add("f" + std::to_string(i) + ".bin", mock::sample_bytes(i, 3 * 65536));
    auto& d = f.open();
    for (int i = 1; i <= 5; ++i) plan.emplace_back(f.entry("/f" + std::to_string(i) + ".bin"), "");
    EventLog events(d);
    TempDir dir;
    transfer::TransferOptions o;
    o.chunk_size = 65536;
    std::vector<std::string> seen;
    auto r = d.download_planned(
        plan, dir.path(), o, transfer::Control(),
        [&](const transfer::Progress& p) {
            if (p.current == "f3.bin" && p.bytes_done >= 2 * 3 * 65536 + 65536) f.phone.disconnect();
        },
        [&](const Entry& e, const Result<transfer::FileResult>& res) {
            seen.push_back(e.name + (res ? "" : " " + std::string(res.error().kind())));
        });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Disconnected));
    EXPECT_EQ(seen, (std::vector<std::string>{"f1.bin", "f2.bin", "f3.bin disconnected"}));
    EXPECT_TRUE(d.is_gone());
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(events.events().size(), 1u);
    EXPECT_EQ(read_local(dir / "f2.bin"), mock::sample_bytes(2, 3 * 65536));
    EXPECT_FALSE(exists_local(dir / "f3.bin"));
    // The part file holds every byte that arrived: a prefix of the file.
    const Bytes part = read_local(dir / device::part_file_name(plan[2].first));
    const Bytes whole = mock::sample_bytes(3, 3 * 65536);
    ASSERT_GE(part.size(), 65536u);
    ASSERT_LT(part.size(), whole.size());
    EXPECT_EQ(part, Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(part.size())));
}

// A full local disk ends the job instead of failing every remaining file in turn.
TEST(DownloadPlanned, AFullDiskEndsTheJob) {
    if (!exists_local("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A writer of a device that is always full fails with the full-disk error.
    auto full = device::LocalWriter::open("/dev/full", false);
    ASSERT_TRUE(full);
    ASSERT_TRUE(full->write(mock::sample_bytes(1, 5000)));
    auto flushed = full->flush();
    ASSERT_FALSE(flushed);
    EXPECT_TRUE(flushed.error().is(error::Error::Variant::Destination));
    EXPECT_STREQ(flushed.error().reason(), "disk_full");

    PhoneFixture f;
    for (int i = 1; i <= 3; ++i) f.add("f" + std::to_string(i) + ".bin", mock::sample_bytes(i, 5000));
    auto& d = f.open();
    std::vector<WalkFile> plan;
    for (int i = 1; i <= 3; ++i) plan.emplace_back(f.entry("/f" + std::to_string(i) + ".bin"), "");
    TempDir dir;
    // The second and third part files are devices that are always full (the
    // node of /dev/full; part files are never opened through a link). Making
    // such a node takes a privilege that not every test run has.
    struct stat full_node {};
    ASSERT_EQ(::stat("/dev/full", &full_node), 0);
    for (int i = 1; i < 3; ++i) {
        const auto part = dir / device::part_file_name(plan[i].first);
        if (::mknod(part.c_str(), S_IFCHR | 0666, full_node.st_rdev) != 0)
            GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
    }
    std::vector<std::string> seen;
    auto r = d.download_planned(plan, dir.path(), {}, transfer::Control(), nullptr,
                                [&](const Entry& e, const Result<transfer::FileResult>&) { seen.push_back(e.name); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Destination));
    EXPECT_STREQ(r.error().reason(), "disk_full");
    EXPECT_EQ(seen, (std::vector<std::string>{"f1.bin", "f2.bin"}));
    EXPECT_EQ(read_local(dir / "f1.bin"), mock::sample_bytes(1, 5000));
    EXPECT_FALSE(exists_local(dir / "f2.bin"));
    EXPECT_FALSE(exists_local(dir / "f3.bin"));
    // The part file of the file the full disk stopped goes, to give the room back.
    EXPECT_FALSE(exists_local(dir / device::part_file_name(plan[1].first)));
}

TEST(DownloadPlanned, CancelBeforeAFileEndsTheJob) {
    PhoneFixture f;
    f.add("a.bin", Bytes{1});
    auto& d = f.open();
    transfer::Control control;
    control.cancel->store(true);
    TempDir dir;
    std::vector<WalkFile> plan{{f.entry("/a.bin"), ""}};
    f.link->clear();
    auto r = d.download_planned(plan, dir.path(), {}, control, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Cancelled));
    EXPECT_EQ(f.link->total(), 0u);
}

// A copy the user stops removes the file in progress, as the job's text says,
// and the folder made for it; files already copied stay.
TEST(DownloadPlanned, StoppingACopyRemovesTheFileInProgress) {
    PhoneFixture f;
    f.add("a.bin", mock::sample_bytes(1, 1000));
    f.add("b.bin", mock::sample_bytes(2, 4 * 65536));
    auto& d = f.open();
    std::vector<WalkFile> plan{{f.entry("/a.bin"), ""}, {f.entry("/b.bin"), "sub"}};
    TempDir dir;
    transfer::TransferOptions o;
    o.chunk_size = 65536;
    transfer::Control control;
    auto r = d.download_planned(
        plan, dir.path(), o, control,
        [&](const transfer::Progress& p) {
            if (p.current == "b.bin" && p.bytes_done >= 1000 + 2 * 65536) control.cancel->store(true);
        },
        nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Cancelled));
    EXPECT_EQ(read_local(dir / "a.bin"), mock::sample_bytes(1, 1000));
    EXPECT_FALSE(exists_local(dir / "sub" / device::part_file_name(plan[1].first)));
    // The folder made for the stopped file goes with it.
    EXPECT_EQ(tree_of(dir.path()), (std::vector<std::string>{"a.bin"}));
}

// Names longer than 255 bytes (but not 255 characters) are shortened for the
// disk, keeping the extension, for files and folders alike; a second copy
// numbers the shortened name.
TEST(DownloadEntries, LongNamesAreShortenedForTheDisk) {
    std::string accents, cjk;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    for (int i = 0; i < 90; ++i) cjk += "\xE5\x86\x99";
    PhoneFixture f;
    f.add("Download/" + accents + ".jpg", mock::sample_bytes(1, 700));
    f.add("Download/" + cjk + "/" + cjk + ".txt", mock::sample_bytes(2, 300));
    auto& d = f.open();
    TempDir dir;
    const std::vector<Entry> chosen{f.entry("/Download/" + accents + ".jpg"), f.entry("/Download/" + cjk)};
    for (int round = 0; round < 2; ++round) {
        auto r = d.download_entries(chosen, dir.path(), {}, transfer::Control(), nullptr);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_TRUE(r->failed.empty());
    }
    const std::string short_accents = accents.substr(0, 250);
    const std::string short_cjk = cjk.substr(0, 249);
    const std::string short_cjk_folder = cjk.substr(0, 255);
    EXPECT_EQ(read_local(dir / (short_accents + ".jpg")), mock::sample_bytes(1, 700));
    EXPECT_EQ(read_local(dir / (accents.substr(0, 248) + " 2.jpg")), mock::sample_bytes(1, 700));
    EXPECT_EQ(read_local(dir.path() / short_cjk_folder / (short_cjk + ".txt")), mock::sample_bytes(2, 300));
    EXPECT_EQ(read_local(dir.path() / short_cjk_folder / (cjk.substr(0, 249) + " 2.txt")), mock::sample_bytes(2, 300));
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().native().ends_with(".qxpart")) << e.path();
}

// Two chosen phone files of one name (in one folder, or side by side from
// search results) copied with "Replace" and deleted from the phone: the second
// never replaces the first, so both sets of bytes end up on the disk before the
// phone's copies go.
TEST(DownloadEntries, ACopyThatReplacesNeverReplacesAFileItWrote) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        bool already_there;
    };
    const Case cases[] = {
        {"one folder", "Docs/dup.txt", "Docs/dup.txt", false},
        {"two folders, a file of that name already there", "DCIM/IMG_0001.jpg", "Backup/IMG_0001.jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhoneFixture f;
        const Bytes one = mock::sample_bytes(1, 1000), two = mock::sample_bytes(2, 2000);
        const uint32_t h1 = f.add(c.first, one);
        const uint32_t h2 = f.add(c.second, two);
        auto& d = f.open();
        const std::string name = std::filesystem::path(c.first).filename();
        std::vector<Entry> chosen;
        for (const char* path : {c.first, c.second}) {
            const std::string folder = "/" + std::filesystem::path(path).parent_path().native();
            const auto listing = d.list(mock::INTERNAL_STORAGE, folder);
            ASSERT_TRUE(listing);
            for (const Entry& e : *listing)
                if ((e.handle == h1 || e.handle == h2) &&
                    std::none_of(chosen.begin(), chosen.end(), [&](const Entry& x) { return x.handle == e.handle; }))
                    chosen.push_back(e);
        }
        ASSERT_EQ(chosen.size(), 2u);
        if (chosen[0].handle != h1) std::swap(chosen[0], chosen[1]);
        TempDir dir;
        if (c.already_there) write_local(dir / ("out/" + name), "old");
        transfer::TransferOptions o;
        o.collision = transfer::Collision::Replace;
        o.delete_after = true;
        auto r = d.download_entries(chosen, dir / "out", o, transfer::Control(), nullptr);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->files.size(), 2u);
        const std::filesystem::path second = dir / "out" / transfer::numbered_name(name, 2);
        EXPECT_EQ(r->files[0].outcome, c.already_there ? Outcome::Replaced : Outcome::Copied);
        EXPECT_EQ(r->files[1].outcome, Outcome::Renamed);
        EXPECT_EQ(r->files[1].destination, second.native());
        EXPECT_EQ(read_local(dir / "out" / name), one);
        EXPECT_EQ(read_local(second), two);
        EXPECT_TRUE(r->files[0].removed && r->files[1].removed);
        auto state = f.phone.lock();
        EXPECT_FALSE(state->get(h1));
        EXPECT_FALSE(state->get(h2));
    }
}

// A phone folder so deep that its copy passes the computer's path limit: the
// copy fails in words and leaves none of the folders it made behind.
TEST(DownloadEntries, APathTooLongLeavesNoEmptyFoldersBehind) {
    for (bool folders_too_deep : {true, false}) {
        SCOPED_TRACE(folders_too_deep ? "the folders pass the limit" : "only the file passes it");
        PhoneFixture f;
        TempDir dir;
        const size_t base = (dir / "out").native().size();
        const std::string step(100, 'd');
        const size_t depth = folders_too_deep ? 50 : (4000 - base) / (step.size() + 1);
        std::string path = "top";
        for (size_t i = 0; i < depth; ++i) path += "/" + step;
        f.add(path + "/" + std::string(200, 'f') + ".txt", mock::sample_bytes(1, 100));
        f.phone.add_folder(mock::INTERNAL_STORAGE, "top/empty");
        auto& d = f.open();
        auto r = d.download_entries({f.entry("/top")}, dir / "out", {}, transfer::Control(), nullptr);
        std::string message;
        if (folders_too_deep) {
            ASSERT_FALSE(r);
            message = r.error().message();
        } else {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_TRUE(r->files.empty());
            ASSERT_EQ(r->failed.size(), 1u);
            message = r->failed[0].error["message"];
        }
        EXPECT_EQ(message, "The path is too long for this computer");
        // An empty phone folder beside it is copied as one, unless nothing was.
        const std::vector<std::string> left = folders_too_deep
                                                  ? std::vector<std::string>()
                                                  : std::vector<std::string>({"out/", "out/top/", "out/top/empty/"});
        EXPECT_EQ(tree_of(dir.path()), left);
    }
}

// A copy into a folder it can't make on a read-only drive ends in words
// that say what to do, not in the system's own, and leaves nothing behind.
TEST(DownloadEntries, AReadOnlyDriveIsSaidWithWhatToDo) {
    PhoneFixture f;
    f.add("DCIM/a.jpg", mock::sample_bytes(1, 100));
    auto& d = f.open();
    TempDir dir;
    ReadOnlyDrive drive;
    qx::fs::ScopedFileLayer layer(drive);
    auto r = d.download_entries({f.entry("/DCIM/a.jpg")}, dir / "out" / "Pixel 8", {}, transfer::Control(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_STREQ(r.error().reason(), "drive_error");
    EXPECT_NE(r.error().message().find("can only be read now. Make it writable or choose another folder, then try "
                                       "again."),
              std::string::npos)
        << r.error().message();
    EXPECT_TRUE(tree_of(dir.path()).empty());
}

// A file whose size the phone can't tell (its 64-bit size is 2^64 - 1) is read
// at most as far as its storage could hold it: a phone that sends more ends
// that file in words, with its part file gone, and the job goes on.
TEST(DownloadEntries, AnObjectOfUnknownSizeNeverFillsTheDisk) {
    PhoneFixture f;
    constexpr uint64_t capacity = 4'000'000;
    f.phone.add_storage(mock::SD_CARD_STORAGE, "SD card", capacity, true);
    ASSERT_TRUE(f.phone.add_synthetic_file(mock::SD_CARD_STORAGE, "endless.bin", UINT64_MAX, 3, 1700000000));
    f.add("small.txt", mock::sample_bytes(4, 500));
    auto& d = f.open();
    auto endless = d.stat(mock::SD_CARD_STORAGE, "/endless.bin");
    ASSERT_TRUE(endless) << endless.error().message();
    EXPECT_EQ(endless->size, device::UNKNOWN_SIZE);
    TempDir dir;
    transfer::Control control;
    uint64_t most = 0;
    // Without a bound the read would go on until the disk is full: stopped here.
    auto r = d.download_entries({*endless, f.entry("/small.txt")}, dir / "out", {}, control,
                                [&](const transfer::Progress& p) {
                                    if (p.files_done > 0) return;
                                    most = std::max(most, p.bytes_done);
                                    if (p.bytes_done > 4 * capacity) *control.cancel = true;
                                });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_LE(most, capacity);
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(r->failed[0].error["message"],
              "The phone sent an unexpected answer: it sent more of “endless.bin” than its storage can hold");
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(read_local(dir / "out/small.txt"), mock::sample_bytes(4, 500));
    EXPECT_EQ(tree_of(dir / "out"), std::vector<std::string>{"small.txt"});
}

// One copy of the user's split into a job per storage, and a later copy into
// the same folder: neither replaces a file the first wrote and whose phone
// original it deleted.
TEST(DownloadEntries, JobsOfOneCopyAndLaterCopiesNeverReplaceWhatWasCopied) {
    PhoneFixture f;
    f.phone.add_storage(mock::SD_CARD_STORAGE, "SD card", 64'000'000, true);
    const Bytes one = mock::sample_bytes(1, 1000), three = mock::sample_bytes(3, 3000);
    f.add("DCIM/IMG_0001.jpg", one);
    f.add("Download/IMG_0001.jpg", three);
    ASSERT_TRUE(f.phone.add_synthetic_file(mock::SD_CARD_STORAGE, "IMG_0001.jpg", 2000, 2, 1700000000));
    auto& d = f.open();
    auto sd = d.stat(mock::SD_CARD_STORAGE, "/IMG_0001.jpg");
    ASSERT_TRUE(sd);
    TempDir dir;
    transfer::TransferOptions o;
    o.collision = transfer::Collision::Replace;
    o.delete_after = true;
    o.copy = "copy one";
    auto first = d.download_entries({f.entry("/DCIM/IMG_0001.jpg")}, dir.path(), o, transfer::Control(), nullptr);
    auto second = d.download_entries({*sd}, dir.path(), o, transfer::Control(), nullptr);
    o.copy = "copy two";
    o.delete_after = false;
    auto later = d.download_entries({f.entry("/Download/IMG_0001.jpg")}, dir.path(), o, transfer::Control(), nullptr);
    ASSERT_TRUE(first && second && later);
    ASSERT_EQ(second->files.size(), 1u);
    ASSERT_EQ(later->files.size(), 1u);
    EXPECT_EQ(second->files[0].outcome, Outcome::Renamed);
    EXPECT_TRUE(second->files[0].removed);
    EXPECT_EQ(later->files[0].outcome, Outcome::Renamed);
    EXPECT_EQ(read_local(dir / "IMG_0001.jpg"), one);
    EXPECT_EQ(read_local(dir / "IMG_0001 2.jpg"), mock::sample_bytes(2, 2000));
    EXPECT_EQ(read_local(dir / "IMG_0001 3.jpg"), three);
}

// On a drive that ignores case with a file number per spelling, the copy's own
// IMG.jpg is recognised as img.JPG: kept beside, never replaced nor "skipped".
TEST(DownloadEntries, ADriveThatIgnoresCaseKeepsTheCopysOwnFile) {
    for (const transfer::Collision policy : {transfer::Collision::Replace, transfer::Collision::Skip}) {
        SCOPED_TRACE(transfer::collision_name(policy));
        PhoneFixture f;
        const Bytes one = mock::sample_bytes(1, 1000), two = mock::sample_bytes(2, 2000);
        f.add("DCIM/IMG.jpg", one);
        f.add("Pictures/img.JPG", two);
        auto& d = f.open();
        TempDir dir;
        FoldingDrive drive;
        drive.folder = dir.path();
        qx::fs::ScopedFileLayer layer(drive);
        transfer::TransferOptions o;
        o.collision = policy;
        o.delete_after = true;
        auto r = d.download_entries({f.entry("/DCIM/IMG.jpg"), f.entry("/Pictures/img.JPG")}, dir.path(), o,
                                    transfer::Control(), nullptr);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->files.size(), 2u);
        EXPECT_EQ(r->files[1].outcome, Outcome::Renamed);
        EXPECT_EQ(r->files[1].destination, (dir / "img 2.JPG").native());
        EXPECT_EQ(read_local(dir / "IMG.jpg"), one);
        EXPECT_EQ(read_local(dir / "img 2.JPG"), two);
    }
}

// A phone file that grows, is rewritten or is cut short while it is read is no
// copy: the item fails in words, the phone keeps it, and neither the final
// name nor a part file holds the torn bytes; whether or not the phone's
// announcement of the change is heard, and however the phone tells the
// object: by a property list of it, by its object info alone (no property
// lists), or by its object info after refusing a property list of one object.
TEST(DownloadEntries, AFileThatChangesWhileReadStaysOnThePhone) {
    enum class Told { PropertyList, ObjectInfo, ListRefused };
    const uint64_t sizes[] = {3000, 2000, 500};
    for (const Told told : {Told::PropertyList, Told::ObjectInfo, Told::ListRefused})
        for (const bool heard : {true, false})
            for (const uint64_t changed : sizes) {
                SCOPED_TRACE(std::to_string(changed) + (heard ? " bytes, heard" : " bytes, unheard") + ", told by " +
                             std::to_string(static_cast<int>(told)));
                PhoneFixture f;
                const uint32_t h = f.add("DCIM/clip.mp4", mock::sample_bytes(1, 2000));
                f.phone.lock()->edit(h)->changes_while_read = changed;
                f.link->deaf = !heard;
                if (told == Told::ObjectInfo) f.without({op::GET_OBJECT_PROP_LIST});
                if (told == Told::ListRefused)
                    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
                        if (c.code == op::GET_OBJECT_PROP_LIST && c.params.size() >= 5 && c.params[4] == 0)
                            return Answer{std::nullopt, 0x2014, {}}; // Specification_By_Depth_Unsupported
                        return std::nullopt;
                    };
                auto& d = f.open();
                TempDir dir;
                transfer::TransferOptions o;
                o.delete_after = true;
                auto r = d.download_entries({f.entry("/DCIM/clip.mp4")}, dir.path(), o, transfer::Control(), nullptr);
                ASSERT_TRUE(r) << r.error().message();
                ASSERT_EQ(r->failed.size(), 1u);
                EXPECT_EQ(r->failed[0].error["message"],
                          "“clip.mp4” changed on the phone while it was copied, so it stays on "
                          "the phone. Copy it again when it's finished.");
                EXPECT_TRUE(f.phone.lock()->get(h));
                EXPECT_EQ(tree_of(dir.path()), std::vector<std::string>{});
            }
}

// A disk that says "written" and keeps nothing: the item fails in words and
// the phone keeps it.
TEST(DownloadEntries, ADiskThatDropsWritesKeepsThePhoneFile) {
    PhoneFixture f;
    const uint32_t h = f.add("DCIM/IMG_1.jpg", mock::sample_bytes(1, 5000));
    auto& d = f.open();
    TempDir dir;
    DroppingDrive drive;
    qx::fs::ScopedFileLayer layer(drive);
    transfer::TransferOptions o;
    o.delete_after = true;
    auto r = d.download_entries({f.entry("/DCIM/IMG_1.jpg")}, dir.path(), o, transfer::Control(), nullptr);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(r->failed[0].error["message"],
              "The disk didn't keep “IMG_1.jpg”: it holds 0 of its 5,000 bytes. The file stays on the phone.");
    EXPECT_TRUE(f.phone.lock()->get(h));
    EXPECT_EQ(tree_of(dir.path()), std::vector<std::string>{});
}

// An object of unknown size on a storage of unknown capacity is bounded by the
// disk's free room less a reserve, and counts nothing in the job's total.
TEST(DownloadEntries, UnknownSizeOnUnknownCapacityIsBoundedByTheDisk) {
    PhoneFixture f;
    f.phone.add_storage(mock::SD_CARD_STORAGE, "SD card", UINT64_MAX, true);
    ASSERT_TRUE(f.phone.add_synthetic_file(mock::SD_CARD_STORAGE, "endless.bin", UINT64_MAX, 3, 1700000000));
    f.add("small.txt", mock::sample_bytes(4, 500));
    auto& d = f.open();
    auto endless = d.stat(mock::SD_CARD_STORAGE, "/endless.bin");
    ASSERT_TRUE(endless);
    TempDir dir;
    SmallDrive drive;
    drive.room = (64ULL << 20) + 2'000'000;
    qx::fs::ScopedFileLayer layer(drive);
    transfer::Control control;
    uint64_t most = 0, total = 0;
    auto r = d.download_entries({*endless, f.entry("/small.txt")}, dir / "out", {}, control,
                                [&](const transfer::Progress& p) {
                                    total = p.bytes_total;
                                    if (p.files_done > 0) return;
                                    most = std::max(most, p.bytes_done);
                                    if (p.bytes_done > 8'000'000) *control.cancel = true;
                                });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_LE(most, 2'000'000u);
    EXPECT_EQ(total, 500u);
    ASSERT_EQ(r->failed.size(), 1u);
    // The disk is what is too small, and the sentence says so.
    EXPECT_EQ(r->failed[0].error["message"],
              "The disk hasn't room for “endless.bin”: the phone sent more of it than the disk can hold.");
    EXPECT_EQ(tree_of(dir / "out"), std::vector<std::string>{"small.txt"});
}

// A file gone from the phone before its turn leaves no empty part file.
TEST(DownloadEntries, AVanishedFileLeavesNoPartFile) {
    PhoneFixture f;
    f.add("DCIM/gone.jpg", mock::sample_bytes(1, 1000));
    auto& d = f.open();
    const Entry gone = f.entry("/DCIM/gone.jpg");
    ASSERT_TRUE(f.phone.phone_removes(mock::INTERNAL_STORAGE, "/DCIM/gone.jpg"));
    TempDir dir;
    auto r = d.download_entries({gone}, dir.path(), {}, transfer::Control(), nullptr);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(tree_of(dir.path()), std::vector<std::string>{});
}

// A drive that refuses a name (exFAT or FAT through FUSE) is named as such,
// with the characters it can't hold.
TEST(DownloadEntries, ANameTheDriveRefusesIsSaidSo) {
    struct RefusingDrive : qx::fs::FileLayer {
        int open(const char* path, int flags, mode_t mode) const override {
            if (std::string_view(path).find_first_of(":?") != std::string_view::npos) {
                errno = ENOENT;
                return -1;
            }
            return qx::fs::FileLayer::open(path, flags, mode);
        }
    };
    PhoneFixture f;
    f.add("Download/a:b.txt", mock::sample_bytes(1, 100));
    f.add("Download/Q?.txt", mock::sample_bytes(2, 100));
    f.add("Download/plain.txt", mock::sample_bytes(3, 100));
    auto& d = f.open();
    TempDir dir;
    RefusingDrive drive;
    qx::fs::ScopedFileLayer layer(drive);
    auto r = d.download_entries({f.entry("/Download")}, dir.path(), {}, transfer::Control(), nullptr);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->failed.size(), 2u);
    std::vector<std::string> messages;
    for (const auto& failure : r->failed) messages.push_back(failure.error["message"]);
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "The drive doesn't accept the name “Q?.txt”: it can't hold ‘?’ in names",
                            "The drive doesn't accept the name “a:b.txt”: it can't hold ‘:’ in names",
                        }));
    EXPECT_EQ(read_local(dir / "Download/plain.txt"), mock::sample_bytes(3, 100));
}

// While a file is read its progress names the part file being filled, so
// that a program quitting before the copy stops can remove just that file.
TEST(DownloadEntries, ProgressNamesThePartFileBeingFilled) {
    PhoneFixture f;
    f.add("DCIM/IMG_1.jpg", mock::sample_bytes(1, 5000));
    auto& d = f.open();
    const Entry e = f.entry("/DCIM/IMG_1.jpg");
    TempDir dir;
    std::set<std::string> parts;
    transfer::Progress last;
    auto r = d.download_entries({e}, dir.path(), {}, transfer::Control(), [&](const transfer::Progress& p) {
        parts.insert(p.part);
        last = p;
    });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(parts, (std::set<std::string>{"", (dir / device::part_file_name(e)).native()}));
    EXPECT_EQ(last.part, "");
    EXPECT_FALSE(last.to_json().contains("part"));
}

// A phone that stops answering in the middle of a copy ends the job with that
// sentence as soon as the wait for it runs out, rather than letting each file
// wait in turn; what the progress counts as done is what is in the folder, and
// the part file stays to resume from.
TEST(DownloadPlanned, APhoneThatStopsAnsweringEndsTheJob) {
    PhoneFixture f;
    constexpr uint64_t SIZE = 200'000;
    for (int i = 0; i < 4; ++i)
        f.add("DCIM/IMG_" + std::to_string(i) + ".jpg", mock::sample_bytes(static_cast<uint8_t>(i), SIZE));
    auto& d = f.open();
    auto listing = d.list(mock::INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(listing);
    TempDir dir;
    transfer::TransferOptions o;
    o.chunk_size = 65536;
    o.delete_after = true;
    std::vector<transfer::Progress> seen;
    auto progress = [&](const transfer::Progress& p) {
        seen.push_back(p);
        // Silent halfway through the second file.
        if (p.bytes_done >= SIZE + SIZE / 2) f.phone.lock()->silent = true;
    };
    auto r = d.download_entries(*listing, dir.path(), o, transfer::Control(), progress);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Timeout)) << r.error().message();
    ASSERT_FALSE(seen.empty());
    size_t copies = 0, parts = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        (e.path().extension() == ".qxpart" ? parts : copies) += 1;
    EXPECT_EQ(seen.back().files_done, copies);
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(parts, 1u);
    f.phone.lock()->silent = false;
    EXPECT_FALSE(f.on_phone("DCIM/IMG_0.jpg"));
    EXPECT_TRUE(f.on_phone("DCIM/IMG_1.jpg"));
}
