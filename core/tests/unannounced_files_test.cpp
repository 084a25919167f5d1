// A phone that announces nothing: files (and a folder) added after their
// folders were listed. The new-photo count, the import, the backup and a copy
// of a folder each go by what the phone holds when they start, not by the
// listings read before.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup_run_support_test.hpp"
#include "import/history.hpp"
#include "import/media.hpp"

namespace qx::testing {
namespace {

struct UnannouncedCase {
    const char* name;
    bool prop_lists;
};

class UnannouncedFiles : public ::testing::TestWithParam<UnannouncedCase>, public BackupBase {
  protected:
    UnannouncedFiles() {
        mock::MockConfig config;
        config.object_prop_lists = GetParam().prop_lists;
        phone = mock::MockPhone::new_(config);
        phone.add_storage(mock::INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        for (int k = 1; k <= 5; ++k) add_photo("DCIM/Camera/IMG_" + std::to_string(k) + ".jpg", k);
        add("Music/song.mp3", fill(10, 9));
        open();
    }

    void add_photo(const std::string& path, int k) {
        add(path, fill(1000 + k, static_cast<uint8_t>(k)), 1700000000 + k);
    }

    // The photos and the folder the phone adds without a word, once the
    // program has listed the phone.
    void add_unannounced() {
        for (int k = 6; k <= 8; ++k) add_photo("DCIM/Camera/IMG_" + std::to_string(k) + ".jpg", k);
        add_photo("DCIM/Burst/IMG_9.jpg", 9);
    }

    // Lists every folder the jobs cover, as a window and the count do.
    void list_all() {
        for (const char* path : {"/", "/DCIM", "/DCIM/Camera", "/Music"})
            ASSERT_TRUE(device->list(mock::INTERNAL_STORAGE, path)) << path;
    }

    import::ImportOptions import_options() const { import::ImportOptions o;
    o.folders = {"DCIM"};
    return o;
}

Result<uint64_t>
count() {
    return import::count_pending(*device, dir / "imports.json", import_options(), control);
}
}; // namespace

TEST_P(UnannouncedFiles, TheCountAndTheImportTakeEveryPhoto) {
    list_all();
    ASSERT_EQ(count().value_or(0), 5u);
    add_unannounced();
    EXPECT_EQ(count().value_or(0), 9u);
    auto result = import::import_new(*device, dir / "imports.json", dir / "Photos", import_options(), control,
                                     [](const transfer::Progress&) {});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->transfer.files.size(), 9u);
    EXPECT_EQ(result->transfer.failed.size(), 0u);
    EXPECT_EQ(count().value_or(99), 0u);
}

TEST_P(UnannouncedFiles, TheBackupTakesEveryFile) {
    ASSERT_TRUE(backup::backup(
        *device, folder, options, control, [](const transfer::Progress&) {}, hooks));
    list_all();
    add_unannounced();
    auto report = backup::backup(
        *device, folder, options, control, [](const transfer::Progress&) {}, hooks);
    ASSERT_TRUE(report) << report.error().message();
    std::vector<std::string> copied = sources(report->transfer);
    std::ranges::sort(copied);
    EXPECT_EQ(copied, (std::vector<std::string>{"/DCIM/Burst/IMG_9.jpg", "/DCIM/Camera/IMG_6.jpg",
                                                "/DCIM/Camera/IMG_7.jpg", "/DCIM/Camera/IMG_8.jpg"}));
    EXPECT_EQ(report->found, 10u);
}

TEST_P(UnannouncedFiles, ACopyOfAFolderTakesEveryFile) {
    list_all();
    add_unannounced();
    const device::Entry dcim = entry("/DCIM");
    transfer::TransferOptions o;
    auto report = device->download_entries({dcim}, dir / "Copy", o, control, [](const transfer::Progress&) {});
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->files.size(), 9u);
    EXPECT_TRUE(fs::exists(dir / "Copy/DCIM/Burst/IMG_9.jpg"));
    EXPECT_TRUE(fs::exists(dir / "Copy/DCIM/Camera/IMG_8.jpg"));
}

// A listing the phone bears out costs one request of its handles, nothing more.
TEST_P(UnannouncedFiles, AListingThePhoneBearsOutIsKept) {
    list_all();
    link->clear();
    ASSERT_EQ(count().value_or(0), 5u);
    EXPECT_EQ(link->count(ptp::codes::op::GET_OBJECT_INFO), 0u);
    EXPECT_EQ(link->count(ptp::codes::op::GET_OBJECT_PROP_LIST), 0u);
    std::string asked;
    for (const auto& c : link->commands())
        if (c.code == ptp::codes::op::GET_OBJECT_HANDLES) asked += " " + std::to_string(c.params.at(2));
    EXPECT_EQ(link->count(ptp::codes::op::GET_OBJECT_HANDLES), 2u) << asked; // DCIM and Camera
}

INSTANTIATE_TEST_SUITE_P(Phones, UnannouncedFiles,
                         ::testing::Values(UnannouncedCase{"PropertyLists", true},
                                           UnannouncedCase{"ObjectByObject", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace qx::testing
} // namespace qx::testing
