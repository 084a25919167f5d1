// A file over 4 GiB on the responder, copied with "delete from the phone": the
// copy is whole and byte for byte the phone's, or the file stays on the phone
// with a sentence that says why. A sparse file keeps the phone's disk small;
// the copy is written in full, so this runs only when E2E_OVER_4GB is set
// (e2e/run-usb-e2e runs it then, with a longer limit).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

// 4.5 GiB: its low 32 bits (536,883,257) are what a 32-bit size field may say.
constexpr uint64_t kLarge = 4'831'850'553ull;

// A sparse file of `size` bytes with a few marked places, so that bytes out of
// place show in the comparison.
void write_sparse(const fs::path& path, uint64_t size) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const uint64_t at : {uint64_t{0}, uint64_t{1} << 32, (uint64_t{1} << 32) - 5, size - 16}) {
        const std::string mark = "mark@" + std::to_string(at);
        const size_t n = std::min<uint64_t>(mark.size(), size - at);
        ASSERT_EQ(::pwrite(fd, mark.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
    }
    ::close(fd);
}

class UsbLargeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
        if (env("E2E_OVER_4GB").empty()) GTEST_SKIP() << "set E2E_OVER_4GB to copy a file over 4 GiB";
        ASSERT_NO_FATAL_FAILURE(write_sparse(storage_root() / "Movies/long.mp4", kLarge));
        ASSERT_NO_FATAL_FAILURE(phone.open());
        ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
    }
    void TearDown() override { jobs.free(); }

    OpenedPhone phone;
    Queue jobs;
};

TEST_F(UsbLargeFile, IsCopiedWholeOrStaysOnThePhone) {
    const fs::path original = storage_root() / "Movies/long.mp4";
    Answer stat =
        ask([&](char** o, char** e) { return qx_device_stat(phone.device, phone.storage, "/Movies/long.mp4", o, e); });
    ASSERT_EQ(stat.status, 0) << stat.text();
    // A listing read object by object takes the 32-bit field's word where it
    // isn't 0xFFFFFFFF; the copy must not.
    std::cout << "listed with " << stat.value["size"] << " bytes\n";

    fs::path dest = work_folder("large");
    json options = {{"delete_after", true}};
    uint64_t id = jobs.add({{"type", "download"},
                            {"storage_id", phone.storage},
                            {"paths", {"/Movies/long.mp4"}},
                            {"destination", dest.string()},
                            {"options", options}});
    std::optional<json> end = jobs.wait_end(id, std::chrono::minutes(20));
    ASSERT_TRUE(end) << "the download did not end";
    ASSERT_EQ((*end)["state"], "completed") << end->dump();
    const json& report = (*end)["report"];
    if (report["files"].size() == 1) {
        EXPECT_EQ(report["files"][0]["bytes"], kLarge) << report.dump();
        EXPECT_EQ(fs::file_size(dest / "long.mp4"), kLarge);
        std::cout << "copied whole, " << (fs::exists(original) ? "kept" : "deleted") << " on the phone\n";
        if (fs::exists(original)) {
            EXPECT_TRUE(same_bytes(dest / "long.mp4", original));
            EXPECT_FALSE(report["files"][0]["removed"].get<bool>());
        } else {
            EXPECT_TRUE(report["files"][0]["removed"].get<bool>());
            const fs::path expected = work_folder("large-expected") / "long.mp4";
            ASSERT_NO_FATAL_FAILURE(write_sparse(expected, kLarge));
            EXPECT_TRUE(same_bytes(dest / "long.mp4", expected));
        }
    } else {
        ASSERT_EQ(report["failed"].size(), 1u) << report.dump();
        EXPECT_TRUE(fs::exists(original)) << "the phone's file went without a copy";
        EXPECT_FALSE(fs::exists(dest / "long.mp4"));
        std::cout << "left on the phone: " << report["failed"][0].dump() << "\n";
    }
    for (const auto& e : fs::directory_iterator(dest))
        EXPECT_NE(e.path().extension(), ".qxpart") << "part file left: " << e.path();
}

} // namespace
} // namespace e2e
