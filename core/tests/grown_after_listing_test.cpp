// A file listed at one size, then grown on the phone without a word, and a
// phone whose word about it lags: it may keep telling the size it measured
// once, with the new date. A copy, an import and a backup (and a copy that
// would resume a part file) hold the whole file, or fail it; never its first
// bytes called whole.
#include <gtest/gtest.h>

#include <string>

#include "backup_run_support_test.hpp"
#include "device/part_file.hpp"
#include "import/media.hpp"

namespace qx::testing {
namespace {

constexpr uint64_t kGrownListed = 200'000;
constexpr uint64_t kGrownSize = 300'000;
constexpr char kGrownPath[] = "/DCIM/Camera/PXL_1.jpg";

// How the phone tells of the grown file.
struct GrownCase {
    const char* name;
    // It keeps telling the listed size (with the new date).
    bool tells_old_size;
    // Its whole-object read sends only that size too.
    bool sends_old_size;
    // It tells and sends the old size, reads in parts stopping there too,
    // until it lists the file's folder, which measures the file again.
    bool measures_when_listed = false;
};

struct GrownAfterListing : ::testing::TestWithParam<GrownCase>, BackupBase {
    Bytes grown = fill(kGrownSize, 3);
    uint32_t handle = 0;
    std::string road;

    GrownAfterListing() {
        handle = add("DCIM/Camera/PXL_1.jpg", fill(kGrownListed, 3), 1700000000);
        add("DCIM/Camera/PXL_2.jpg", fill(1000, 4), 1700000001);
        open();
    }

    // The folder listed as it is, then the file grown without a word.
    void list_then_grow() {
        auto listed = device->list(mock::INTERNAL_STORAGE, "/DCIM/Camera");
        ASSERT_TRUE(listed);
        ASSERT_EQ((*listed)[0].size, kGrownListed);
        auto state = phone.lock();
        mock::Object* o = state->edit(handle);
        if (GetParam().tells_old_size) o->told_size = kGrownListed;
        o->sends_told = GetParam().sends_old_size;
        o->measured_when_listed = GetParam().measures_when_listed;
        if (o->measured_when_listed) o->told_size = kGrownListed;
        o->content = mock::Content::held(grown);
        o->mtime = 1700000600;
    }

    // The copy is the whole grown file, or the file failed and no copy is left.
    void expect_whole_or_failed(const transfer::TransferReport& r, const fs::path& copy) {
        bool failed = false;
        for (const auto& f : r.failed) failed |= f.source == kGrownPath;
        if (fs::exists(copy)) {
            EXPECT_FALSE(failed) << road;
            EXPECT_EQ(read_local(copy), grown) << road << ": " << fs::file_size(copy) << " bytes";
        } else {
            EXPECT_TRUE(failed) << road << ": neither copied nor failed";
        }
        // A phone that sends all it holds gives the whole file.
        if (!GetParam().sends_old_size) EXPECT_TRUE(fs::exists(copy)) << road;
    }
};

TEST_P(GrownAfterListing, ACopyOfTheFileOrItsFolder) {
    for (const bool whole_folder : {false, true}) {
        road = whole_folder ? "a copy of the folder" : "a copy of the file";
        list_then_grow();
        const fs::path to = dir / (whole_folder ? "folder" : "file");
        const device::Entry chosen = entry(whole_folder ? "/DCIM/Camera" : kGrownPath);
        auto report = device->download_entries({chosen}, to, transfer::TransferOptions(), control,
                                               [](const transfer::Progress&) {});
        ASSERT_TRUE(report) << report.error().message();
        expect_whole_or_failed(*report, to / (whole_folder ? "Camera/PXL_1.jpg" : "PXL_1.jpg"));
        // Back to the listed file for the next road.
        {
            auto state = phone.lock();
            mock::Object* o = state->edit(handle);
            o->content = mock::Content::held(fill(kGrownListed, 3));
            o->told_size.reset();
            o->sends_told = false;
            o->measured_when_listed = false;
            o->mtime = 1700000000;
        }
        device->invalidate_all();
    }
}

TEST_P(GrownAfterListing, AnImport) {
    road = "an import";
    list_then_grow();
    import::ImportOptions o;
    o.folders = {"DCIM"};
    auto result =
        import::import_new(*device, dir / "imports.json", dir / "Photos", o, control, [](const transfer::Progress&) {});
    ASSERT_TRUE(result) << result.error().message();
    expect_whole_or_failed(result->transfer, dir / "Photos/PXL_1.jpg");
}

TEST_P(GrownAfterListing, ABackup) {
    road = "a backup";
    list_then_grow();
    auto report = backup::backup(
        *device, folder, options, control, [](const transfer::Progress&) {}, hooks);
    ASSERT_TRUE(report) << report.error().message();
    fs::path copy;
    for (const auto& f : report->transfer.files)
        if (f.source == kGrownPath) copy = f.destination;
    if (copy.empty()) copy = folder / "nothing-copied";
    expect_whole_or_failed(report->transfer, copy);
}

// A part file kept from an earlier read of the file as listed: the grown file
// is not finished from it.
TEST_P(GrownAfterListing, ACopyThatWouldResumeAPartFile) {
    road = "a resumed copy";
    const device::Entry listed = entry(kGrownPath);
    const fs::path to = dir / "resumed";
    fs::create_directories(to);
    {
        const Bytes old = fill(kGrownListed, 3);
        const Bytes half(old.begin(), old.begin() + kGrownListed / 2);
        write_local(to / device::part_file_name(listed), half);
    }
    list_then_grow();
    auto report =
        device->download_entries({listed}, to, transfer::TransferOptions(), control, [](const transfer::Progress&) {});
    ASSERT_TRUE(report) << report.error().message();
    expect_whole_or_failed(*report, to / "PXL_1.jpg");
}

INSTANTIATE_TEST_SUITE_P(Phones, GrownAfterListing,
                         ::testing::Values(GrownCase{"TellsTheNewSize", false, false},
                                           GrownCase{"TellsTheOldSize", true, false},
                                           GrownCase{"TellsAndSendsTheOldSize", true, true},
                                           GrownCase{"MeasuresAgainWhenListed", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qx::testing
