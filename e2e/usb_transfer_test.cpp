// Copies over USB through the job queue: a large download and a large upload,
// compared byte for byte, and backups and imports across time zones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

constexpr uint64_t kBig = 64ull << 20;

class UsbTransfer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!on_bus()) return;
        fs::create_directories(storage_root() / "Big");
        write_pattern(storage_root() / "Big/big.bin", kBig, 11);
        fs::create_directories(storage_root() / "Rec");
        write_pattern(storage_root() / "Rec/rec.bin", 8ull << 20, 5);
        fs::create_directories(storage_root() / "Trip");
        for (uint32_t k = 1; k <= 3; ++k)
            write_pattern(storage_root() / "Trip" / ("IMG_" + std::to_string(k) + ".jpg"), 1000 + k, 40 + k);
    }

    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
        ASSERT_NO_FATAL_FAILURE(phone.open());
        ASSERT_NO_FATAL_FAILURE(jobs.create(phone.device));
    }
    void TearDown() override { jobs.free(); }

    OpenedPhone phone;
    Queue jobs;
};

TEST_F(UsbTransfer, DownloadsALargeFileByteForByte) {
    fs::path dest = work_folder("download");
    uint64_t id = jobs.add({{"type", "download"},
                            {"storage_id", phone.storage},
                            {"paths", {"/Big/big.bin"}},
                            {"destination", dest.string()}});
    std::optional<json> end = jobs.wait_end(id);
    ASSERT_TRUE(end) << "the download did not end";
    ASSERT_EQ((*end)["state"], "completed") << end->dump();
    const json& report = (*end)["report"];
    EXPECT_EQ(report["bytes"], kBig);
    ASSERT_EQ(report["files"].size(), 1u) << report.dump();
    EXPECT_EQ(report["files"][0]["outcome"], "copied");
    EXPECT_EQ(report["failed"].size(), 0u);
    EXPECT_EQ((*end)["progress"]["bytes_done"], kBig);
    EXPECT_TRUE(same_bytes(dest / "big.bin", storage_root() / "Big/big.bin"));
    for (const auto& e : fs::directory_iterator(dest))
        EXPECT_NE(e.path().extension(), ".qxpart") << "part file left: " << e.path();
}

// A recording still being written while it is copied, with "delete from the
// phone" on: the item fails, the phone keeps it, and the torn bytes are left
// under no name.
TEST_F(UsbTransfer, AFileGrowingWhileCopiedStaysOnThePhone) {
    const fs::path recording = storage_root() / "Rec/rec.bin";
    fs::path dest = work_folder("growing");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::ofstream out(recording, std::ios::binary | std::ios::app);
        const std::string piece(65536, 'x');
        for (int k = 0; k < 512 && !done; ++k) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    uint64_t id = jobs.add({{"type", "download"},
                            {"storage_id", phone.storage},
                            {"paths", {"/Rec/rec.bin"}},
                            {"destination", dest.string()},
                            {"options", {{"delete_after", true}, {"chunk_size", 1048576}}}});
    std::optional<json> end = jobs.wait_end(id);
    done = true;
    writer.join();
    ASSERT_TRUE(end) << "the download did not end";
    ASSERT_EQ((*end)["state"], "completed") << end->dump();
    const json& report = (*end)["report"];
    ASSERT_EQ(report["failed"].size(), 1u) << report.dump();
    EXPECT_NE(report["failed"][0]["error"]["message"].get<std::string>().find("changed on the phone"),
              std::string::npos)
        << report.dump();
    EXPECT_TRUE(fs::exists(recording));
    for (const auto& e : fs::directory_iterator(dest)) ADD_FAILURE() << "left behind: " << e.path();
}

// A file the phone adds while the program runs: announced as it is created
// (empty then), read at its event as the window reads it, then written. The
// backup and a copy hold the whole file, or fail it with a sentence; never an
// empty copy called backed up.
TEST_F(UsbTransfer, AFileThePhoneAddsWhileOpenIsBackedUpWhole) {
    fs::create_directories(storage_root() / "Added");
    Log events;
    uint64_t subscription = 0;
    char* err = nullptr;
    ASSERT_EQ(qx_device_subscribe(phone.device, &Log::callback, &events, &subscription, &err), 0);
    Answer listed =
        ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/Added", o, e); });
    ASSERT_EQ(listed.status, 0) << listed.text();
    events.clear();
    const std::string text = "added by the phone";
    const fs::path file = storage_root() / "Added/added-by-phone.txt";
    std::ofstream out(file, std::ios::binary);
    auto added = events.wait_for([](const json& e) { return e.value("type", "") == "object_added"; }, 10s);
    ASSERT_TRUE(added) << "no event for the new file";
    const uint32_t handle = (*added)["handle"].get<uint32_t>();
    Answer at_event = ask([&](char** o, char** e) { return qx_device_object(phone.device, handle, o, e); });
    ASSERT_EQ(at_event.status, 0) << at_event.text();
    listed = ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/Added", o, e); });
    ASSERT_EQ(listed.status, 0) << listed.text();
    out << text;
    out.close();
    // The responder announces the write; the program hears it before the backup.
    EXPECT_TRUE(events.wait_for([](const json& e) { return e.value("type", "") == "object_changed"; }, 10s));
    qx_device_unsubscribe(phone.device, subscription);

    const fs::path backup = work_folder("added-backup");
    uint64_t id = jobs.add({{"type", "backup"}, {"destination", backup.string()}});
    std::optional<json> end = jobs.wait_end(id);
    ASSERT_TRUE(end) << "the backup did not end";
    ASSERT_EQ((*end)["state"], "completed") << end->dump();
    const json& report = (*end)["report"]["transfer"];
    bool copied = false;
    for (const json& f : report["files"])
        if (f["source"] == "/Added/added-by-phone.txt") copied = true;
    bool failed = false;
    for (const json& f : report["failed"])
        if (f["source"] == "/Added/added-by-phone.txt") failed = true;
    EXPECT_NE(copied, failed) << report.dump();
    EXPECT_TRUE(copied) << report.dump();
    fs::path kept;
    for (const auto& e : fs::recursive_directory_iterator(backup))
        if (e.path().filename() == "added-by-phone.txt") kept = e.path();
    if (copied) {
        ASSERT_FALSE(kept.empty());
        EXPECT_TRUE(same_bytes(kept, file));
    }

    const fs::path dest = work_folder("added-copy");
    id = jobs.add({{"type", "download"},
                   {"storage_id", phone.storage},
                   {"paths", {"/Added/added-by-phone.txt"}},
                   {"destination", dest.string()}});
    end = jobs.wait_end(id);
    ASSERT_TRUE(end) << "the copy did not end";
    ASSERT_EQ((*end)["state"], "completed") << end->dump();
    ASSERT_EQ((*end)["report"]["files"].size(), 1u) << end->dump();
    EXPECT_TRUE(same_bytes(dest / "added-by-phone.txt", file));
}

// A caller reads a folder of 600 files in pages of 100 while the phone adds
// a file after the first page (announced as added, then as changed once it
// is written): the pages bring every file there throughout once, the new one
// at most once, and the next listing brings the new file whole. (It runs on
// a phone of its own: the other tests here back up the whole phone.)
TEST_F(UsbTransfer, PagesReadAcrossAFileThePhoneAddsBringEveryFileOnce) {
    const fs::path folder = storage_root() / "Paged";
    fs::create_directories(folder);
    std::set<std::string> throughout;
    for (int i = 0; i < 600; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.jpg", i);
        std::ofstream(folder / name) << name;
        throughout.insert(name);
    }
    Log events;
    uint64_t subscription = 0;
    char* err = nullptr;
    ASSERT_EQ(qx_device_subscribe(phone.device, &Log::callback, &events, &subscription, &err), 0);
    std::map<std::string, int> seen;
    uint64_t total = 0;
    for (uint32_t offset = 0; offset == 0 || offset < total; offset += 100) {
        Answer page = ask([&](char** o, char** e) {
            return qx_device_list_page(phone.device, phone.storage, "/Paged", offset, 100, o, e);
        });
        ASSERT_EQ(page.status, 0) << page.text();
        total = page.value["total"].get<uint64_t>();
        for (const json& e : page.value["entries"]) ++seen[e["name"].get<std::string>()];
        if (offset == 0) {
            events.clear();
            std::ofstream(folder / "added.jpg") << "written after it was announced";
            ASSERT_TRUE(events.wait_for([](const json& e) { return e.value("type", "") == "object_added"; }, 10s));
            ASSERT_TRUE(events.wait_for([](const json& e) { return e.value("type", "") == "object_changed"; }, 10s));
        }
    }
    qx_device_unsubscribe(phone.device, subscription);
    EXPECT_LE(seen["added.jpg"], 1);
    seen.erase("added.jpg");
    std::string not_once;
    for (const std::string& name : throughout)
        if (seen[name] != 1) not_once += " " + name + "×" + std::to_string(seen[name]);
    EXPECT_EQ(not_once, "");
    EXPECT_EQ(seen.size(), throughout.size());

    Answer next = ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/Paged", o, e); });
    ASSERT_EQ(next.status, 0) << next.text();
    EXPECT_EQ(next.value.size(), 601u);
    bool whole = false;
    for (const json& e : next.value)
        if (e["name"] == "added.jpg") whole = e["size"] == fs::file_size(folder / "added.jpg");
    EXPECT_TRUE(whole) << next.value.dump();
}

TEST_F(UsbTransfer, UploadsALargeFileByteForByte) {
    fs::path src = work_folder("upload") / "up.bin";
    write_pattern(src, kBig, 29);
    Answer folder = ask([&](char** o, char** e) { return qx_device_mkdir(phone.device, phone.storage, "/Up", o, e); });
    ASSERT_EQ(folder.status, 0) << folder.text();

    uint64_t id = jobs.add(
        {{"type", "upload"}, {"sources", {src.string()}}, {"storage_id", phone.storage}, {"destination", "/Up"}});
    std::optional<json> end = jobs.wait_end(id);
    ASSERT_TRUE(end) << "the upload did not end";
    ASSERT_EQ((*end)["state"], "completed") << end->dump();
    EXPECT_EQ((*end)["report"]["bytes"], kBig);
    EXPECT_TRUE(same_bytes(storage_root() / "Up/up.bin", src));

    Answer stat =
        ask([&](char** o, char** e) { return qx_device_stat(phone.device, phone.storage, "/Up/up.bin", o, e); });
    ASSERT_EQ(stat.status, 0) << stat.text();
    EXPECT_EQ(stat.value["size"], kBig);
}

// The phone's dates carry no zone and this computer reads them in its own. A
// traveller backs up and imports in Auckland, then again in Honolulu, 23 hours
// behind: nothing is copied, imported or kept as an older version twice.
TEST_F(UsbTransfer, AZoneChangeBetweenRunsCopiesAndImportsNothingTwice) {
    struct Zone {
        std::optional<std::string> before;
        Zone() {
            if (const char* tz = std::getenv("TZ")) before = tz;
        }
        ~Zone() {
            if (before)
                ::setenv("TZ", before->c_str(), 1);
            else
                ::unsetenv("TZ");
            ::tzset();
        }
    } restore;
    const fs::path backup = work_folder("zone-backup");
    const fs::path photos = work_folder("zone-photos");
    const fs::path history = work_folder("zone-history") / "imports.json";
    // Only the photos: the other tests' large files stay out.
    const json exclude = {{{"storage_id", phone.storage}, {"path", "/Big"}},
                          {{"storage_id", phone.storage}, {"path", "/Rec"}},
                          {{"storage_id", phone.storage}, {"path", "/Up"}},
                          {{"storage_id", phone.storage}, {"path", "/Added"}}};
    const json import_options = {{"folders", {"Trip"}}};
    int visit = 0;
    for (const char* tz : {"Pacific/Auckland", "Pacific/Honolulu", "Pacific/Auckland"}) {
        SCOPED_TRACE(tz);
        ++visit;
        // A fresh phone handle, so that no listing read in the other zone is
        // kept, and a queue of its own, whose job numbers start afresh.
        jobs.free();
        phone.close();
        ::setenv("TZ", tz, 1);
        ::tzset();
        ASSERT_NO_FATAL_FAILURE(phone.open());
        Queue visit_jobs;
        ASSERT_NO_FATAL_FAILURE(visit_jobs.create(phone.device));

        uint64_t id =
            visit_jobs.add({{"type", "backup"}, {"destination", backup.string()}, {"options", {{"exclude", exclude}}}});
        std::optional<json> end = visit_jobs.wait_end(id);
        ASSERT_TRUE(end) << "the backup did not end";
        ASSERT_EQ((*end)["state"], "completed") << end->dump();
        const json& report = (*end)["report"];
        EXPECT_EQ(report["transfer"]["files"].size(), visit == 1 ? 3u : 0u) << report.dump();
        EXPECT_EQ(report["unchanged"], visit == 1 ? 0u : 3u) << report.dump();
        EXPECT_EQ(report["replaced"], 0u);
        EXPECT_FALSE(fs::exists(backup / "Older versions"));

        uint64_t pending = 99;
        Answer count = ask([&](char**, char** e) {
            return qx_import_pending_count(phone.device, history.c_str(), import_options.dump().c_str(), &pending, e);
        });
        ASSERT_EQ(count.status, 0) << count.text();
        EXPECT_EQ(pending, visit == 1 ? 3u : 0u);

        id = visit_jobs.add({{"type", "import"},
                             {"state_file", history.string()},
                             {"destination", photos.string()},
                             {"options", import_options}});
        end = visit_jobs.wait_end(id);
        ASSERT_TRUE(end) << "the import did not end";
        ASSERT_EQ((*end)["state"], "completed") << end->dump();
        EXPECT_EQ((*end)["report"]["transfer"]["files"].size(), visit == 1 ? 3u : 0u) << (*end)["report"].dump();
        size_t imported = 0;
        for (const auto& e : fs::directory_iterator(photos)) imported += e.is_regular_file();
        EXPECT_EQ(imported, 3u);
    }
}

// A file cut short on the computer while it is sent: the upload fails, and the
// same folder then lists as it was, without reconnecting; a next upload goes.
// (Last: the files it leaves would count in the backups above.)
TEST_F(UsbTransfer, AnUploadCutShortLeavesThePhoneAnsweringInStep) {
    fs::path src = work_folder("torn") / "torn.bin";
    write_pattern(src, 100'000'000, 31);
    Answer folder =
        ask([&](char** o, char** e) { return qx_device_mkdir(phone.device, phone.storage, "/Torn", o, e); });
    ASSERT_EQ(folder.status, 0) << folder.text();
    write_pattern(storage_root() / "Torn/kept.txt", 100, 3);

    std::atomic<bool> done{false};
    std::thread cutter([&] {
        // Cut once part of the file is on the phone.
        const fs::path arriving = storage_root() / "Torn/torn.bin";
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!done && std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            if (fs::file_size(arriving, ec) > (8u << 20) && !ec) {
                fs::resize_file(src, 40'000'000);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    uint64_t id = jobs.add(
        {{"type", "upload"}, {"sources", {src.string()}}, {"storage_id", phone.storage}, {"destination", "/Torn"}});
    std::optional<json> end = jobs.wait_end(id);
    done = true;
    cutter.join();
    ASSERT_TRUE(end) << "the upload did not end";
    const std::string outcome = end->dump();
    EXPECT_NE(outcome.find("The file got shorter while it was sent"), std::string::npos) << outcome;

    Answer listing =
        ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/Torn", o, e); });
    ASSERT_EQ(listing.status, 0) << listing.text();
    std::vector<std::string> names;
    for (const json& entry : listing.value) names.push_back(entry["name"].get<std::string>());
    EXPECT_EQ(names, std::vector<std::string>{"kept.txt"}) << listing.value.dump();
    EXPECT_FALSE(fs::exists(storage_root() / "Torn/torn.bin"));

    fs::path next = work_folder("torn-next") / "next.bin";
    write_pattern(next, 1'000'000, 37);
    uint64_t again = jobs.add(
        {{"type", "upload"}, {"sources", {next.string()}}, {"storage_id", phone.storage}, {"destination", "/Torn"}});
    std::optional<json> second = jobs.wait_end(again);
    ASSERT_TRUE(second) << "the next upload did not end";
    ASSERT_EQ((*second)["state"], "completed") << second->dump();
    EXPECT_TRUE(same_bytes(storage_root() / "Torn/next.bin", next));
}

} // namespace
} // namespace e2e
