// Replace onto a phone that is nearly full: the responder's storage is a small
// file system of its own (run-usb-e2e mounts one for this group). Whatever
// room the phone has, its earlier file is still there whole unless the new
// one arrived whole: a phone with no room for the new file refuses it before
// anything changes, one with room for both takes the new file aside and gives
// it the name after, one with room only in place of the old file has that
// removed first, and one that fills up while the file is sent keeps the old
// one where it could still keep it, and says it is gone where it couldn't.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

constexpr uint64_t kOld = 1'000;
constexpr uint64_t kNew = 2'000'000;

uint64_t free_bytes(const fs::path& path) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0) return 0;
    return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

// Fills the file system until `leave` bytes are free (at most).
void fill_to(const fs::path& file, uint64_t leave) {
    const uint64_t now = free_bytes(storage_root());
    ASSERT_GT(now, leave) << "the storage has only " << now << " bytes free";
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    const std::string chunk(4096, 'f');
    for (uint64_t left = now - leave; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// Fills the file system to the last byte.
void fill_up(const fs::path& file) {
    std::FILE* out = std::fopen(file.c_str(), "ab");
    ASSERT_NE(out, nullptr) << file;
    const std::string chunk(4096, 'g');
    while (std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size() && std::fflush(out) == 0) {
    }
    std::fclose(out);
}

class UsbFullPhone : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
        if (env("E2E_SMALL_STORAGE").empty()) GTEST_SKIP() << "the phone's storage is not a small file system";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(storage_root())) fs::remove_all(e.path(), ec);
        fs::create_directories(storage_root() / "Download");
        write_pattern(storage_root() / "Download/doc.bin", kOld, 7);
        const fs::path work = work_folder("full-phone");
        old_ = work / "old-doc.bin";
        fs::copy_file(storage_root() / "Download/doc.bin", old_);
        fs::create_directories(work / "new");
        src_ = work / "new/doc.bin";
        write_pattern(src_, kNew, 8);
    }
    void TearDown() override { jobs.free(); }

    // Opens the phone and sends doc.bin over the phone's one with Replace.
    uint64_t replace() {
        phone.open();
        if (HasFatalFailure()) return 0;
        jobs.create(phone.device);
        Answer storages = ask([&](char** o, char** e) { return qx_device_storages(phone.device, o, e); });
        std::cout << "the phone tells " << storages.value[0].value("free", 0ull) << " bytes free\n";
        return jobs.add({{"type", "upload"},
                         {"sources", {src_.string()}},
                         {"storage_id", phone.storage},
                         {"destination", "/Download"},
                         {"options", {{"collision", "replace"}}}});
    }

    // What the phone's folder holds, by name and size.
    static std::string download_folder() {
        std::string out;
        for (const auto& e : fs::directory_iterator(storage_root() / "Download"))
            out += e.path().filename().string() + " (" + std::to_string(fs::file_size(e.path())) + ") ";
        return out;
    }

    // Fills the phone up once some of the new file is on it: once its folder
    // holds a file that isn't the old doc.bin of `old_size` bytes.
    void fill_up_while_sent(uint64_t old_size) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        uint64_t made = 0;
        while (made == 0 && std::chrono::steady_clock::now() < until) {
            for (const auto& e : fs::directory_iterator(storage_root() / "Download")) {
                const uint64_t size = fs::file_size(e.path());
                if (e.path().filename() != "doc.bin" || size != old_size) made = size;
            }
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_GT(made, 0u) << "the new file never appeared on the phone: " << download_folder();
        ASSERT_NO_FATAL_FAILURE(fill_up(storage_root() / "Filler/camera.bin"));
        std::cout << "filled with " << made << " bytes on the phone: the phone's folder holds " << download_folder()
                  << ", " << free_bytes(storage_root()) << " bytes free\n";
    }

    // Waits for the job's end and says what it and the phone's folder hold.
    json finish(uint64_t id, const char* label) {
        std::optional<json> end = jobs.wait_end(id);
        if (!end) {
            ADD_FAILURE() << "the upload did not end";
            return json::object();
        }
        std::cout << label << ": " << (*end)["state"] << ", " << (*end)["error"].dump() << ", "
                  << (*end)["report"].dump() << "; the phone's folder holds " << download_folder() << "\n";
        return *end;
    }

    // The phone's folder holds doc.bin alone, with the bytes of `like`, on
    // its disk and in its listing.
    void expect_only_doc(const fs::path& like) {
        EXPECT_TRUE(same_bytes(storage_root() / "Download/doc.bin", like));
        EXPECT_EQ(std::distance(fs::directory_iterator(storage_root() / "Download"), fs::directory_iterator{}), 1)
            << download_folder();
        Answer listing =
            ask([&](char** o, char** e) { return qx_device_list(phone.device, phone.storage, "/Download", o, e); });
        ASSERT_EQ(listing.status, 0) << listing.text();
        ASSERT_EQ(listing.value.size(), 1u) << listing.value.dump();
        EXPECT_EQ(listing.value[0]["name"], "doc.bin");
        EXPECT_EQ(listing.value[0]["size"], fs::file_size(like));
    }

    fs::path old_; // a copy of the phone's doc.bin
    fs::path src_; // the new doc.bin
    OpenedPhone phone;
    Queue jobs;
};

TEST_F(UsbFullPhone, NoRoomForTheNewFileRefusesItAndKeepsTheOld) {
    ASSERT_NO_FATAL_FAILURE(fill_to(storage_root() / "Filler/fill.bin", 1 << 20));
    const json end = finish(replace(), "no room");
    // Refused before anything on the phone changed.
    EXPECT_EQ(end["state"], "failed") << end.dump();
    EXPECT_EQ(end["error"].value("kind", ""), "storage_full") << end.dump();
    expect_only_doc(old_);
}

TEST_F(UsbFullPhone, RoomForBothSendsTheNewFileAsideAndRenamesIt) {
    ASSERT_NO_FATAL_FAILURE(fill_to(storage_root() / "Filler/fill.bin", 3 << 20));
    const json end = finish(replace(), "room for both");
    EXPECT_EQ(end["report"]["failed"].size(), 0u) << end.dump();
    EXPECT_EQ(end["report"]["files"][0]["outcome"], "replaced") << end.dump();
    expect_only_doc(src_);
}

// A phone with room for the new file only once the old one is gone (a bigger
// old file here): the old one goes first, and the new one arrives whole.
TEST_F(UsbFullPhone, RoomOnlyInPlaceOfTheOldReplacesItFirst) {
    constexpr uint64_t kBigOld = 1'000'000;
    write_pattern(storage_root() / "Download/doc.bin", kBigOld, 9);
    ASSERT_NO_FATAL_FAILURE(fill_to(storage_root() / "Filler/fill.bin", 1'536 << 10));
    const json end = finish(replace(), "room in place of the old");
    EXPECT_EQ(end["report"]["failed"].size(), 0u) << end.dump();
    EXPECT_EQ(end["report"]["files"][0]["outcome"], "replaced") << end.dump();
    expect_only_doc(src_);
}

// The phone tells room for both, and fills up (its camera, say) while the new
// file is on its way.
TEST_F(UsbFullPhone, APhoneThatFillsUpWhileSentKeepsTheOldFile) {
    ASSERT_NO_FATAL_FAILURE(fill_to(storage_root() / "Filler/fill.bin", 3 << 20));
    const uint64_t id = replace();
    ASSERT_NO_FATAL_FAILURE(fill_up_while_sent(kOld));
    const json end = finish(id, "filled while sent");
    const json& failed = end["report"]["failed"];
    ASSERT_EQ(failed.size(), 1u) << end.dump();
    EXPECT_EQ(failed[0]["error"]["message"].get<std::string>().rfind("The phone couldn't store “doc.bin”", 0), 0u)
        << end.dump();
    expect_only_doc(old_);
}

// The same where the phone has room for the new file only in place of the old
// one, which goes first: the phone holds neither, and the user reads so.
TEST_F(UsbFullPhone, APhoneThatFillsUpAfterTheOldFileWentSaysSo) {
    constexpr uint64_t kBigOld = 1'000'000;
    write_pattern(storage_root() / "Download/doc.bin", kBigOld, 9);
    ASSERT_NO_FATAL_FAILURE(fill_to(storage_root() / "Filler/fill.bin", 1'536 << 10));
    const uint64_t id = replace();
    ASSERT_NO_FATAL_FAILURE(fill_up_while_sent(kBigOld));
    const json end = finish(id, "filled after the old one went");
    const json& failed = end["report"]["failed"];
    ASSERT_EQ(failed.size(), 1u) << end.dump();
    const std::string message = failed[0]["error"]["message"];
    EXPECT_NE(message.find("The phone's earlier “doc.bin” was removed first, as the phone has no room for both."),
              std::string::npos)
        << message;
    EXPECT_TRUE(fs::is_empty(storage_root() / "Download")) << download_folder();
}

} // namespace
} // namespace e2e
