// A backup folder meets the phones that share one phone key: phones of one
// model whose serial number can't tell them apart.
#include <gtest/gtest.h>

#include "backup/phone_identity.hpp"
#include "backup_run_support_test.hpp"

namespace qx::testing {
namespace {

TEST(BackupPhoneIdentity, SerialsThatCantTellPhonesApart) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0123456789ABCDEF", false},
        {"0123456789abcdef", false},
        {"1234567890ABCDEF", false},
        {"0123456789", false},
        {"", false},
        {"  ", false},
        {"0000000000000000", false},
        {"FFFFFFFF", false},
        {"R58N12ABCDE", true},
        {"MOCK0001", true},
        {"0123456789ABCDEG", true},
        {"0123", true},
    };
    for (const auto& [serial, apart] : cases) EXPECT_EQ(backup::serial_tells_phones_apart(serial), apart) << serial;
}

// A fixture whose phone can be replaced by another of the same make and
// model, with the serial given.
struct SharedSerial : BackupBase {
    void phone_with(const std::string& serial, const std::vector<std::pair<std::string, std::string>>& files) {
        device.reset();
        mock::MockConfig config;
        config.serial = serial;
        phone = mock::MockPhone::new_(config);
        phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        for (const auto& [path, text] : files) add(path, bytes_of(text));
        open();
    }
    Result<backup::BackupReport> scan() {
        options.scan_only = true;
        auto r = run();
        options.scan_only = false;
        return r;
    }
};

// Phone B shares phone A's serial "0123456789ABCDEF": its photo has the name,
// size and time of one of A's, with other bytes, or none of its files is
// A's. Neither the scan (and so Clean Up) nor the backup takes the folder for
// B's: both say it may be another phone's, before anything is written or
// offered as gone from the phone. A's photo keeps its only copy.
TEST(BackupPhoneIdentity, APhoneSharingAnotherPhonesSerialDoesntContinueItsBackup) {
    const std::string weak = "0123456789ABCDEF";
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> phones_b = {
        {"alike names", {{"DCIM/Camera/IMG_1.jpg", "photo of B 1"}, {"DCIM/Camera/IMG_3.jpg", "photo of B 3"}}},
        {"other names", {{"DCIM/Camera/PXL_7.jpg", "photo of B 7"}}},
        {"an empty phone", {}},
    };
    for (const auto& [what, files_b] : phones_b) {
        SCOPED_TRACE(what);
        SharedSerial b;
        b.phone_with(weak, {{"DCIM/Camera/IMG_1.jpg", "photo of A 1"}, {"DCIM/Camera/IMG_2.jpg", "photo of A 2"}});
        auto first = b.run();
        ASSERT_TRUE(first) << first.error().message();
        const std::string index_before = b.index_text();
        const size_t runs_before = b.manifest().runs.size();

        b.phone_with(weak, files_b);
        for (const bool scan_only : {true, false}) {
            auto r = scan_only ? b.scan() : b.run();
            ASSERT_FALSE(r) << (scan_only ? "scan" : "backup");
            EXPECT_TRUE(r.error().is(error::Error::Variant::InvalidArgument));
            EXPECT_EQ(r.error().message(), backup::another_phone_message());
        }
        EXPECT_EQ(read_text(b.local("Internal storage/DCIM/Camera/IMG_1.jpg")), "photo of A 1");
        EXPECT_FALSE(fs::exists(b.local("Internal storage/DCIM/Camera/IMG_3.jpg")));
        EXPECT_EQ(b.index_text(), index_before);
        EXPECT_EQ(b.manifest().runs.size(), runs_before);
    }
}

// The phone that made the backup goes on with it under a shared serial: a
// photo it deleted is offered for clean-up, a new one is copied. A phone
// whose serial tells it apart is never doubted, even when none of its
// backup is on it any more.
TEST(BackupPhoneIdentity, ThePhoneThatMadeTheBackupContinuesIt) {
    const std::vector<std::pair<std::string, std::string>> a = {{"DCIM/Camera/IMG_1.jpg", "photo 1"},
                                                                {"DCIM/Camera/IMG_2.jpg", "photo 2"},
                                                                {"Download/ticket.pdf", "ticket"},
                                                                {"Music/song.mp3", "song"}};
    {
        SCOPED_TRACE("shared serial, one photo deleted, one taken");
        SharedSerial b;
        b.phone_with("0123456789ABCDEF", a);
        ASSERT_TRUE(b.run());
        auto later = a;
        later.erase(later.begin());
        later.emplace_back("DCIM/Camera/IMG_3.jpg", "photo 3");
        b.phone_with("0123456789ABCDEF", later);
        auto scan = b.scan();
        ASSERT_TRUE(scan) << scan.error().message();
        ASSERT_EQ(scan->missing_files.size(), 1u);
        EXPECT_EQ(scan->missing_files[0].path, "/DCIM/Camera/IMG_1.jpg");
        auto r = b.run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->transfer.files.size(), 1u);
        EXPECT_EQ(r->unchanged, 3u);
    }
    {
        SCOPED_TRACE("own serial, everything deleted");
        SharedSerial b;
        b.phone_with("R58N12ABCDE", a);
        ASSERT_TRUE(b.run());
        b.phone_with("R58N12ABCDE", {{"DCIM/Camera/IMG_9.jpg", "photo 9"}});
        auto r = b.run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->missing, 4u);
    }
}

// A phone that reports no serial for a while (its key falls back to none) is
// not another phone for that: its backup folder goes on when its files are
// the backup's by their bytes, and stays refused when they are not.
TEST(BackupPhoneIdentity, APhoneWithoutItsSerialForAWhileContinuesByItsFiles) {
    const std::vector<std::pair<std::string, std::string>> a = {{"DCIM/Camera/IMG_1.jpg", "photo 1"},
                                                                {"DCIM/Camera/IMG_2.jpg", "photo 2"}};
    {
        SCOPED_TRACE("the same phone, one photo taken");
        SharedSerial b;
        b.phone_with("R58N12ABCDE", a);
        ASSERT_TRUE(b.run());
        auto later = a;
        later.emplace_back("DCIM/Camera/IMG_3.jpg", "photo 3");
        b.phone_with("", later);
        auto r = b.run();
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->transfer.files.size(), 1u);
        EXPECT_EQ(r->unchanged, 2u);
        EXPECT_EQ(b.manifest().device.key.substr(b.manifest().device.key.rfind('|')), "|R58N12ABCDE");
    }
    {
        SCOPED_TRACE("another phone of the model, alike names");
        SharedSerial b;
        b.phone_with("R58N12ABCDE", a);
        ASSERT_TRUE(b.run());
        const std::string index_before = b.index_text();
        b.phone_with("", {{"DCIM/Camera/IMG_1.jpg", "photo B 1"}});
        // Not a serial shared by the model: one the phone doesn't tell.
        for (const bool scan_only : {true, false}) {
            auto r = scan_only ? b.scan() : b.run();
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), backup::untold_serial_message());
            EXPECT_EQ(r.error().message().find("share one serial"), std::string::npos);
        }
        EXPECT_EQ(read_text(b.local("Internal storage/DCIM/Camera/IMG_1.jpg")), "photo 1");
        EXPECT_EQ(b.index_text(), index_before);
    }
}

} // namespace
} // namespace qx::testing
