// The phone on the virtual bus as the application sees it: listed, opened,
// its storage, and the operations on its files.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "usb_e2e_support.hpp"

namespace e2e {
namespace {

// Parent folders are made as needed and an earlier file of that name is replaced. The stream is a
// temporary, so it is flushed and closed before the function returns and the phone can serve the
// whole text at once.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The files are laid down once for the whole suite, while each test gets its own fixture object
// and with it its own connection to the phone. What one test changes in the storage is there for
// the tests after it.
class UsbPhone : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Off the bus the storage root is empty, so the paths below would be relative and the
        // files would land in the working folder. SetUp does the skipping, test by test.
        if (!on_bus()) return;
        fs::path root = storage_root();
        write_text(root / "Docs/readme.txt", "hello phone\n");
        write_text(root / "Docs/rename-me.txt", "rename\n");
        write_text(root / "Docs/move-me.txt", "move\n");
        write_text(root / "Docs/delete-me.txt", "delete\n");
        // Two levels deep, so that deleting /Old has to go through a nested folder.
        write_text(root / "Old/inner/deep.txt", "deep\n");
        write_text(root / "Old/top.txt", "top\n");
        // The move test needs its destination to exist already.
        fs::create_directories(root / "Moved");
        // Pattern bytes under a .jpg name, not a real picture, so the thumbnail test can't count
        // on getting one.
        write_pattern(root / "DCIM/Camera/IMG_0001.jpg", 4096, 7);
    }

    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
    }

    // For the device functions that take just a path and write JSON: list, stat and mkdir. The
    // phone must be open, as its device and storage are passed on as they are.
    Answer call(int32_t (*fn)(QXDevice*, uint32_t, const char*, char**, char**), const char* path) {
        char* out = nullptr;
        char* err = nullptr;
        int32_t s = fn(phone.device, phone.storage, path, &out, &err);
        return take(s, out, err);
    }
    Answer list(const char* path) { return call(qx_device_list, path); }
    Answer stat(const char* path) { return call(qx_device_stat, path); }
    // Uses EXPECT because the fatal ASSERT macros return without a value and so don't compile in a
    // function that returns json. After a failure the test goes on with whatever value the answer
    // holds.
    json info() {
        Answer a = ask([&](char** o, char** e) { return qx_device_info(phone.device, o, e); });
        EXPECT_EQ(a.status, 0) << a.text();
        return a.value;
    }
    // Sorted, so that callers don't depend on the order in which the phone lists its entries.
    static std::vector<std::string> names(const json& entries) {
        std::vector<std::string> out;
        for (const json& e : entries) out.push_back(e.value("name", ""));
        std::sort(out.begin(), out.end());
        return out;
    }

    // Starts closed; a test that needs the device calls open() first. Its destructor closes it
    // after each test, also when a fatal assertion ends the test early.
    OpenedPhone phone;
};

// Lists without opening, hence the state "available". The summary is compared as a whole: both
// sides are dumped with sorted keys, so key order doesn't matter but an extra or missing key
// fails. The ids are decimal there: 6353 is 0x18D1 and 20193 is 0x4EE1.
TEST_F(UsbPhone, ListedAsAnAvailableMtpPhoneWithItsStrings) {
    char* err = nullptr;
    QXManager* manager = nullptr;
    ASSERT_EQ(qx_manager_new(&manager, &err), 0);
    Answer list = devices(manager);
    // Freed before the checks, as a failing ASSERT would leave the test without freeing it.
    qx_manager_free(manager);
    ASSERT_EQ(list.status, 0) << list.text();
    std::optional<json> phone = phone_in(list.value);
    ASSERT_TRUE(phone) << list.value.dump();
    // The strings come from the device's own descriptors: nothing in sysfs knows it.
    EXPECT_EQ(phone->dump(),
              json::parse(R"({"id":"usb-01130000-18d1-4ee1","vendor_id":6353,"product_id":20193,)"
                          R"("manufacturer":"Vantorell Test","model":"Virtual Phone","serial":"E2E0001",)"
                          R"("mode":"mtp","state":"available","message":"","owner":null,"usb_debugging":false})")
                  .dump());
}

TEST_F(UsbPhone, OpensAndShowsItsStorage) {
    ASSERT_NO_FATAL_FAILURE(phone.open());
    json i = info();
    EXPECT_EQ(i.value("id", ""), kPhoneId);
    EXPECT_EQ(i.value("mode", ""), "mtp");
    EXPECT_EQ(i.value("vendor_id", 0), kVendor);
    EXPECT_EQ(i.value("product_id", 0), kProduct);
    // What the responder offers decides which operations the other tests expect to work.
    std::cout << "phone capabilities: " << i["capabilities"].dump() << "\n";

    Answer storages = ask([&](char** o, char** e) { return qx_device_storages(phone.device, o, e); });
    ASSERT_EQ(storages.status, 0) << storages.text();
    ASSERT_EQ(storages.value.size(), 1u) << storages.value.dump();
    const json& s = storages.value[0];
    EXPECT_EQ(s.value("description", ""), "E2E storage");
    EXPECT_GT(s.value("capacity", 0ull), 0ull);
    // The fallback is true, so an answer that lacks the key fails too.
    EXPECT_FALSE(s.value("read_only", true));

    // Opened, the phone shows as open in the list.
    Answer list = devices(phone.manager);
    ASSERT_EQ(list.status, 0) << list.text();
    std::optional<json> listed = phone_in(list.value);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->value("state", ""), "open");
}

// Has to run before MakesRenamesMovesAndDeletes, as it does in declaration order: that test
// deletes /Old and takes files out of /Docs, both of which are counted on here.
TEST_F(UsbPhone, ListsAndLooksUpFilesAndFolders) {
    ASSERT_NO_FATAL_FAILURE(phone.open());
    Answer root = list("/");
    ASSERT_EQ(root.status, 0) << root.text();
    // Only the wanted names are looked for, so other folders in the root do no harm.
    std::vector<std::string> top = names(root.value);
    for (const char* want : {"DCIM", "Docs", "Old", "Moved"})
        EXPECT_NE(std::find(top.begin(), top.end(), want), top.end()) << want << " in " << root.value.dump();

    Answer readme = stat("/Docs/readme.txt");
    ASSERT_EQ(readme.status, 0) << readme.text();
    EXPECT_EQ(readme.value["name"], "readme.txt");
    EXPECT_EQ(readme.value["path"], "/Docs/readme.txt");
    // "hello phone" is 11 bytes and the newline makes 12.
    EXPECT_EQ(readme.value["size"], 12);
    EXPECT_EQ(readme.value["is_folder"], false);

    // Letter case is ignored when nothing matches exactly.
    Answer folded = stat("/docs/README.TXT");
    ASSERT_EQ(folded.status, 0) << folded.text();
    EXPECT_EQ(folded.value["path"], "/Docs/readme.txt");

    Answer camera = stat("/DCIM/Camera");
    ASSERT_EQ(camera.status, 0) << camera.text();
    EXPECT_EQ(camera.value["is_folder"], true);

    Answer missing = stat("/Docs/nothing.txt");
    EXPECT_EQ(missing.status, 1) << missing.text();
    EXPECT_EQ(missing.kind(), "not_found");

    Answer page =
        ask([&](char** o, char** e) { return qx_device_list_page(phone.device, phone.storage, "/Docs", 1, 2, o, e); });
    ASSERT_EQ(page.status, 0) << page.text();
    // The total counts the whole folder, the four files SetUpTestSuite put in Docs, though the
    // page carries two.
    EXPECT_EQ(page.value["total"], 4);
    EXPECT_EQ(page.value["entries"].size(), 2u);
}

// Each change is checked in the answer or status and on the responder's disk.
TEST_F(UsbPhone, MakesRenamesMovesAndDeletes) {
    ASSERT_NO_FATAL_FAILURE(phone.open());
    const fs::path root = storage_root();
    json caps = info()["capabilities"];

    Answer made = call(qx_device_mkdir, "/Made here");
    ASSERT_EQ(made.status, 0) << made.text();
    EXPECT_EQ(made.value["is_folder"], true);
    EXPECT_TRUE(fs::is_directory(root / "Made here"));
    // A folder that is there already is the answer; a file in the way is not.
    Answer again = call(qx_device_mkdir, "/made HERE");
    ASSERT_EQ(again.status, 0) << again.text();
    EXPECT_EQ(again.value["path"], "/Made here");
    // The same handle shows that the existing folder was found and no second one made.
    EXPECT_EQ(again.value["handle"], made.value["handle"]);
    Answer blocked = call(qx_device_mkdir, "/Docs/readme.txt/inside");
    EXPECT_EQ(blocked.kind(), "already_exists") << blocked.text();

    Answer renamed = ask([&](char** o, char** e) {
        return qx_device_rename(phone.device, phone.storage, "/Docs/rename-me.txt", "renamed.txt", o, e);
    });
    // The phone's own capabilities choose the branch, so the test holds for a responder with or
    // without renaming.
    if (caps.value("rename", false)) {
        ASSERT_EQ(renamed.status, 0) << renamed.text();
        EXPECT_EQ(renamed.value["path"], "/Docs/renamed.txt");
        EXPECT_TRUE(fs::exists(root / "Docs/renamed.txt"));
        EXPECT_FALSE(fs::exists(root / "Docs/rename-me.txt"));
    } else {
        EXPECT_NE(renamed.status, 0) << renamed.text();
    }

    Answer moved = ask([&](char** o, char** e) {
        return qx_device_move(phone.device, phone.storage, "/Docs/move-me.txt", phone.storage, "/Moved", o, e);
    });
    if (caps.value("move_objects", false)) {
        ASSERT_EQ(moved.status, 0) << moved.text();
        EXPECT_EQ(moved.value["path"], "/Moved/move-me.txt");
        EXPECT_TRUE(fs::exists(root / "Moved/move-me.txt"));
        EXPECT_FALSE(fs::exists(root / "Docs/move-me.txt"));
    } else {
        EXPECT_EQ(moved.kind(), "unsupported") << moved.text();
        EXPECT_EQ(moved.message(), "The phone doesn't support moving files");
        // A refused move must leave the file where it was.
        EXPECT_TRUE(fs::exists(root / "Docs/move-me.txt"));
    }

    // Deleting writes no JSON, so the out slot goes unused and only status and error count.
    Answer deleted =
        ask([&](char**, char** e) { return qx_device_delete(phone.device, phone.storage, "/Docs/delete-me.txt", e); });
    ASSERT_EQ(deleted.status, 0) << deleted.text();
    EXPECT_FALSE(fs::exists(root / "Docs/delete-me.txt"));
    // The library must have forgotten the file as well; status 1 is what a path that never existed
    // gives.
    EXPECT_EQ(stat("/Docs/delete-me.txt").status, 1);

    // A folder goes with everything below it.
    Answer tree = ask([&](char**, char** e) { return qx_device_delete(phone.device, phone.storage, "/Old", e); });
    ASSERT_EQ(tree.status, 0) << tree.text();
    EXPECT_FALSE(fs::exists(root / "Old"));

    Answer storage_root_delete =
        ask([&](char**, char** e) { return qx_device_delete(phone.device, phone.storage, "/", e); });
    // The storage's root itself must be refused.
    EXPECT_NE(storage_root_delete.status, 0);
}

TEST_F(UsbPhone, ThumbnailsWhereThePhoneHasThem) {
    ASSERT_NO_FATAL_FAILURE(phone.open());
    uint8_t* bytes = nullptr;
    size_t len = 0;
    Answer a = ask([&](char**, char** e) {
        return qx_device_thumbnail(phone.device, phone.storage, "/DCIM/Camera/IMG_0001.jpg", &bytes, &len, e);
    });
    ASSERT_EQ(a.status, 0) << a.text();
    // Status 0 with null bytes means there is no thumbnail, which passes as well.
    if (bytes != nullptr) {
        EXPECT_GT(len, 0u);
        qx_bytes_free(bytes, len);
    }
    // A folder has none.
    Answer folder = ask(
        [&](char**, char** e) { return qx_device_thumbnail(phone.device, phone.storage, "/DCIM", &bytes, &len, e); });
    ASSERT_EQ(folder.status, 0) << folder.text();
    // After a thumbnail above, bytes and len still hold its old values, so these checks pass only
    // if the second call resets both.
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(len, 0u);
}

} // namespace
} // namespace e2e
