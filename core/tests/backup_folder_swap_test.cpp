// The backup folder put out of its place and another folder, or a link to
// one, put at its name: between two runs or while a run goes on. The run
// writes nothing into what took the folder's place, and says what happened.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup_run_support_test.hpp"
#include "fs/file_layer.hpp"

namespace qx::testing {
namespace {

// The user number of another user of this computer, as the fake drive below
// tells it.
constexpr uid_t kOtherUser = 4242;

// A drive on which one folder (and whatever is below it) belongs to another
// user: a test need not run as the administrator to give it away.
class OtherUsersFolder : public qx::fs::FileLayer {
  public:
    explicit OtherUsersFolder(const fs::path& folder) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
    }
    int stat(const char* path, struct stat* st, bool follow) const override {
        const int answer = qx::fs::FileLayer::stat(path, st, follow);
        if (answer == 0 && st->st_dev == device_ && st->st_ino == inode_) st->st_uid = kOtherUser;
        return answer;
    }

  private:
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// What takes the backup folder's place.
enum class Swap {
    LinkToOwnFolder,     // a link to another folder of this user
    LinkToOthersFolder,  // a link to another user's folder
    OthersFolderInPlace, // another user's folder moved to its name
};

const char* what(Swap s) {
    switch (s) {
    case Swap::LinkToOwnFolder: return "a link to a folder of the user's own";
    case Swap::LinkToOthersFolder: return "a link to another user's folder";
    case Swap::OthersFolderInPlace: return "another user's folder in its place";
    }
    return "";
}

struct FolderSwap : BackupFixture {
    fs::path moved = dir / "Pixel backup (moved away)";
    fs::path elsewhere = dir / "elsewhere";

    FolderSwap() {
        for (int k = 1; k <= 4; ++k) add("/DCIM/IMG_" + std::to_string(k) + ".jpg", fill(3000, uint8_t(k)));
        fs::create_directories(elsewhere);
    }

    // Moves the backup folder away and puts the swap at its name.
    void swap(Swap s) {
        fs::rename(folder, moved);
        if (s == Swap::OthersFolderInPlace)
            fs::rename(elsewhere, folder);
        else
            fs::create_directory_symlink(elsewhere, folder);
    }

    // Whatever was written into the folder that took the backup's place.
    std::vector<std::string> written_there() const {
        const fs::path there = fs::is_symlink(folder) ? elsewhere : folder;
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(there))
            out.push_back(fs::relative(e.path(), there).string());
        return out;
    }
};

// A run after the swap, real or a count of what it would do, is refused with
// words that say what is at the folder's name; nothing is written there.
TEST_F(FolderSwap, BetweenRunsNothingIsWrittenIntoWhatTookThePlace) {
    const struct {
        Swap swap;
        const char* words;
    } cases[] = {
        {Swap::LinkToOwnFolder, "The backup folder \u201CPixel backup\u201D is a link to another place, and a backup "
                                "never writes through links. Choose the folder itself, or another folder."},
        {Swap::LinkToOthersFolder, "The backup folder \u201CPixel backup\u201D is a link to another place, and a "
                                   "backup never writes through links. Choose the folder itself, or another folder."},
        {Swap::OthersFolderInPlace, "The folder \u201CPixel backup\u201D belongs to another user of this computer, "
                                    "user 4242. Choose another folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(what(c.swap));
        fs::remove_all(folder);
        fs::remove_all(moved);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        options.scan_only = false;
        auto first = run();
        ASSERT_TRUE(first.has_value()) << first.error().message();
        ASSERT_EQ(first->transfer.files.size(), 4u);

        OtherUsersFolder others(elsewhere);
        std::optional<qx::fs::ScopedFileLayer> layer;
        if (c.swap != Swap::LinkToOwnFolder) layer.emplace(others);
        swap(c.swap);
        for (const bool scan : {true, false}) {
            SCOPED_TRACE(scan ? "a count" : "a backup");
            options.scan_only = scan;
            auto again = run();
            ASSERT_FALSE(again.has_value());
            EXPECT_EQ(again.error().message(), c.words);
            EXPECT_TRUE(written_there().empty());
        }
        // The backup itself is as the first run left it.
        EXPECT_EQ(backup::load_records(moved)->size(), 4u);
    }
}

// The swap while the run goes on: during the walk of the phone, during the
// look at the files already backed up, and between two copies. The run stops
// before it writes anything more, and says why.
TEST_F(FolderSwap, WhileARunGoesOnNothingMoreIsWrittenThere) {
    enum class When { Walk, Look, Copy };
    const struct {
        When when;
        const char* name;
    } moments[] = {{When::Walk, "during the walk"}, {When::Look, "during the look"}, {When::Copy, "between copies"}};
    const struct {
        Swap swap;
        const char* words;
    } cases[] = {
        {Swap::LinkToOwnFolder, "The backup folder \u201CPixel backup\u201D was replaced by a link to another place, "
                                "so the backup stopped and wrote nothing there. Put the backup folder back in its "
                                "place, then back up again."},
        {Swap::LinkToOthersFolder, "The backup folder \u201CPixel backup\u201D was replaced by a link to another "
                                   "place, so the backup stopped and wrote nothing there. Put the backup folder back "
                                   "in its place, then back up again."},
        {Swap::OthersFolderInPlace, "The backup folder \u201CPixel backup\u201D was replaced by a folder of another "
                                    "user of this computer, user 4242, so the backup stopped and wrote nothing there. "
                                    "Put the backup folder back in its place, then back up again."},
    };
    for (const auto& m : moments) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(what(c.swap)) + ", " + m.name);
            fs::remove_all(folder);
            fs::remove_all(moved);
            fs::remove_all(elsewhere);
            fs::create_directories(elsewhere);
            // The hooks of the moment before are gone with it.
            hooks.local_size = nullptr;
            hooks.copy = nullptr;
            // A backup of the first photo, so that the folder is there when
            // the run begins and the look has a copy to look at.
            options.exclude = {{mock::INTERNAL_STORAGE, "/DCIM/IMG_2.jpg"},
                               {mock::INTERNAL_STORAGE, "/DCIM/IMG_3.jpg"},
                               {mock::INTERNAL_STORAGE, "/DCIM/IMG_4.jpg"}};
            auto first = run();
            ASSERT_TRUE(first.has_value()) << first.error().message();
            options.exclude.clear();

            OtherUsersFolder others(elsewhere);
            qx::fs::ScopedFileLayer layer(others);
            bool swapped = false;
            const auto swap_once = [&] {
                if (!swapped) swap(c.swap);
                swapped = true;
            };
            if (m.when == When::Look) {
                hooks.local_size = [&](const fs::path& p) -> std::optional<uint64_t> {
                    std::optional<uint64_t> size;
                    if (struct stat st{}; ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
                    swap_once();
                    return size;
                };
            } else if (m.when == When::Copy) {
                hooks.copy = [&](const device::Entry& e, const fs::path& t, const transfer::TransferOptions& o,
                                 const transfer::Control& ctl, transfer::Tracker& tr) -> Result<transfer::FileResult> {
                    auto copied = real_copy(e, t, o, ctl, tr);
                    swap_once();
                    return copied;
                };
            }
            auto again = backup::backup(
                *device, folder, options, control,
                [&](const transfer::Progress& p) {
                    if (m.when == When::Walk && p.phase == "scanning") swap_once();
                },
                hooks);
            hooks.local_size = nullptr;
            hooks.copy = nullptr;
            ASSERT_TRUE(swapped);
            ASSERT_FALSE(again.has_value());
            EXPECT_EQ(again.error().message(), c.words);
            EXPECT_TRUE(written_there().empty());
        }
    }
}

} // namespace
} // namespace qx::testing
