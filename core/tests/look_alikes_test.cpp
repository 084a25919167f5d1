// Look-alikes: a second memory card of one make and size, phones that share
// a placeholder serial, the phone that freed space, a photo of another's
// name, size and time with other bytes (in its first 64 KiB, or only after
// them). Each meets the import, the backup,
// the backup's scan (whose missing list Clean Up offers for the Trash) and,
// for a card, the first card put back. Nothing is skipped as already
// imported or backed up, offered as gone or continued under an identity on
// facts that coincide, nor left out of the count of new photos.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "backup/phone_identity.hpp"
#include "backup_run_support_test.hpp"
#include "import/media.hpp"
#include "transfer/fingerprint.hpp"

namespace qx::testing {
namespace {

struct LookFile {
    std::string path; // below DCIM, Notifications, Alarms
    std::string text;
    int64_t mtime;
};

struct LookPhone {
    std::string serial;
    bool card = false; // the files are on a memory card, else in the internal storage
    std::vector<LookFile> files;
};

enum class BackupOutcome : uint8_t { Apart, Refused, Continued };

struct LookCase {
    std::string what;
    LookPhone a;
    LookPhone b;
    BackupOutcome backup;
    // Files of A the scan with B in lists as gone from the phone.
    std::set<std::string> missing;
};

std::vector<LookFile> numbered(const std::string& folder, const std::string& name, const std::string& owner, int from,
                               int to, int64_t first_time) {
    std::vector<LookFile> out;
    for (int i = from; i <= to; ++i) {
        char n[8];
        std::snprintf(n, sizeof n, "%04d", i);
        out.push_back({folder + name + n + ".jpg", owner + " photo " + n, first_time + i * 60});
    }
    return out;
}

std::vector<LookFile> joined(std::vector<LookFile> a, const std::vector<LookFile>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kPlaceholder = "0123456789ABCDEF";
const int64_t kPhotosTaken = 1700000000;

// A photo longer than a fingerprint's head whose first 64 KiB are those of
// every other such photo: only its last bytes, `rest`, are its own.
LookFile past_the_head(const std::string& path, const std::string& rest, int64_t mtime) {
    std::string text(transfer::FINGERPRINT_HEAD + 4096, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    text.replace(text.size() - rest.size(), rest.size(), rest);
    return {path, text, mtime};
}

std::vector<LookCase> look_alike_cases() {
    const std::vector<LookFile> stock = {{"Notifications/ding.ogg", "ding sound", 1600000000},
                                         {"Alarms/wake.ogg", "wake sound", 1600000000}};
    // Card B: its camera numbered from 1 again. DSC_0002 has the name, size
    // and time of card A's with other bytes; DSC_0001 is larger; the others
    // are its own.
    std::vector<LookFile> card_b = {{"DCIM/DSC_0001.jpg", "card B photo 0001, larger", kPhotosTaken + 60},
                                    {"DCIM/DSC_0002.jpg", "card B photo 0002", kPhotosTaken + 120}};
    for (const LookFile& f : numbered("DCIM/", "DSC_", "card B", 3, 5, kPhotosTaken + 86400)) card_b.push_back(f);
    const std::vector<LookFile> freed = numbered("DCIM/Camera/", "IMG_", "phone A", 1, 20, kPhotosTaken);
    return {
        {"a second card of one make and size",
         {"R58N12ABCDE", true, numbered("DCIM/", "DSC_", "card A", 1, 6, kPhotosTaken)},
         {"R58N12ABCDE", true, card_b},
         BackupOutcome::Apart,
         {}},
        {"two phones of one placeholder serial",
         {kPlaceholder, false, joined(stock, numbered("DCIM/Camera/", "IMG_", "phone A", 1, 8, kPhotosTaken))},
         {kPlaceholder, false, joined(stock, numbered("DCIM/Camera/", "PXL_", "phone B", 1, 1, kPhotosTaken + 5000))},
         BackupOutcome::Refused,
         {}},
        {"the phone that freed space",
         {kPlaceholder, false, freed},
         {kPlaceholder,
          false,
          {freed.back(), {"DCIM/Camera/IMG_0021.jpg", "phone A photo 0021", kPhotosTaken + 99999}}},
         BackupOutcome::Continued,
         [&] {
             std::set<std::string> gone;
             for (size_t i = 0; i + 1 < freed.size(); ++i) gone.insert("/" + freed[i].path);
             return gone;
         }()},
        {"two phones of one placeholder serial, a photo alike in its first 64 KiB",
         {kPlaceholder, false,
          joined({past_the_head("DCIM/Camera/IMG_0001.jpg", "phone A's end", kPhotosTaken)},
                 numbered("DCIM/Camera/", "IMG_", "phone A", 2, 8, kPhotosTaken))},
         {kPlaceholder, false,
          joined({past_the_head("DCIM/Camera/IMG_0001.jpg", "phone B's end", kPhotosTaken)},
                 numbered("DCIM/Camera/", "PXL_", "phone B", 1, 20, kPhotosTaken + 5000))},
         BackupOutcome::Refused,
         {}},
        {"a second card, a photo alike in its first 64 KiB",
         {"R58N12ABCDE", true,
          joined(numbered("DCIM/", "DSC_", "card A", 1, 5, kPhotosTaken),
                 {past_the_head("DCIM/DSC_0006.jpg", "card A's end", kPhotosTaken + 6 * 60)})},
         {"R58N12ABCDE", true,
          joined(numbered("DCIM/", "DSC_", "card B", 7, 9, kPhotosTaken + 86400),
                 {past_the_head("DCIM/DSC_0006.jpg", "card B's end", kPhotosTaken + 6 * 60)})},
         BackupOutcome::Apart,
         {}},
        {"a photo of one name, size and time with other bytes",
         {kPlaceholder, false, numbered("DCIM/Camera/", "IMG_", "phone A", 1, 1, kPhotosTaken)},
         {kPlaceholder, false, numbered("DCIM/Camera/", "IMG_", "phone B", 1, 1, kPhotosTaken)},
         BackupOutcome::Refused,
         {}},
    };
}

// One home: one backup folder, one import history, one folder of imported
// photos; the phone plugged in is A or B, each time opened afresh.
struct Home : BackupBase {
    fs::path history = dir / "imports.json";
    fs::path photos = dir / "Photos";

    void plug(const LookPhone& p) {
        device.reset();
        mock::MockConfig config;
        config.serial = p.serial;
        phone = mock::MockPhone::new_(config);
        phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        if (p.card) phone.add_storage(mock::SD_CARD_STORAGE, "SD card", 64000000000ULL, true);
        for (const LookFile& f : p.files)
            ASSERT_TRUE(phone.add_file(p.card ? mock::SD_CARD_STORAGE : mock::INTERNAL_STORAGE, f.path,
                                       bytes_of(f.text), f.mtime));
        open();
    }
    Result<import::ImportResult> import() {
        device->invalidate_all();
        return import::import_new(*device, history, photos, {}, control, nullptr);
    }
    Result<backup::BackupReport> scan() {
        options.scan_only = true;
        auto r = run();
        options.scan_only = false;
        return r;
    }
    // The contents of the regular files below a folder (the record folder left out).
    static std::multiset<std::string> contents(const fs::path& folder) {
        std::multiset<std::string> out;
        if (!fs::exists(folder)) return out;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && it->path().filename() == ".vantorell") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) out.insert(read_text(it->path()));
        }
        return out;
    }
    // The backup's copies of a phone's files, where the backup keeps them,
    // by local path.
    std::map<std::string, std::string> copies() const {
        std::map<std::string, std::string> out;
        for (const auto& [l, r] : index()) out[l] = read_text(folder / l);
        return out;
    }
};

// Whether every file (every photo, for `photos_only`) is among the contents.
bool holds(const std::multiset<std::string>& all, const std::vector<LookFile>& files, bool photos_only = false) {
    for (const LookFile& f : files)
        if ((!photos_only || f.path.ends_with(".jpg")) && !all.contains(f.text)) return false;
    return true;
}

TEST(LookAlikes, ImportCopiesEveryPhotoTheComputerLacks) {
    for (const LookCase& c : look_alike_cases()) {
        SCOPED_TRACE(c.what);
        // Each case on its own: a fatal failure ends only its case.
        [&] {
            Home home;
            home.plug(c.a);
            ASSERT_TRUE(home.import());
            home.plug(c.b);
            // The sheet's list and count name the files the run copies.
            home.device->invalidate_all();
            auto listed = import::pending(*home.device, home.history, {}, home.control);
            ASSERT_TRUE(listed) << listed.error().message();
            home.device->invalidate_all();
            auto counted = import::count_pending(*home.device, home.history, {}, home.control);
            ASSERT_TRUE(counted) << counted.error().message();
            auto r = home.import();
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(listed->size(), r->found - r->already_imported);
            EXPECT_EQ(*counted, listed->size());
            // Every photo of both is on the computer; a second import of B
            // finds nothing new.
            EXPECT_TRUE(holds(Home::contents(home.photos), c.a.files, true));
            EXPECT_TRUE(holds(Home::contents(home.photos), c.b.files, true));
            auto again = home.import();
            ASSERT_TRUE(again) << again.error().message();
            EXPECT_TRUE(again->transfer.files.empty());
            EXPECT_EQ(again->already_imported, again->found);
        }();
    }
}

TEST(LookAlikes, BackupAndItsScanNeverTakeAnotherCardOrPhoneForThisOne) {
    for (const LookCase& c : look_alike_cases()) {
        SCOPED_TRACE(c.what);
        // Each case on its own: a fatal failure ends only its case.
        [&] {
            Home home;
            home.plug(c.a);
            ASSERT_TRUE(home.run());
            const std::map<std::string, std::string> a_copies = home.copies();

            home.plug(c.b);
            auto scan = home.scan();
            auto r = home.run();
            switch (c.backup) {
            case BackupOutcome::Refused:
                // Before anything is written or offered as gone.
                ASSERT_FALSE(scan);
                EXPECT_EQ(scan.error().message(), backup::another_phone_message());
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().message(), backup::another_phone_message());
                EXPECT_EQ(home.copies(), a_copies);
                return;
            case BackupOutcome::Continued:
            case BackupOutcome::Apart: break;
            }
            ASSERT_TRUE(scan) << scan.error().message();
            ASSERT_TRUE(r) << r.error().message();
            // The scan's missing list, which Clean Up offers for the Trash.
            std::set<std::string> missing;
            for (const auto& m : scan->missing_files) missing.insert(m.path);
            EXPECT_EQ(missing, c.missing);
            // A's copies stay where they were, with A's bytes; B's files are
            // all backed up with their own bytes.
            for (const auto& [l, text] : a_copies) EXPECT_EQ(read_text(home.folder / l), text) << l;
            EXPECT_TRUE(holds(Home::contents(home.folder), c.b.files));
            EXPECT_FALSE(fs::exists(home.folder / "Older versions"));
            if (c.backup == BackupOutcome::Continued) {
                EXPECT_EQ(r->transfer.files.size(), 1u);
                EXPECT_EQ(r->unchanged, 1u);
                return;
            }
            ASSERT_EQ(r->storages.size(), 2u);
            EXPECT_EQ(r->storages[1].folder, "SD card 2");
            EXPECT_EQ(r->storages[1].other_card_folder, "SD card");
            EXPECT_EQ(r->transfer.files.size(), c.b.files.size());

            // Each card put back is its own again: nothing to copy, nothing gone.
            for (const LookPhone* card : {&c.a, &c.b, &c.a}) {
                home.plug(*card);
                auto back = home.scan();
                ASSERT_TRUE(back) << back.error().message();
                EXPECT_TRUE(back->missing_files.empty());
                auto again = home.run();
                ASSERT_TRUE(again) << again.error().message();
                EXPECT_TRUE(again->transfer.files.empty());
                EXPECT_EQ(again->missing, 0u);
            }
            for (const auto& [l, text] : a_copies) EXPECT_EQ(read_text(home.folder / l), text) << l;
        }();
    }
}

} // namespace
} // namespace qx::testing

namespace qx::testing {
namespace {

// Two users of one computer share a backup drive: the backup folder whose
// record another user wrote is theirs. A run or a scan of this user's phone
// (of the same model and serial, a family phone) is refused in words that
// say whose it is, before it rewrites their record or offers their files for
// this user's Trash.
TEST(LookAlikes, AnotherUsersBackupFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
    Home home;
    home.plug({"R58N12ABCDE", false, numbered("DCIM/Camera/", "IMG_", "phone A", 1, 3, kPhotosTaken)});
    ASSERT_TRUE(home.run());
    const uid_t other = 65534;
    for (const fs::path& record : {backup::manifest_path(home.folder), backup::files_path(home.folder)})
        ASSERT_EQ(::chown(record.c_str(), other, static_cast<gid_t>(-1)), 0);
    const std::string index = home.index_text();
    home.plug({"R58N12ABCDE", false, numbered("DCIM/Camera/", "IMG_", "phone A", 3, 4, kPhotosTaken)});
    struct passwd* pw = ::getpwuid(other);
    const std::string name = pw ? pw->pw_name : "user 65534";
    for (const bool scan_only : {true, false}) {
        auto r = scan_only ? home.scan() : home.run();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(error::Error::Variant::InvalidArgument));
        EXPECT_NE(r.error().message().find("another user of this computer"), std::string::npos) << r.error().message();
        EXPECT_NE(r.error().message().find(name), std::string::npos) << r.error().message();
    }
    EXPECT_EQ(home.index_text(), index);
    struct stat st {};
    ASSERT_EQ(::stat(backup::files_path(home.folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other);
}

} // namespace
} // namespace qx::testing

namespace qx::testing {
namespace {

// The card that was backed up, its times moved by a zone change (the
// computer's or the phone's) and two of its photos deleted, is still that
// card: its backup goes on in its own folder, the deleted ones are offered
// as gone, and nothing is copied again.
TEST(LookAlikes, TheSameCardAfterAZoneChangeIsTheSameCard) {
    Home home;
    const std::vector<LookFile> card = numbered("DCIM/", "DSC_", "card A", 1, 5, kPhotosTaken);
    home.plug({"R58N12ABCDE", true, card});
    ASSERT_TRUE(home.run());
    std::vector<LookFile> moved(card.begin() + 2, card.end());
    for (LookFile& f : moved) f.mtime += 3600;
    home.plug({"R58N12ABCDE", true, moved});
    auto r = home.run();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->storages.size(), 2u);
    EXPECT_EQ(r->storages[1].folder, "SD card");
    EXPECT_EQ(r->storages[1].other_card_folder, "");
    EXPECT_TRUE(r->transfer.files.empty());
    EXPECT_EQ(r->missing, 2u);
}

} // namespace
} // namespace qx::testing

namespace qx::testing {
namespace {

// A phone may number its storages the other way round after a restart or a
// card put back: each storage then has the other's number. The storages are
// known by what they are and by their files: the backup keeps each in its
// own folder, copies nothing again, keeps no older version and offers
// nothing as gone; the import and its count find nothing new.
struct TwoStorages {
    uint32_t internal_id;
    uint32_t card_id;
};

TEST(LookAlikes, StoragesThatExchangedTheirNumbersAreKnownByWhatTheyAre) {
    const std::vector<LookFile> internal = joined(numbered("DCIM/Camera/", "DSC_", "internal", 1, 10, kPhotosTaken),
                                                  {{"Download/manual.pdf", "a manual of a few pages", kPhotosTaken}});
    const std::vector<LookFile> card = numbered("DCIM/Camera/", "DSC_", "the card's", 1, 5, kPhotosTaken + 86400);
    const TwoStorages first{mock::INTERNAL_STORAGE, mock::SD_CARD_STORAGE};
    const TwoStorages swapped{mock::SD_CARD_STORAGE, mock::INTERNAL_STORAGE};
    // A phone's memory card, and a second storage the phone can't swap (as
    // the virtual bus's responder shows one).
    for (const bool removable : {true, false}) {
        SCOPED_TRACE(removable ? "a memory card" : "a fixed second storage");
        [&] {
            Home home;
            const auto plug = [&](const TwoStorages& ids) {
                home.device.reset();
                mock::MockConfig config;
                config.serial = "R58N12ABCDE";
                home.phone = mock::MockPhone::new_(config);
                home.phone.add_storage(ids.internal_id, "Internal shared storage", 128000000000ULL, false);
                home.phone.add_storage(ids.card_id, "SD card", 64000000000ULL, removable);
                for (const auto& [id, files] : {std::pair{ids.internal_id, &internal}, std::pair{ids.card_id, &card}})
                    for (const LookFile& f : *files)
                        ASSERT_TRUE(home.phone.add_file(id, f.path, bytes_of(f.text), f.mtime));
                home.open();
            };
            plug(first);
            ASSERT_TRUE(home.import());
            auto made = home.run();
            ASSERT_TRUE(made) << made.error().message();
            const std::map<std::string, std::string> copies = home.copies();
            ASSERT_EQ(read_text(home.folder / "Internal storage/DCIM/Camera/DSC_0001.jpg"), "internal photo 0001");

            for (const TwoStorages& ids : {swapped, first, swapped}) {
                plug(ids);
                home.device->invalidate_all();
                auto counted = import::count_pending(*home.device, home.history, {}, home.control);
                ASSERT_TRUE(counted) << counted.error().message();
                EXPECT_EQ(*counted, 0u);
                home.device->invalidate_all();
                auto listed = import::pending(*home.device, home.history, {}, home.control);
                ASSERT_TRUE(listed) << listed.error().message();
                EXPECT_TRUE(listed->empty());
                auto imported = home.import();
                ASSERT_TRUE(imported) << imported.error().message();
                EXPECT_TRUE(imported->transfer.files.empty());

                auto scan = home.scan();
                ASSERT_TRUE(scan) << scan.error().message();
                EXPECT_EQ(scan->new_files + scan->changed_files, 0u);
                EXPECT_TRUE(scan->missing_files.empty());
                auto r = home.run();
                ASSERT_TRUE(r) << r.error().message();
                EXPECT_TRUE(r->transfer.files.empty());
                EXPECT_EQ(r->missing, 0u);
                EXPECT_EQ(home.copies(), copies);
                EXPECT_FALSE(fs::exists(home.folder / "Older versions"));
            }
            // Two storages, two folders.
            EXPECT_EQ(home.manifest().storages.size(), 2u);
        }();
    }
}

} // namespace
} // namespace qx::testing
