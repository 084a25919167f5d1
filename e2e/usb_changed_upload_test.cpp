// A file changed on the computer while it is sent to the phone over the bus:
// rewritten in place (same size, new bytes both in the part already sent and
// in the part still to come, a new modification time), cut shorter, or
// appended to. Each upload fails with a sentence, the phone keeps nothing of
// it, and the same phone, not reconnected, lists the folder at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

constexpr uint64_t kSize = 100'000'000;
constexpr uint64_t kMiB = 1ull << 20;

enum class Change { RewriteInPlace, Truncate, Append };

struct Case {
    const char* name;
    Change change;
    const char* message;
};

// Writes `size` new bytes at `offset` without changing the file's length.
void overwrite(const fs::path& path, uint64_t offset, uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    const std::vector<char> bytes(size, '\x5a');
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void make_change(const fs::path& path, Change change) {
    switch (change) {
    case Change::RewriteInPlace:
        overwrite(path, 5 * kMiB, 2 * kMiB);
        overwrite(path, 80 * kMiB, 2 * kMiB);
        break;
    case Change::Truncate: fs::resize_file(path, 40 * kMiB); break;
    case Change::Append: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        const std::vector<char> bytes(2 * kMiB, '\x33');
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        break;
    }
    }
}

class UsbChangedUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
        ASSERT_NO_FATAL_FAILURE(phone.open());
        ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
    }
    void TearDown() override { jobs.free(); }

    OpenedPhone phone;
    Queue jobs;
};

TEST_F(UsbChangedUpload, AFileChangedWhileSentFailsAndLeavesNothingOnThePhone) {
    const Case cases[] = {
        {"rewritten in place", Change::RewriteInPlace, "The file changed while it was sent"},
        {"truncated", Change::Truncate, "The file got shorter while it was sent"},
        {"appended to", Change::Append, "The file changed while it was sent"},
    };
    Answer folder = ask([&](char** o, char** e) { return qx_device_mkdir(phone.device, phone.storage, "/Up", o, e); });
    ASSERT_EQ(folder.status, 0) << folder.text();
    const fs::path work = work_folder("changed-upload");
    uint32_t seed = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path src = work / "up.bin";
        write_pattern(src, kSize, ++seed);
        const uint64_t id = jobs.add(
            {{"type", "upload"}, {"sources", {src.string()}}, {"storage_id", phone.storage}, {"destination", "/Up"}});
        auto started = jobs.snapshots.wait_for([&](const json& s) {
            const bool ended = s["state"] != "queued" && s["state"] != "running";
            return s["id"] == id && (ended || s["progress"].value("bytes_done", 0ull) >= 6 * kMiB);
        });
        ASSERT_TRUE(started) << "the upload never got 6 MiB through";
        ASSERT_EQ((*started)["state"], "running") << started->dump();
        ASSERT_NO_FATAL_FAILURE(make_change(src, c.change));
        // The change came before the part changed at 80 MiB was sent.
        uint64_t sent_at_change = 0;
        for (const json& s : jobs.snapshots.all())
            if (s["id"] == id)
                sent_at_change = std::max<uint64_t>(sent_at_change, s["progress"].value("bytes_done", 0ull));
        EXPECT_LT(sent_at_change, 78 * kMiB);

        std::optional<json> end = jobs.wait_end(id);
        ASSERT_TRUE(end) << "the upload did not end";
        std::cout << c.name << " with " << sent_at_change << " bytes sent: " << (*end)["state"] << ", failed "
                  << (*end)["report"]["failed"].dump() << "\n";
        // The job ends; its one file failed.
        EXPECT_EQ((*end)["state"], "completed") << end->dump();
        const json& failed = (*end)["report"]["failed"];
        ASSERT_EQ(failed.size(), 1u) << end->dump();
        EXPECT_EQ(failed[0]["error"].value("message", ""), c.message) << end->dump();
        EXPECT_EQ((*end)["progress"]["files_done"], 0) << end->dump();
        EXPECT_TRUE((*end)["report"]["files"].empty()) << end->dump();

        // Nothing of it on the phone, and the folder lists at once.
        EXPECT_TRUE(fs::is_empty(storage_root() / "Up")) << "the phone's folder holds a file";
        Answer listing =
            ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/Up", o, e); });
        ASSERT_EQ(listing.status, 0) << listing.text();
        EXPECT_TRUE(listing.value.empty()) << listing.value.dump();
        jobs.snapshots.clear();
    }
    // The same phone takes the next upload whole.
    const fs::path src = work / "after.bin";
    write_pattern(src, 8 * kMiB, 99);
    const uint64_t id = jobs.add(
        {{"type", "upload"}, {"sources", {src.string()}}, {"storage_id", phone.storage}, {"destination", "/Up"}});
    std::optional<json> end = jobs.wait_end(id);
    ASSERT_TRUE(end) << "the upload after did not end";
    EXPECT_EQ((*end)["state"], "completed") << end->dump();
    EXPECT_TRUE(same_bytes(src, storage_root() / "Up/after.bin"));
}

} // namespace
} // namespace e2e
