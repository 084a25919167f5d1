// Pulling the cable in the middle of a download, and the download resumed
// from its part file after the phone is back; an upload cut off while its
// chunks are queued on the endpoint, and one sent again once the phone is
// back.
#include <gtest/gtest.h>

#include <thread>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

constexpr uint64_t kBig = 64ull << 20;

// Waits until the device list shows the phone in `state`.
bool listed_as(QXManager* manager, const std::string& state) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        Answer list = devices(manager);
        if (list.status == 0) {
            std::optional<json> p = phone_in(list.value);
            if (p && p->value("state", "") == state) return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::vector<fs::path> part_files(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".qxpart") out.push_back(e.path());
    return out;
}

class UsbResume : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
    }
};

TEST_F(UsbResume, UnplugDuringADownloadKeepsThePartFileAndTheDownloadResumes) {
    fs::create_directories(storage_root() / "Plug");
    write_pattern(storage_root() / "Plug/big.bin", kBig, 13);
    fs::path dest = work_folder("plug");
    OpenedPhone phone;
    ASSERT_NO_FATAL_FAILURE(phone.open());
    Log phone_events;
    char* err = nullptr;
    ASSERT_EQ(qx_device_subscribe(phone.device, &Log::callback, &phone_events, nullptr, &err), 0);
    const json request = {{"type", "download"},
                          {"storage_id", phone.storage},
                          {"paths", {"/Plug/big.bin"}},
                          {"destination", dest.string()}};

    {
        Queue jobs;
        ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
        uint64_t id = jobs.add(request);
        ASSERT_TRUE(jobs.snapshots.wait_for([id](const json& s) {
            return s.value("id", 0ull) == id && s["progress"].value("bytes_done", 0ull) >= (8ull << 20);
        })) << "the download made no progress";
        unplug();
        std::optional<json> end = jobs.wait_end(id);
        ASSERT_TRUE(end) << "the download did not end after the unplug";
        EXPECT_EQ((*end)["state"], "failed") << end->dump();
        EXPECT_EQ((*end)["error"].value("kind", ""), "disconnected") << end->dump();
        EXPECT_TRUE(phone_events.wait_for([](const json& e) { return e.value("type", "") == "disconnected"; }));
    }
    std::vector<fs::path> parts = part_files(dest);
    ASSERT_EQ(parts.size(), 1u) << "the part file is gone";
    uintmax_t kept = fs::file_size(parts[0]);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, kBig);
    EXPECT_EQ(parts[0].filename().string().rfind(".big.bin.67108864-", 0), 0u) << parts[0];
    EXPECT_FALSE(fs::exists(dest / "big.bin"));

    // The phone handle is gone for good; after the replug the phone opens anew.
    Answer gone = ask([&](char** o, char** e) { return qx_device_storages(phone.device, o, e); });
    EXPECT_EQ(gone.kind(), "disconnected") << gone.text();
    qx_device_free(phone.device);
    phone.device = nullptr;

    replug();
    ASSERT_TRUE(listed_as(phone.manager, "available")) << "the phone did not come back";
    ASSERT_EQ(qx_manager_open(phone.manager, kPhoneId, &phone.device, &err), 0);

    Queue again;
    ASSERT_NO_FATAL_FAILURE(again.create(phone.device));
    uint64_t id = again.add(request);
    std::optional<json> end = again.wait_end(id);
    ASSERT_TRUE(end) << "the resumed download did not end";
    ASSERT_EQ((*end)["state"], "completed") << end->dump();
    const json& file = (*end)["report"]["files"][0];
    EXPECT_EQ(file["outcome"], "resumed") << end->dump();
    EXPECT_EQ(file["bytes"], kBig);
    EXPECT_TRUE(same_bytes(dest / "big.bin", storage_root() / "Plug/big.bin"));
    EXPECT_TRUE(part_files(dest).empty());
}

// Cancelling sends the class Cancel request while the phone is still sending
// the chunk (one chunk holds the whole file here, so the cancel lands inside
// its data phase): the phone stops, and the next call works.
TEST_F(UsbResume, ACancelledDownloadStopsAndThePhoneStillAnswers) {
    write_pattern(storage_root() / "Cancel/big.bin", kBig, 17);
    fs::path dest = work_folder("cancel");
    OpenedPhone phone;
    ASSERT_NO_FATAL_FAILURE(phone.open());
    Queue jobs;
    ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
    uint64_t id = jobs.add({{"type", "download"},
                            {"storage_id", phone.storage},
                            {"paths", {"/Cancel/big.bin"}},
                            {"destination", dest.string()},
                            {"options", {{"chunk_size", kBig}}}});
    ASSERT_TRUE(jobs.snapshots.wait_for([id](const json& s) {
        return s.value("id", 0ull) == id && s["progress"].value("bytes_done", 0ull) >= (4ull << 20);
    })) << "the download made no progress";
    // A started job keeps its state until its engine sees the flag: nothing changes at once.
    EXPECT_EQ(qx_queue_cancel(jobs.queue, id), 0);
    std::optional<json> end = jobs.wait_end(id);
    ASSERT_TRUE(end) << "the cancelled download did not end";
    EXPECT_EQ((*end)["state"], "cancelled") << end->dump();

    // A copy the user stops leaves no half-made file behind.
    EXPECT_TRUE(part_files(dest).empty()) << "the part file of the stopped copy is left";
    EXPECT_FALSE(fs::exists(dest / "big.bin"));

    Answer root = ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/", o, e); });
    ASSERT_EQ(root.status, 0) << root.text();
    Answer file =
        ask([&](char** o, char** e) { return qx_device_stat(phone.device, phone.storage, "/Cancel/big.bin", o, e); });
    ASSERT_EQ(file.status, 0) << file.text();
    EXPECT_EQ(file.value["size"], kBig);
}

// Pulling the cable while an upload's chunks are queued on the endpoint: every
// queued chunk is reaped and the upload fails as disconnected at once. (The
// responder we test against does not survive this itself, so the test ends
// here and runs on a phone of its own.)
TEST_F(UsbResume, UnplugDuringAnUploadFailsAsDisconnected) {
    fs::path src = work_folder("plug-up") / "up.bin";
    write_pattern(src, kBig, 31);
    OpenedPhone phone;
    ASSERT_NO_FATAL_FAILURE(phone.open());
    Queue jobs;
    ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
    uint64_t id = jobs.add(
        {{"type", "upload"}, {"sources", {src.string()}}, {"storage_id", phone.storage}, {"destination", "/"}});
    ASSERT_TRUE(jobs.snapshots.wait_for([id](const json& s) {
        return s.value("id", 0ull) == id && s["progress"].value("bytes_done", 0ull) >= (8ull << 20);
    })) << "the upload made no progress";
    unplug();
    std::optional<json> end = jobs.wait_end(id);
    ASSERT_TRUE(end) << "the upload did not end after the unplug";
    EXPECT_EQ((*end)["state"], "failed") << end->dump();
    EXPECT_EQ((*end)["error"].value("kind", ""), "disconnected") << end->dump();
    Answer gone = ask([&](char** o, char** e) { return qx_device_storages(phone.device, o, e); });
    EXPECT_EQ(gone.kind(), "disconnected") << gone.text();
}

// Pulling the cable in the middle of an upload at a phone's pace: the
// responder keeps what it got under the file's name. Plugged back in, the
// job sent again (the same copy, as the transfer center sends it) ends with
// the whole file under its name and nothing else in the folder.
TEST_F(UsbResume, AnUploadCutByTheCableIsWholeOnceSentAgain) {
    constexpr uint64_t kUp = 24ull << 20;
    fs::create_directories(storage_root() / "Download");
    fs::path src = work_folder("cut-up") / "big_up.bin";
    write_pattern(src, kUp, 37);
    const json request = {{"type", "upload"},
                          {"sources", {src.string()}},
                          {"storage_id", 0},
                          {"destination", "/Download"},
                          {"options", {{"collision", "keep_both"}, {"copy", "the user's upload"}}}};
    OpenedPhone phone;
    ASSERT_NO_FATAL_FAILURE(phone.open());
    json first = request;
    first["storage_id"] = phone.storage;
    {
        Queue jobs;
        ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
        uint64_t id = jobs.add(first);
        ASSERT_TRUE(jobs.snapshots.wait_for([id](const json& s) {
            return s.value("id", 0ull) == id && s["progress"].value("bytes_done", 0ull) >= (8ull << 20);
        })) << "the upload made no progress";
        unplug();
        std::optional<json> end = jobs.wait_end(id);
        ASSERT_TRUE(end) << "the upload did not end after the unplug";
        ASSERT_EQ((*end)["state"], "failed") << end->dump();
    }
    qx_device_free(phone.device);
    phone.device = nullptr;

    replug();
    ASSERT_TRUE(listed_as(phone.manager, "available")) << "the phone did not come back";
    char* err = nullptr;
    ASSERT_EQ(qx_manager_open(phone.manager, kPhoneId, &phone.device, &err), 0);
    Queue again;
    ASSERT_NO_FATAL_FAILURE(again.create(phone.device));
    uint64_t id = again.add(first);
    std::optional<json> end = again.wait_end(id);
    ASSERT_TRUE(end) << "the upload sent again did not end";
    ASSERT_EQ((*end)["state"], "completed") << end->dump();
    const json& files = (*end)["report"]["files"];
    ASSERT_EQ(files.size(), 1u) << end->dump();
    EXPECT_EQ(files[0]["destination"], "/Download/big_up.bin") << end->dump();
    EXPECT_TRUE((*end)["report"]["failed"].empty()) << end->dump();
    EXPECT_TRUE(same_bytes(storage_root() / "Download/big_up.bin", src));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(storage_root() / "Download")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"big_up.bin"});
}

} // namespace
} // namespace e2e
