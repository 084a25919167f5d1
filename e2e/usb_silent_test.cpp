// A phone that falls silent in the middle of a backup: the responder is
// stopped (SIGSTOP) once part of the backup has arrived. The backup ends on
// its own within the time a few unanswered requests take, says the phone
// didn't answer, and counts only the files that are whole in the backup; once
// the phone answers again it opens anew on the same bus. The same for an
// upload, whose wait for the phone's time-outs is longer: that one runs only
// when E2E_SILENT is set (e2e/run-usb-e2e runs it then).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

constexpr int kFiles = 6;
constexpr uint64_t kSize = 4 << 20;

// The files under a folder that are whole copies, the backup's own records
// and part files left out.
uint64_t whole_files(const fs::path& folder) {
    uint64_t n = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && it->path().filename() == ".vantorell") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() != ".qxpart" && fs::file_size(it->path()) == kSize) ++n;
    }
    return n;
}

class UsbSilent : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
        responder_ = static_cast<pid_t>(std::stol(env("VUSB_RESPONDER_PID")));
        for (int i = 0; i < kFiles; ++i)
            write_pattern(storage_root() / "DCIM" / ("IMG_" + std::to_string(i) + ".jpg"), kSize, 40 + i);
        ASSERT_NO_FATAL_FAILURE(phone.open());
        ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
    }
    void TearDown() override {
        if (stopped_) ::kill(responder_, SIGCONT);
        jobs.free();
    }

    OpenedPhone phone;
    Queue jobs;
    pid_t responder_ = 0;
    bool stopped_ = false;
};

TEST_F(UsbSilent, ABackupEndsWhenThePhoneFallsSilent) {
    const fs::path folder = work_folder("silent-backup");
    const uint64_t id = jobs.add({{"type", "backup"}, {"destination", folder.string()}, {"options", json::object()}});
    // Halfway through the second file.
    auto midway = jobs.snapshots.wait_for([&](const json& s) {
        const bool ended = s["state"] != "queued" && s["state"] != "running";
        return s["id"] == id && (ended || (s["progress"].value("phase", "") == "copying" &&
                                           s["progress"]["bytes_done"] >= kSize + kSize / 2));
    });
    ASSERT_TRUE(midway) << "the backup never got halfway through its second file";
    ASSERT_EQ((*midway)["state"], "running") << midway->dump();
    ASSERT_EQ(::kill(responder_, SIGSTOP), 0);
    stopped_ = true;
    const auto silenced = std::chrono::steady_clock::now();

    std::optional<json> end = jobs.wait_end(id, std::chrono::minutes(5));
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - silenced);
    ASSERT_TRUE(end) << "the backup still runs 5 minutes after the phone fell silent";
    const json& progress = (*end)["progress"];
    const uint64_t whole = whole_files(folder);
    std::cout << "ended " << took.count() << " s after the phone fell silent: " << (*end)["state"] << ", "
              << (*end)["error"].dump() << ", files_done " << progress["files_done"] << " of "
              << progress["files_total"] << ", " << whole << " whole files in the backup\n";
    EXPECT_EQ((*end)["state"], "failed");
    EXPECT_EQ((*end)["error"].value("kind", ""), "timeout");
    EXPECT_EQ((*end)["error"].value("message", ""), "The phone didn't answer in time");
    EXPECT_EQ(progress["files_done"], whole);
    EXPECT_LT(whole, static_cast<uint64_t>(kFiles));
    EXPECT_LE(took, std::chrono::seconds(120));

    // The phone answers again and is opened anew on the same bus: it opens,
    // and lists what it holds.
    ASSERT_EQ(::kill(responder_, SIGCONT), 0);
    stopped_ = false;
    jobs.free();
    phone.close();
    const auto reopening = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(phone.open());
    const auto reopened =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - reopening);
    Answer listing =
        ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/DCIM", o, e); });
    ASSERT_EQ(listing.status, 0) << listing.text();
    EXPECT_EQ(listing.value.size(), static_cast<size_t>(kFiles)) << listing.value.dump();
    std::cout << "opened again in " << reopened.count() << " ms\n";
}

// A phone that falls silent while a file is sent to it, and answers again:
// the upload fails, and the same phone, not reconnected, lists the folder
// without the half-made file.
TEST_F(UsbSilent, AnUploadCutByASilentPhoneLeavesNothingOnceItAnswers) {
    // The upload waits out a data phase's time-out first: only when asked.
    if (env("E2E_SILENT").empty()) GTEST_SKIP() << "set E2E_SILENT to silence the phone during an upload";
    const fs::path src = work_folder("silent-upload") / "up.bin";
    write_pattern(src, 64ull << 20, 71);
    Answer folder = ask([&](char** o, char** e) { return qx_device_mkdir(phone.device, phone.storage, "/Up", o, e); });
    ASSERT_EQ(folder.status, 0) << folder.text();
    const uint64_t id = jobs.add(
        {{"type", "upload"}, {"sources", {src.string()}}, {"storage_id", phone.storage}, {"destination", "/Up"}});
    auto midway = jobs.snapshots.wait_for([&](const json& s) {
        const bool ended = s["state"] != "queued" && s["state"] != "running";
        return s["id"] == id && (ended || s["progress"]["bytes_done"] >= (16ull << 20));
    });
    ASSERT_TRUE(midway) << "the upload never got a quarter through";
    ASSERT_EQ((*midway)["state"], "running") << midway->dump();
    ASSERT_EQ(::kill(responder_, SIGSTOP), 0);
    stopped_ = true;
    std::optional<json> end = jobs.wait_end(id, std::chrono::minutes(5));
    ASSERT_TRUE(end) << "the upload still runs 5 minutes after the phone fell silent";
    EXPECT_EQ((*end)["state"], "failed") << end->dump();
    ASSERT_EQ(::kill(responder_, SIGCONT), 0);
    stopped_ = false;

    Answer listing = ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/Up", o, e); });
    ASSERT_EQ(listing.status, 0) << listing.text();
    EXPECT_TRUE(listing.value.empty()) << listing.value.dump();
    std::cout << "after the phone answered again: /Up lists " << listing.value.dump() << ", the phone's folder holds "
              << std::distance(fs::directory_iterator(storage_root() / "Up"), fs::directory_iterator{}) << " file(s)\n";
    EXPECT_FALSE(fs::exists(storage_root() / "Up/up.bin"));
}

} // namespace
} // namespace e2e
