// A phone that announces nothing (the responder without its watch on the
// storage): files added to a folder after it was listed, and a file grown
// after it was listed. The jobs go by what the phone holds when they start,
// not by the listing read before: every new photo is imported and backed up,
// and a grown file is copied whole or failed, never as its first bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

class UsbUnannounced : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
        ASSERT_NO_FATAL_FAILURE(phone.open());
        ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
    }
    void TearDown() override { jobs.free(); }

    // The folder's entries as the phone's listing holds them now.
    json listed(const std::string& path) {
        Answer page = ask([&](char** o, char** e) {
            return qx_device_list_page(phone.device, phone.storage, path.c_str(), 0, 1000, o, e);
        });
        EXPECT_EQ(page.status, 0) << page.text();
        return page.value.is_object() ? page.value["entries"] : json::array();
    }

    // Runs a job to its end; its last snapshot.
    json run(const json& request) {
        const uint64_t id = jobs.add(request);
        std::optional<json> end = jobs.wait_end(id);
        EXPECT_TRUE(end) << "the job did not end: " << request.dump();
        return end ? *end : json::object();
    }

    OpenedPhone phone;
    Queue jobs;
};

size_t files_in(const fs::path& folder) {
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && it->path().filename() == ".vantorell") {
            it.disable_recursion_pending();
            continue;
        }
        n += it->is_regular_file() && it->path().extension() != ".qxpart";
    }
    return n;
}

// Four photos put into a listed folder of five, unannounced: the count, the
// import and the backup each take all nine.
TEST_F(UsbUnannounced, PhotosAddedWithoutAWordAreImportedAndBackedUp) {
    const fs::path camera = storage_root() / "DCIM/Camera";
    fs::create_directories(camera);
    for (int k = 1; k <= 5; ++k) write_pattern(camera / ("IMG_" + std::to_string(k) + ".jpg"), 5000 + k, 60 + k);
    ASSERT_EQ(listed("/DCIM/Camera").size(), 5u);
    const fs::path history = work_folder("silent-history") / "imports.json";
    const json options = {{"folders", {"/DCIM"}}};
    // The count reads the listing once before the photos come.
    uint64_t pending = 0;
    Answer count = ask([&](char**, char** e) {
        return qx_import_pending_count(phone.device, history.c_str(), options.dump().c_str(), &pending, e);
    });
    ASSERT_EQ(count.status, 0) << count.text();
    ASSERT_EQ(pending, 5u);
    const fs::path backup = work_folder("silent-backup");
    json end = run({{"type", "backup"}, {"destination", backup.string()}, {"options", json::object()}});
    ASSERT_EQ(end["state"], "completed") << end.dump();

    for (int k = 6; k <= 9; ++k) write_pattern(camera / ("IMG_" + std::to_string(k) + ".jpg"), 5000 + k, 60 + k);

    count = ask([&](char**, char** e) {
        return qx_import_pending_count(phone.device, history.c_str(), options.dump().c_str(), &pending, e);
    });
    ASSERT_EQ(count.status, 0) << count.text();
    EXPECT_EQ(pending, 9u);
    const fs::path photos = work_folder("silent-photos");
    end = run(
        {{"type", "import"}, {"state_file", history.string()}, {"destination", photos.string()}, {"options", options}});
    ASSERT_EQ(end["state"], "completed") << end.dump();
    EXPECT_EQ(end["report"]["transfer"]["files"].size(), 9u) << end["report"].dump();
    EXPECT_EQ(files_in(photos), 9u);

    end = run({{"type", "backup"}, {"destination", backup.string()}, {"options", json::object()}});
    ASSERT_EQ(end["state"], "completed") << end.dump();
    EXPECT_EQ(end["report"]["transfer"]["files"].size(), 4u) << end["report"].dump();
    for (int k = 1; k <= 9; ++k) {
        const std::string name = "IMG_" + std::to_string(k) + ".jpg";
        EXPECT_TRUE(same_bytes(camera / name, backup / "E2E storage/DCIM/Camera" / name)) << name;
    }
}

// A photo listed at 2,000,000 bytes, then grown to 3,000,000 unannounced: a
// copy of the file, of its folder, an import and a backup hold all of it, or
// fail it; never its first bytes called whole.
TEST_F(UsbUnannounced, AFileGrownAfterItsListingIsCopiedWholeOrFailed) {
    const fs::path folder = storage_root() / "DCIM/Grown";
    fs::create_directories(folder);
    const fs::path photo = folder / "PXL_1.jpg";
    write_pattern(photo, 2'000'000, 71);
    write_pattern(folder / "PXL_2.jpg", 1000, 72);
    ASSERT_EQ(listed("/DCIM/Grown").size(), 2u);
    write_pattern(photo, 3'000'000, 71);

    const auto whole_or_absent = [&](const fs::path& copy, const json& end) {
        if (!fs::exists(copy)) {
            EXPECT_NE(end["report"].dump().find("PXL_1.jpg"), std::string::npos) << end.dump();
            return;
        }
        EXPECT_EQ(fs::file_size(copy), fs::file_size(photo)) << copy << " " << end.dump();
        EXPECT_TRUE(same_bytes(photo, copy));
    };

    // The file itself chosen, as a window's rows name it.
    const fs::path chosen = work_folder("grown-file");
    json end = run({{"type", "download"},
                    {"storage_id", phone.storage},
                    {"paths", {"/DCIM/Grown/PXL_1.jpg"}},
                    {"destination", chosen.string()}});
    ASSERT_EQ(end["state"], "completed") << end.dump();
    whole_or_absent(chosen / "PXL_1.jpg", end);

    // Listed again as it is, then grown once more for the copy of its folder.
    ASSERT_EQ(listed("/DCIM/Grown").size(), 2u);
    write_pattern(photo, 3'500'000, 71);
    const fs::path copied = work_folder("grown-copy");
    end = run({{"type", "download"},
               {"storage_id", phone.storage},
               {"paths", {"/DCIM/Grown"}},
               {"destination", copied.string()}});
    ASSERT_EQ(end["state"], "completed") << end.dump();
    whole_or_absent(copied / "Grown/PXL_1.jpg", end);

    // Listed again as it is, then grown once more for the import.
    ASSERT_EQ(listed("/DCIM/Grown").size(), 2u);
    write_pattern(photo, 4'000'000, 71);
    const fs::path photos = work_folder("grown-photos");
    end = run({{"type", "import"},
               {"state_file", (work_folder("grown-history") / "imports.json").string()},
               {"destination", photos.string()},
               {"options", {{"folders", {"/DCIM/Grown"}}, {"layout", "flat"}}}});
    ASSERT_EQ(end["state"], "completed") << end.dump();
    whole_or_absent(photos / "PXL_1.jpg", end);

    ASSERT_EQ(listed("/DCIM/Grown").size(), 2u);
    write_pattern(photo, 5'000'000, 71);
    const fs::path backup = work_folder("grown-backup");
    end = run({{"type", "backup"}, {"destination", backup.string()}, {"options", json::object()}});
    ASSERT_EQ(end["state"], "completed") << end.dump();
    whole_or_absent(backup / "E2E storage/DCIM/Grown/PXL_1.jpg", end);
}

} // namespace
} // namespace e2e
