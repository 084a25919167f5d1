// Copies that meet in one local folder: another job's file appearing at the
// chosen name while a file is read, two jobs filling the part file of one
// phone file, two jobs of one phone copying into one folder at once, and a
// "skip" after another copy deleted its originals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "device/download.hpp"
#include "device/part_file.hpp"
#include "download_support_test.hpp"
#include "fs/file_layer.hpp"
#include "transfer/names.hpp"

using namespace qx;
using namespace qx::testing;
using device::Entry;
using transfer::Collision;
using transfer::Outcome;

namespace {

// A drive on which something happens once, as the first bytes of a copy are
// written: another job puts its file in the folder meanwhile.
struct BusyFolder : qx::fs::FileLayer {
    mutable std::function<void()> meanwhile;
    ssize_t write(int fd, const void* data, size_t size) const override {
        if (auto once = std::exchange(meanwhile, nullptr)) once();
        return qx::fs::FileLayer::write(fd, data, size);
    }
};

// Every file in the folder, by name.
std::map<std::string, Bytes> files_in(const std::filesystem::path& folder) {
    std::map<std::string, Bytes> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out[e.path().filename().native()] = read_local(e.path());
    return out;
}

const char* policy_name(Collision c) { return transfer::collision_name(c); }

} // namespace

// The name was free (or held a file the policy decided to replace) when the
// copy chose it; another job's file took it while the phone file was read.
// That file is never replaced: "skip" skips after all, any other policy keeps
// both, and the phone original goes only once its copy has a name of its own.
TEST(DownloadTogether, AFileThatTookTheNameMeanwhileIsNeverReplaced) {
    const Bytes ours = mock::sample_bytes(1, 3000), theirs = mock::sample_bytes(2, 2000), old = {'o', 'l', 'd'};
    enum class Before { Free, OldFile };
    enum class Meanwhile { Nothing, NewFile, ReplacesOld };
    const struct {
        Collision policy;
        Before before;
        Meanwhile meanwhile;
        Outcome outcome;
        std::map<std::string, Bytes> after;
    } cases[] = {
        {Collision::Skip, Before::Free, Meanwhile::NewFile, Outcome::Skipped, {{"IMG.jpg", theirs}}},
        {Collision::KeepBoth,
         Before::Free,
         Meanwhile::NewFile,
         Outcome::Renamed,
         {{"IMG.jpg", theirs}, {"IMG 2.jpg", ours}}},
        {Collision::Replace,
         Before::Free,
         Meanwhile::NewFile,
         Outcome::Renamed,
         {{"IMG.jpg", theirs}, {"IMG 2.jpg", ours}}},
        {Collision::Replace,
         Before::OldFile,
         Meanwhile::ReplacesOld,
         Outcome::Renamed,
         {{"IMG.jpg", theirs}, {"IMG 2.jpg", ours}}},
        {Collision::Replace, Before::OldFile, Meanwhile::Nothing, Outcome::Replaced, {{"IMG.jpg", ours}}},
        {Collision::KeepBoth,
         Before::OldFile,
         Meanwhile::NewFile,
         Outcome::Renamed,
         {{"IMG.jpg", old}, {"IMG 2.jpg", theirs}, {"IMG 3.jpg", ours}}},
    };
    for (const auto& c : cases) {
        for (const bool delete_after : {false, true}) {
            SCOPED_TRACE(std::string(policy_name(c.policy)) + (delete_after ? ", delete after" : "") + ", " +
                         std::to_string(static_cast<int>(c.before)) + "/" +
                         std::to_string(static_cast<int>(c.meanwhile)));
            PhoneFixture f;
            f.add("DCIM/IMG.jpg", ours);
            auto& d = f.open();
            TempDir dir;
            if (c.before == Before::OldFile) write_local(dir / "IMG.jpg", old);
            BusyFolder drive;
            drive.meanwhile = [&] {
                if (c.meanwhile == Meanwhile::Nothing) return;
                // The other job's file arrives as a whole, as its own final rename puts it.
                const std::string taken =
                    c.meanwhile == Meanwhile::NewFile && c.before == Before::OldFile ? "IMG 2.jpg" : "IMG.jpg";
                write_local(dir / ".other", theirs);
                std::filesystem::rename(dir / ".other", dir / taken);
            };
            qx::fs::ScopedFileLayer layer(drive);
            transfer::TransferOptions o;
            o.collision = c.policy;
            o.delete_after = delete_after;
            transfer::Control control;
            transfer::Tracker tracker(nullptr);
            auto r = d.download_file(f.entry("/DCIM/IMG.jpg"), dir.path(), o, control, tracker);
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->outcome, c.outcome);
            EXPECT_EQ(files_in(dir.path()), c.after);
            const bool placed = c.outcome != Outcome::Skipped;
            EXPECT_EQ(r->removed, delete_after && placed);
            EXPECT_EQ(f.on_phone("DCIM/IMG.jpg").has_value(), !(delete_after && placed));
        }
    }
}

// The part file another job is filling stays that job's: a second copy of
// the same phone file fills a spare of its own and leaves no spare behind.
TEST(DownloadTogether, APartFileInUseIsLeftToItsJob) {
    const Bytes content = mock::sample_bytes(3, 5000);
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "copied" : "failed");
        PhoneFixture f;
        f.add("DCIM/IMG.jpg", content);
        auto& d = f.open();
        const Entry e = f.entry("/DCIM/IMG.jpg");
        TempDir dir;
        const std::filesystem::path part = dir / device::part_file_name(e);
        const std::string first_bytes = "the other job's first bytes";
        const Bytes theirs(first_bytes.begin(), first_bytes.end());
        write_local(part, theirs);
        auto held = device::PartClaim::claim(part);
        ASSERT_TRUE(held);
        EXPECT_FALSE(held->spare());
        if (!succeeds) {
            f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
                if (c.code == ptp::codes::op::GET_PARTIAL_OBJECT_64) return Answer{std::nullopt, 0x2002, {}};
                return std::nullopt;
            };
        }
        transfer::TransferOptions o;
        transfer::Control control;
        transfer::Tracker tracker(nullptr);
        auto r = d.download_file(e, dir.path(), o, control, tracker);
        EXPECT_EQ(r.has_value(), succeeds);
        std::map<std::string, Bytes> expected{{part.filename().native(), theirs}};
        if (succeeds) expected["IMG.jpg"] = content;
        EXPECT_EQ(files_in(dir.path()), expected);
    }
}

// Two jobs of one opened phone copy into one empty folder at the same time,
// under every same-name policy, with and without deleting the originals,
// photos of the same names from two folders and the same photos twice.
// Whatever the interleaving: no file is lost (every deleted original has its
// bytes in the folder), every file in the folder holds the bytes of a phone
// file, every file reported written is in the folder, and no part file stays.
TEST(DownloadTogether, TwoJobsIntoOneFolderLoseNothing) {
    constexpr int PHOTOS = 8;
    for (const Collision policy : {Collision::Skip, Collision::KeepBoth, Collision::Replace}) {
        for (const bool delete_after : {false, true}) {
            for (const bool same_files : {false, true}) {
                SCOPED_TRACE(std::string(policy_name(policy)) + (delete_after ? ", delete after" : "") +
                             (same_files ? ", same files" : ", other files"));
                PhoneFixture f;
                std::map<std::string, Bytes> on_phone;
                for (int i = 0; i < PHOTOS; ++i) {
                    const std::string name = "IMG_" + std::to_string(i) + ".jpg";
                    on_phone["/DCIM/Camera/" + name] = mock::sample_bytes(static_cast<uint8_t>(i), 70000 + 100 * i);
                    on_phone["/Pictures/Edited/" + name] =
                        mock::sample_bytes(static_cast<uint8_t>(100 + i), 69000 + 100 * i);
                }
                for (const auto& [path, bytes] : on_phone) f.add(path.substr(1), bytes);
                auto& d = f.open();
                const auto camera = d.list(mock::INTERNAL_STORAGE, "/DCIM/Camera");
                const auto edited = d.list(mock::INTERNAL_STORAGE, "/Pictures/Edited");
                ASSERT_TRUE(camera && edited);
                TempDir dir;
                std::optional<Result<transfer::TransferReport>> reports[2];
                auto job = [&](int which, const std::vector<Entry>& entries) {
                    transfer::TransferOptions o;
                    o.collision = policy;
                    o.delete_after = delete_after;
                    o.chunk_size = 65536;
                    o.copy = which == 0 ? "window one" : "window two";
                    reports[which] = d.download_entries(entries, dir.path(), o, transfer::Control(), nullptr);
                };
                std::thread one(job, 0, *camera);
                std::thread two(job, 1, same_files ? *camera : *edited);
                one.join();
                two.join();

                const auto local = files_in(dir.path());
                std::vector<Bytes> held;
                for (const auto& [name, bytes] : local) {
                    EXPECT_FALSE(name.ends_with(".qxpart")) << name;
                    EXPECT_TRUE(
                        std::any_of(on_phone.begin(), on_phone.end(), [&](const auto& p) { return p.second == bytes; }))
                        << name << " holds bytes no phone file has";
                    held.push_back(bytes);
                }
                size_t written = 0;
                for (const auto& report : reports) {
                    ASSERT_TRUE(report.has_value());
                    ASSERT_TRUE(*report) << report->error().message();
                    for (const auto& file : (*report)->files) {
                        if (file.outcome == Outcome::Skipped) continue;
                        ++written;
                        if (file.removed) {
                            EXPECT_NE(std::find(held.begin(), held.end(), on_phone.at(file.source)), held.end())
                                << file.source << " was deleted without its copy";
                        }
                    }
                }
                // A file one job decided to replace may go; nothing else does.
                if (policy != Collision::Replace || delete_after) {
                    EXPECT_EQ(written, local.size());
                }
                for (const auto& [path, bytes] : on_phone) {
                    if (f.on_phone(path.substr(1))) continue;
                    EXPECT_NE(std::find(held.begin(), held.end(), bytes), held.end()) << path << " is lost";
                }
            }
        }
    }
}

// A copy under "skip" (chosen for all, or answered for the file) leaves
// alone what another copy put in the folder, also when that copy deleted the
// originals: nothing is read, copied beside or deleted.
TEST(DownloadTogether, SkipSkipsWhatAnotherCopyLeft) {
    const Bytes camera = mock::sample_bytes(1, 1000), edited = mock::sample_bytes(2, 1500);
    for (const bool per_file : {false, true}) {
        SCOPED_TRACE(per_file ? "answered for the file" : "chosen for all");
        PhoneFixture f;
        f.add("DCIM/Camera/IMG_1.jpg", camera);
        f.add("Pictures/Edited/IMG_1.jpg", edited);
        auto& d = f.open();
        const Entry second_entry = f.entry("/Pictures/Edited/IMG_1.jpg");
        TempDir dir;
        transfer::TransferOptions first;
        first.delete_after = true;
        first.copy = "window one";
        auto one =
            d.download_entries({f.entry("/DCIM/Camera/IMG_1.jpg")}, dir.path(), first, transfer::Control(), nullptr);
        ASSERT_TRUE(one && one->files.size() == 1 && one->files[0].removed);
        transfer::TransferOptions second;
        second.delete_after = true;
        second.copy = "window two";
        if (per_file) {
            second.collision = Collision::KeepBoth;
            second.per_file[second_entry.path] = Collision::Skip;
        } else {
            second.collision = Collision::Skip;
        }
        auto two = d.download_entries({second_entry}, dir.path(), second, transfer::Control(), nullptr);
        ASSERT_TRUE(two) << two.error().message();
        ASSERT_EQ(two->files.size(), 1u);
        EXPECT_EQ(two->files[0].outcome, Outcome::Skipped);
        EXPECT_FALSE(two->files[0].removed);
        EXPECT_TRUE(f.on_phone("Pictures/Edited/IMG_1.jpg"));
        EXPECT_EQ(files_in(dir.path()), (std::map<std::string, Bytes>{{"IMG_1.jpg", camera}}));
    }
}

// A phone file that another copy deletes while this one reads it: the read
// ends saying the file is gone and leaves no part file behind, and the phone
// is still read in pieces (a gone object is no refusal of partial reads).
TEST(DownloadTogether, AFileDeletedDuringItsReadLeavesNoPartFile) {
    using ptp::codes::op::GET_PARTIAL_OBJECT_64;
    PhoneFixture f;
    f.add("DCIM/IMG_1.jpg", mock::sample_bytes(1, 200000));
    const Bytes second = mock::sample_bytes(2, 200000);
    f.add("DCIM/IMG_2.jpg", second);
    auto& d = f.open();
    const Entry first = f.entry("/DCIM/IMG_1.jpg");
    const Entry other = f.entry("/DCIM/IMG_2.jpg");
    int reads_of_first = 0;
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code != GET_PARTIAL_OBJECT_64 || c.params[0] != first.handle || ++reads_of_first != 2)
            return std::nullopt;
        f.phone.phone_removes(mock::INTERNAL_STORAGE, "DCIM/IMG_1.jpg");
        return Answer{std::nullopt, 0x2009, {}}; // Invalid_ObjectHandle
    };
    TempDir dir;
    transfer::TransferOptions o;
    o.chunk_size = 65536;
    transfer::Control control;
    transfer::Tracker tracker(nullptr);
    auto gone = d.download_file(first, dir.path(), o, control, tracker);
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().message().find("no longer where it was"), std::string::npos) << gone.error().message();
    EXPECT_TRUE(files_in(dir.path()).empty());

    f.link->clear();
    auto copied = d.download_file(other, dir.path(), o, control, tracker);
    ASSERT_TRUE(copied) << copied.error().message();
    EXPECT_EQ(files_in(dir.path()), (std::map<std::string, Bytes>{{"IMG_2.jpg", second}}));
    EXPECT_EQ(f.link->count(GET_PARTIAL_OBJECT_64), 4u);
    EXPECT_EQ(f.link->count(ptp::codes::op::GET_OBJECT), 0u);
}
