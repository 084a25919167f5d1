// The device functions over the simulated phone: identity, storages, listings
// and look-ups, changes, thumbnails, events, and handles that outlive their
// phone or are freed from inside their own callbacks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support.hpp"

namespace {

using qxtest::Collector;
using qxtest::message_of;
using qxtest::Mock;
using qxtest::Phone;
using qxtest::Text;

// Storage ids go into the calls as numbers and come back in the JSON in decimal: 0x00010001 is
// 65536 + 1, so the expected texts below spell it 65537.
constexpr uint32_t INTERNAL = 0x00010001;
constexpr uint32_t SD = 0x00020001;

// Adds the outer braces to a list of JSON fields. The result serves both as the whole answer of a
// stat call and as one element of a page's entries array, so the two can be compared with the same
// text.
std::string entry(const char* fields) { return std::string("{") + fields + "}"; }

TEST(Device, InfoAndStorages) {
    Mock mock(R"({"sd_card":true})");
    Phone phone(mock.get());
    Text out, err;
    ASSERT_EQ(qx_device_info(phone.get(), out.slot(), err.slot()), 0) << err.str();
    // The whole text is compared, so the order of the keys and the absence of spaces are part of
    // what callers may rely on, not just the values.
    EXPECT_EQ(out.str(),
              R"j({"id":"mock-1","manufacturer":"Google","model":"Pixel 7 (mock)","serial":"MOCK0001","version":"14",)j"
              R"j("friendly_name":"Pixel 7 (mock)","battery":76,"mode":"mtp","vendor_id":6353,"product_id":20193,)j"
              R"j("capabilities":{"partial_download":true,"large_partial_download":true,"property_lists":true,)j"
              R"j("rename":true,"move_objects":true,"copy_objects":true,"thumbnails":true,"battery":true}})j");

    ASSERT_EQ(qx_device_storages(phone.get(), out.slot(), err.slot()), 0) << err.str();
    const std::string storages = out.str();
    // rfind with a start position of 0 can match only at the beginning, so it returns 0 for a
    // matching prefix and npos otherwise. The prefix stops right after "free": because that number
    // is not pinned by the test.
    EXPECT_EQ(storages.rfind(R"([{"id":65537,"description":"Internal shared storage","volume_label":"",)"
                             R"("capacity":128000000000,"free":)",
                             0),
              0u)
        << storages;
    // The second storage's id, 0x00020001, is 2 * 65536 + 1 = 131073.
    EXPECT_NE(storages.find(R"({"id":131073,"description":"SD card",)"), std::string::npos) << storages;
    EXPECT_NE(storages.find(R"("read_only":false,"removable":true,)"), std::string::npos) << storages;
}

TEST(Device, LockedPhoneHasNoStorages) {
    Mock mock(R"({"locked":true})");
    Phone phone(mock.get());
    Text out, err;
    // A locked phone is an error with its own code, not an empty list of storages: the output
    // stays null and the error text repeats the returned code 3.
    EXPECT_EQ(qx_device_storages(phone.get(), out.slot(), err.slot()), 3);
    EXPECT_TRUE(out.null());
    EXPECT_EQ(err.str(), R"({"code":3,"kind":"locked","message":"Unlock the phone to see its files"})");
}

TEST(Device, PagesAndStat) {
    Mock mock;
    Phone phone(mock.get());
    const std::string first =
        entry(R"("handle":11,"storage_id":65537,"parent":10,"name":"PXL_20231114_221320123.jpg",)"
              R"("path":"/DCIM/Camera/PXL_20231114_221320123.jpg","is_folder":false,"size":180000,)"
              R"("modified":1700000000,"created":null,"format":14337,"kind":"image","width":null,"height":null,)"
              R"("duration_ms":null)");
    struct Case {
        uint32_t offset, limit;
        size_t entries;
    };
    // A limit of 0 is served as 1, not as "no limit". Offset 2 of three files leaves one entry. An
    // offset at the total (3) or past it (99) still succeeds with an empty page, so a caller can
    // page until nothing comes back.
    const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 200, 3}, {2, 200, 1}, {3, 200, 0}, {99, 5, 0}};
    for (const auto& c : cases) {
        Text out, err;
        ASSERT_EQ(qx_device_list_page(phone.get(), INTERNAL, "/DCIM/Camera", c.offset, c.limit, out.slot(), err.slot()),
                  0)
            << err.str();
        const std::string page = out.str();
        EXPECT_EQ(page.rfind(R"({"entries":[)", 0), 0u);
        // The tail `],"total":3}` is exactly 12 characters long, which is where the 12 comes from;
        // a total of two digits would need 13.
        EXPECT_EQ(page.substr(page.size() - 12), R"(],"total":3})") << "the total counts every child";
        size_t n = 0;
        // Each entry carries the quoted key "handle" once, so counting the key counts the entries
        // without parsing the page. Searching on from at + 1 keeps the loop from finding the same
        // place again.
        for (size_t at = page.find("\"handle\""); at != std::string::npos; at = page.find("\"handle\"", at + 1)) ++n;
        EXPECT_EQ(n, c.entries) << c.offset << "/" << c.limit;
        // Only the page with a single entry is short enough to spell out whole, which also fixes
        // the sort order: this picture has to come first in its folder.
        if (c.offset == 0 && c.limit == 0) {
            EXPECT_EQ(page, R"({"entries":[)" + first + R"(],"total":3})");
        }
    }

    Text out, err;
    // The stat answer has to be the same text, field for field, as the entry the listing gave for
    // this file.
    ASSERT_EQ(qx_device_stat(phone.get(), INTERNAL, "/DCIM/Camera/PXL_20231114_221320123.jpg", out.slot(), err.slot()),
              0);
    EXPECT_EQ(out.str(), first);
    // Paths match without regard to ASCII case and skip empty components.
    ASSERT_EQ(qx_device_stat(phone.get(), INTERNAL, "//dcim/camera/pxl_20231114_221320123.JPG", out.slot(), err.slot()),
              0);
    EXPECT_EQ(out.str(), first);
    // A path that is not there gives code 1 and a null output, and the message quotes the path as
    // the caller wrote it, between curly quotation marks.
    EXPECT_EQ(qx_device_stat(phone.get(), INTERNAL, "/DCIM/none.jpg", out.slot(), err.slot()), 1);
    EXPECT_TRUE(out.null());
    EXPECT_EQ(message_of(err.str()), "\u201C/DCIM/none.jpg\u201D wasn't found");
}

TEST(Device, PagesOfALoadKeepTheirPositionsAcrossAChange) {
    // A file copied into the folder between two pages of a load takes the
    // first place of the folder's sorted listing; the load's next pages bring
    // the other files once each, and the new one after them.
    Mock mock;
    Phone phone(mock.get());
    QXDevice* d = phone.get();
    const auto names_in = [](const std::string& page) {
        std::vector<std::string> names;
        // The parsed document gets a name so that it outlives the loop. Looping directly over
        // parse(page)["entries"] could leave the loop with a reference into a temporary that is
        // already destroyed.
        const nlohmann::json parsed = nlohmann::json::parse(page);
        for (const auto& e : parsed["entries"]) names.push_back(e["name"]);
        return names;
    };
    const auto total_of = [](const std::string& page) { return nlohmann::json::parse(page)["total"].get<uint64_t>(); };
    Text out, err;
    // The load id is both input and output: 0 starts a new load, and the call writes back a
    // nonzero id that the later pages have to pass in again.
    uint64_t load = 0;
    ASSERT_EQ(qx_device_list_load_page(d, INTERNAL, "/DCIM/Camera", 0, 1, &load, out.slot(), err.slot()), 0)
        << err.str();
    EXPECT_NE(load, 0u);
    std::vector<std::string> received = names_in(out.str());
    EXPECT_EQ(total_of(out.str()), 3u);
    ASSERT_EQ(
        qx_device_copy(d, INTERNAL, "/Download/boarding-pass.pdf", INTERNAL, "/DCIM/Camera", out.slot(), err.slot()), 0)
        << err.str();
    // Three pages of one entry each, at offsets 1, 2 and 3. The first two bring the files that
    // were there from the start and the third brings the copy, so the total has already grown from
    // 3 to 4 on each of them.
    for (uint32_t offset = 1; offset < 4; ++offset) {
        // The call may overwrite load, so the id that was passed in is saved to tell a continued
        // load from one that was silently started afresh.
        const uint64_t given = load;
        ASSERT_EQ(qx_device_list_load_page(d, INTERNAL, "/DCIM/Camera", offset, 1, &load, out.slot(), err.slot()), 0)
            << err.str();
        EXPECT_EQ(load, given) << "the same load";
        EXPECT_EQ(total_of(out.str()), 4u);
        for (std::string& name : names_in(out.str())) received.push_back(std::move(name));
    }
    ASSERT_EQ(qx_device_list(d, INTERNAL, "/DCIM/Camera", out.slot(), err.slot()), 0) << err.str();
    std::vector<std::string> listed;
    for (const auto& e : nlohmann::json::parse(out.str())) listed.push_back(e["name"]);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.front(), "boarding-pass.pdf");
    // The sorted listing is now the copy followed by the three old files, and offset 0 was read
    // before the copy came, so it gave what is now listed[1]. Plain offsets into the new listing
    // would give listed[1] again at offset 1 and never show listed[0].
    EXPECT_EQ(received, (std::vector<std::string>{listed[1], listed[2], listed[3], listed[0]}));
}

TEST(Device, ChangesOnThePhone) {
    Mock mock;
    Phone phone(mock.get());
    QXDevice* d = phone.get();
    Text out, err;
    // Returns the value of the "path" field, not the bare name. The 8 is the length of `"path":"`,
    // and the value runs up to the next quotation mark, so the entry must have a path that is a
    // string without escaped quotes.
    auto name_of = [](const std::string& e) {
        auto at = e.find("\"path\":\"");
        return e.substr(at + 8, e.find('"', at + 8) - at - 8);
    };

    ASSERT_EQ(qx_device_mkdir(d, INTERNAL, "/Documents/Trips", out.slot(), err.slot()), 0) << err.str();
    EXPECT_EQ(name_of(out.str()), "/Documents/Trips");
    EXPECT_NE(out.str().find(R"("is_folder":true)"), std::string::npos);
    const std::string folder = out.str();
    ASSERT_EQ(qx_device_mkdir(d, INTERNAL, "/Documents/Trips", out.slot(), err.slot()), 0) << err.str();
    // The comparison stops before "modified", so a changed time does not matter, while the fields
    // in front of it, the handle among them, have to be the same: the second call must not make a
    // second folder.
    EXPECT_EQ(out.str().substr(0, out.str().find("\"modified\"")), folder.substr(0, folder.find("\"modified\"")))
        << "an existing folder is answered as it is";

    // The last path names the folder that receives the copy, not the new file. The copy keeps its
    // source's name, and the answer is the entry of the new object at its new place.
    ASSERT_EQ(qx_device_copy(d, INTERNAL, "/Download/boarding-pass.pdf", INTERNAL, "/Documents/Trips", out.slot(),
                             err.slot()),
              0)
        << err.str();
    EXPECT_EQ(name_of(out.str()), "/Documents/Trips/boarding-pass.pdf");

    // The new name is a bare name, not a path; the file stays in its folder.
    ASSERT_EQ(qx_device_rename(d, INTERNAL, "/Documents/Trips/boarding-pass.pdf", "pass.pdf", out.slot(), err.slot()),
              0)
        << err.str();
    EXPECT_EQ(name_of(out.str()), "/Documents/Trips/pass.pdf");

    ASSERT_EQ(qx_device_move(d, INTERNAL, "/Documents/Trips/pass.pdf", INTERNAL, "/Documents", out.slot(), err.slot()),
              0)
        << err.str();
    EXPECT_EQ(name_of(out.str()), "/Documents/pass.pdf");

    // The file was moved up into /Documents beforehand, so deleting the folder leaves it alone and
    // the next delete still finds it.
    EXPECT_EQ(qx_device_delete(d, INTERNAL, "/Documents/Trips", err.slot()), 0) << err.str();
    EXPECT_EQ(qx_device_delete(d, INTERNAL, "/Documents/pass.pdf", err.slot()), 0) << err.str();
    EXPECT_EQ(qx_device_stat(d, INTERNAL, "/Documents/pass.pdf", out.slot(), err.slot()), 1);
    EXPECT_EQ(qx_device_stat(d, INTERNAL, "/Documents/Trips", out.slot(), err.slot()), 1);
    // The source of the copy is still there.
    EXPECT_EQ(qx_device_stat(d, INTERNAL, "/Download/boarding-pass.pdf", out.slot(), err.slot()), 0);
    // Only failure is required here, whatever its code.
    EXPECT_NE(qx_device_delete(d, INTERNAL, "/", err.slot()), 0) << "a storage root is refused";

    // Forgetting a folder's listing, there or gone, reads it again next time.
    EXPECT_EQ(qx_device_forget_listing(d, INTERNAL, "/Documents", err.slot()), 0) << err.str();
    // This folder was deleted above, and the next path is a file rather than a folder. Both are
    // accepted, so callers may forget a listing without first checking what the path is.
    EXPECT_EQ(qx_device_forget_listing(d, INTERNAL, "/Documents/Trips", err.slot()), 0) << err.str();
    EXPECT_EQ(qx_device_forget_listing(d, INTERNAL, "/Download/boarding-pass.pdf", err.slot()), 0) << err.str();
    EXPECT_EQ(qx_device_stat(d, INTERNAL, "/Download/boarding-pass.pdf", out.slot(), err.slot()), 0);
    EXPECT_EQ(qx_device_forget_listings(d, err.slot()), 0) << err.str();
    EXPECT_EQ(qx_device_stat(d, INTERNAL, "/Download/boarding-pass.pdf", out.slot(), err.slot()), 0);
}

TEST(Device, Thumbnails) {
    Mock mock;
    Phone phone(mock.get());
    // Both outputs start with values that are never valid results, so the checks below prove that
    // the call wrote them. A folder has no thumbnail, and that is reported as success with null
    // and 0 rather than as an error.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(0x1);
    size_t len = 99;
    Text err;
    ASSERT_EQ(qx_device_thumbnail(phone.get(), INTERNAL, "/DCIM", &bytes, &len, err.slot()), 0) << err.str();
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(len, 0u);

    ASSERT_EQ(
        qx_device_thumbnail(phone.get(), INTERNAL, "/DCIM/Camera/PXL_20231114_221320123.jpg", &bytes, &len, err.slot()),
        0)
        << err.str();
    ASSERT_NE(bytes, nullptr);
    ASSERT_GE(len, 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8) << "a JPEG";
    // The bytes belong to the caller, who gives them back together with the length the call
    // reported.
    qx_bytes_free(bytes, len);

    // The length is cleared because it still holds the one from the call above. Here both the
    // bytes and the error slot are null, and the call has to cope with either.
    len = 0;
    EXPECT_EQ(
        qx_device_thumbnail(phone.get(), INTERNAL, "/DCIM/Camera/PXL_20231114_221320123.jpg", nullptr, &len, nullptr),
        0);
    EXPECT_GT(len, 0u) << "the length is told even when the bytes are not wanted";
}

TEST(Device, EventsOnAddRemoveLockAndUnlock) {
    Mock mock(R"({"sd_card":true})");
    Phone phone(mock.get());
    Collector events;
    uint64_t id = 0;
    Text err;
    ASSERT_EQ(qx_device_subscribe(phone.get(), &Collector::callback, &events, &id, err.slot()), 0) << err.str();
    EXPECT_GE(id, 1u);

    // Paths in the mock's commands have no leading slash, unlike those passed to the device
    // functions.
    mock.command(R"({"cmd":"add_file","path":"DCIM/Camera/new.jpg","size":10})");
    ASSERT_TRUE(events.wait_for(R"({"type":"object_added","handle":)"));
    Text out;
    ASSERT_EQ(qx_device_stat(phone.get(), INTERNAL, "/DCIM/Camera/new.jpg", out.slot(), err.slot()), 0)
        << "the listing cache was cleared";
    // A stat answer begins with `{"handle":`, which is 10 characters, so the digits run from index
    // 10 to the first comma. With the comma at index 12, for example, the handle has 12 - 10 = 2
    // digits.
    const std::string handle = out.str().substr(10, out.str().find(',') - 10);
    // The comma after the handle makes the match exact; without it, handle 12 would also match an
    // event for handle 123.
    EXPECT_EQ(events.texts()[0].rfind(R"({"type":"object_added","handle":)" + handle + ",", 0), 0u)
        << events.texts()[0];

    mock.command(R"({"cmd":"remove_file","path":"DCIM/Camera/new.jpg"})");
    ASSERT_TRUE(events.wait_for(R"({"type":"object_removed","handle":)" + handle + ","));

    // Locking makes both storages disappear and unlocking brings both back, one event for each
    // storage, while the subscription stays in place throughout.
    mock.command(R"({"cmd":"lock"})");
    ASSERT_TRUE(events.wait_for(R"({"type":"storage_removed","storage_id":65537})"));
    ASSERT_TRUE(events.wait_for(R"({"type":"storage_removed","storage_id":131073})"));
    mock.command(R"({"cmd":"unlock"})");
    ASSERT_TRUE(events.wait_for(R"({"type":"storage_added","storage_id":65537})"));
    ASSERT_TRUE(events.wait_for(R"({"type":"storage_added","storage_id":131073})"));

    qx_device_unsubscribe(phone.get(), id);
    // Neither an id that has already ended nor one that was never given out may cause trouble. The
    // function returns nothing, so getting past these calls is the whole check.
    qx_device_unsubscribe(phone.get(), id); // harmless
    qx_device_unsubscribe(phone.get(), 987654);
}

// The object an event names is read by its handle alone: with its path when
// its folder's listing is kept, and the kept listing agrees with it; once
// gone, it is not found.
TEST(Device, OneObjectByTheHandleOfItsEvent) {
    Mock mock;
    Phone phone(mock.get());
    Collector events;
    uint64_t id = 0;
    Text out, err;
    ASSERT_EQ(qx_device_subscribe(phone.get(), &Collector::callback, &events, &id, err.slot()), 0) << err.str();
    // Reading the folder first is what makes its listing kept; the steps below depend on that to
    // see the listing follow the added and removed file.
    ASSERT_EQ(qx_device_list(phone.get(), INTERNAL, "/DCIM/Camera", out.slot(), err.slot()), 0) << err.str();

    mock.command(R"({"cmd":"add_file","path":"DCIM/Camera/new.jpg","size":10})");
    const std::string added = R"({"type":"object_added","handle":)";
    ASSERT_TRUE(events.wait_for(added));
    const std::string event = events.texts()[0];
    // The number starts right after the prefix, and stoul stops at the first character that is not
    // a digit, so the rest of the event needs no trimming.
    const uint32_t handle = static_cast<uint32_t>(std::stoul(event.substr(added.size())));
    ASSERT_EQ(qx_device_object(phone.get(), handle, out.slot(), err.slot()), 0) << err.str();
    EXPECT_NE(out.str().find(R"("path":"/DCIM/Camera/new.jpg")"), std::string::npos) << out.str();
    ASSERT_EQ(qx_device_list(phone.get(), INTERNAL, "/DCIM/Camera", out.slot(), err.slot()), 0) << err.str();
    EXPECT_NE(out.str().find(R"("name":"new.jpg")"), std::string::npos) << "the kept listing took the change in";

    // An object in a folder whose listing is not kept comes without a path.
    events.clear();
    mock.command(R"({"cmd":"add_file","path":"Download/song.mp3","size":10})");
    ASSERT_TRUE(events.wait_for(added));
    // The collected events were cleared before the command, so the first text is the song's event
    // and not the picture's.
    const std::string second = events.texts()[0];
    const uint32_t song = static_cast<uint32_t>(std::stoul(second.substr(added.size())));
    ASSERT_EQ(qx_device_object(phone.get(), song, out.slot(), err.slot()), 0) << err.str();
    EXPECT_NE(out.str().find(R"("name":"song.mp3")"), std::string::npos) << out.str();
    // Its folder's path asked of the phone, though no listing of it is kept.
    EXPECT_NE(out.str().find(R"("path":"/Download/song.mp3")"), std::string::npos) << out.str();

    mock.command(R"({"cmd":"remove_file","path":"DCIM/Camera/new.jpg"})");
    ASSERT_TRUE(events.wait_for(R"({"type":"object_removed","handle":)" + std::to_string(handle) + ","));
    // After the removal the handle gives the same code 1 as a missing path, and the kept listing
    // below has to have lost the file as well.
    EXPECT_EQ(qx_device_object(phone.get(), handle, out.slot(), err.slot()), 1);
    ASSERT_EQ(qx_device_list(phone.get(), INTERNAL, "/DCIM/Camera", out.slot(), err.slot()), 0) << err.str();
    EXPECT_EQ(out.str().find(R"("name":"new.jpg")"), std::string::npos);
    // A null device is answered with -1, apart from the positive codes of the phone's own errors.
    EXPECT_EQ(qx_device_object(nullptr, handle, out.slot(), err.slot()), -1);
    qx_device_unsubscribe(phone.get(), id);
}

// Object events come resolved: an object added with where it stands and its
// entry (its path where its folder is kept), one removed with where the kept
// listing held it, and one the phone can't tell about unresolved.
TEST(Device, ObjectEventsComeResolved) {
    Mock mock;
    Phone phone(mock.get());
    Collector events;
    Text out, err;
    ASSERT_EQ(qx_device_subscribe(phone.get(), &Collector::callback, &events, nullptr, err.slot()), 0) << err.str();
    ASSERT_EQ(qx_device_stat(phone.get(), INTERNAL, "/DCIM/Camera", out.slot(), err.slot()), 0) << err.str();
    // The handles of the two folders are noted here so that the "parent" of the later events can
    // be checked against them.
    const auto camera = nlohmann::json::parse(out.str())["handle"].get<uint32_t>();
    ASSERT_EQ(qx_device_stat(phone.get(), INTERNAL, "/Download", out.slot(), err.slot()), 0) << err.str();
    const auto download = nlohmann::json::parse(out.str())["handle"].get<uint32_t>();
    // Only this folder is listed, so its listing is the kept one. The removal event further down
    // can name its parent and folder only because of this; /Download is left unlisted on purpose
    // for the contrast.
    ASSERT_EQ(qx_device_list(phone.get(), INTERNAL, "/DCIM/Camera", out.slot(), err.slot()), 0) << err.str();
    // Takes one event and clears the collector, so each command's event has to be consumed before
    // the next command is sent. If nothing arrives the text falls back to "{}", which still
    // parses, and the test goes on to fail in its checks instead of throwing.
    const auto next_event = [&](const std::string& type) {
        EXPECT_TRUE(events.wait_for(R"({"type":")" + type + "\""));
        const std::string text = events.texts().empty() ? "{}" : events.texts()[0];
        events.clear();
        // The ordered variant keeps the keys in the order of the text. The plain json type sorts
        // them by name, which would make the checks on key order meaningless.
        return std::make_pair(text, nlohmann::ordered_json::parse(text));
    };
    const auto keys = [](const nlohmann::ordered_json& j) {
        std::vector<std::string> out;
        for (const auto& [key, value] : j.items()) out.push_back(key);
        return out;
    };

    mock.command(R"({"cmd":"add_file","path":"DCIM/Camera/new.jpg","size":10})");
    const auto [added_text, added] = next_event("object_added");
    EXPECT_EQ(keys(added), (std::vector<std::string>{"type", "handle", "storage_id", "parent", "folder", "entry"}))
        << added_text;
    const uint32_t handle = added.value("handle", 0u);
    EXPECT_EQ(added.value("storage_id", 0u), INTERNAL);
    EXPECT_EQ(added.value("parent", 0u), camera);
    EXPECT_EQ(added.value("folder", ""), "/DCIM/Camera");
    // This has to stop the test when it fails: the lines below index a const object, and doing
    // that with a missing key is undefined.
    ASSERT_TRUE(added.contains("entry"));
    EXPECT_EQ(added["entry"].value("handle", 0u), handle);
    EXPECT_EQ(added["entry"].value("name", ""), "new.jpg");
    EXPECT_EQ(added["entry"].value("path", ""), "/DCIM/Camera/new.jpg");
    EXPECT_EQ(added["entry"].value("size", 0u), 10u);
    ASSERT_EQ(qx_device_object(phone.get(), handle, out.slot(), err.slot()), 0) << err.str();
    // Both sides are parsed in order and dumped again, so the key order is compared along with the
    // values.
    EXPECT_EQ(added["entry"].dump(), nlohmann::ordered_json::parse(out.str()).dump())
        << "the entry as the phone's object reads it";

    mock.command(R"({"cmd":"add_file","path":"Download/song.mp3","size":10})");
    const auto [song_text, song] = next_event("object_added");
    EXPECT_EQ(keys(song), (std::vector<std::string>{"type", "handle", "storage_id", "parent", "folder", "entry"}))
        << song_text;
    EXPECT_EQ(song.value("parent", 0u), download);
    EXPECT_EQ(song["entry"].value("path", "?"), "/Download/song.mp3") << "its folder's path asked of the phone";

    mock.command(R"({"cmd":"remove_file","path":"DCIM/Camera/new.jpg"})");
    const auto [removed_text, removed] = next_event("object_removed");
    // The object is gone, so there is no entry to send; the parent and folder come from the
    // listing read at the start of the test.
    EXPECT_EQ(removed_text, R"({"type":"object_removed","handle":)" + std::to_string(handle) +
                                R"(,"storage_id":65537,"parent":)" + std::to_string(camera) +
                                R"(,"folder":"/DCIM/Camera"})");

    mock.command(R"({"cmd":"unreadable_objects"})");
    mock.command(R"({"cmd":"add_file","path":"DCIM/Camera/later.jpg","size":10})");
    const auto [later_text, later] = next_event("object_added");
    // With the object unreadable, the event shrinks to its type, its handle and the unresolved
    // mark. The expected text takes the handle from the event itself, since nothing else knows it
    // yet.
    EXPECT_EQ(later_text, R"({"type":"object_added","handle":)" + std::to_string(later.value("handle", 0u)) +
                              R"(,"unresolved":true})");
    // Objects have to be readable again before the folder is listed. The unresolved event must not
    // leave the old kept listing in use, or the new file would be missing from it.
    mock.command(R"({"cmd":"readable_objects"})");
    ASSERT_EQ(qx_device_list(phone.get(), INTERNAL, "/DCIM/Camera", out.slot(), err.slot()), 0) << err.str();
    EXPECT_NE(out.str().find(R"("name":"later.jpg")"), std::string::npos) << "its folder is read again";
}

TEST(Device, ClosedHandleStillAnswers) {
    Mock mock;
    Phone phone(mock.get());
    Collector events;
    ASSERT_EQ(qx_device_subscribe(phone.get(), &Collector::callback, &events, nullptr, nullptr), 0);
    qx_device_close(phone.get());
    // Closing twice is allowed, and closing does not free the handle: the calls below still use it
    // and get proper answers.
    qx_device_close(phone.get());
    Text out, err;
    EXPECT_EQ(qx_device_list(phone.get(), INTERNAL, "/", out.slot(), err.slot()), 5);
    EXPECT_EQ(err.str(), R"({"code":5,"kind":"disconnected","message":"The phone was disconnected"})");
    // Information about the phone is still answered after closing, while anything that has to read
    // its files fails with code 5.
    EXPECT_EQ(qx_device_info(phone.get(), out.slot(), err.slot()), 0);
    EXPECT_EQ(events.count("disconnected"), 0u) << "closing is not a disconnection";
}

TEST(Device, UnpluggedPhoneReportsDisconnectedOnce) {
    Mock mock;
    Phone phone(mock.get());
    Collector events;
    ASSERT_EQ(qx_device_subscribe(phone.get(), &Collector::callback, &events, nullptr, nullptr), 0);
    mock.command(R"({"cmd":"unplug"})");
    ASSERT_TRUE(events.wait_for(R"({"type":"disconnected"})"));
    Text out, err;
    // The list call comes after the event was seen, so the count below also shows that running
    // into the dead connection does not report it a second time.
    EXPECT_EQ(qx_device_list(phone.get(), INTERNAL, "/", out.slot(), err.slot()), 5);
    EXPECT_EQ(events.count("disconnected"), 1u);
}

// A callback may free the very handle it was registered on, from the phone's
// event thread, even when that handle is the phone's last holder: the phone
// then ends on its own event thread, which must not wait for itself.
TEST(Device, CallbackFreesItsOwnHandle) {
    // What the test and the callback share. The mutex guards freed; handle is set before the
    // subscription starts, so the callback never sees it null.
    struct Ctx {
        std::mutex mutex;
        std::condition_variable cv;
        QXDevice* handle = nullptr;
        bool freed = false;
    };
    // The lambda captures nothing, which is what lets it convert to a plain function pointer; its
    // state comes in through the context argument.
    auto on_event = [](void* context, const char*) {
        auto* ctx = static_cast<Ctx*>(context);
        std::lock_guard lock(ctx->mutex);
        // One command can bring more than one event, and the handle must be freed only once.
        if (ctx->freed) return;
        // If freeing waited for the event thread, which is the thread running this code, it would
        // never return, freed would stay false and the test would time out.
        qx_device_free(ctx->handle);
        ctx->freed = true;
        // Notified with the mutex still held: the waiting test can't see freed, return and destroy
        // the context while the condition variable is still being used.
        ctx->cv.notify_all();
    };
    // One command sends an event while the phone is still connected, the other sends one because
    // the connection ended, so the handle is freed in both situations.
    for (const char* command : {R"({"cmd":"lock"})", R"({"cmd":"unplug"})"}) {
        Mock mock;
        Ctx ctx;
        Phone phone(mock.get());
        // Ownership passes from the wrapper to the callback; otherwise the wrapper's destructor
        // would free the handle again.
        ctx.handle = phone.release();
        ASSERT_EQ(qx_device_subscribe(ctx.handle, on_event, &ctx, nullptr, nullptr), 0);
        mock.command(command);
        std::unique_lock lock(ctx.mutex);
        // The event may have arrived before the test began to wait. The predicate is checked
        // first, so an early notification is not lost.
        EXPECT_TRUE(ctx.cv.wait_for(lock, std::chrono::seconds(20), [&] { return ctx.freed; })) << command;
    }
}

} // namespace

namespace {

using qxtest::Mock;
using qxtest::Phone;
using qxtest::Text;

// Counts the objects in an answer at whatever depth they stand, relying on each one having the key
// "handle" once.
size_t handles_in(const std::string& json) {
    size_t n = 0;
    for (size_t at = json.find("\"handle\""); at != std::string::npos; at = json.find("\"handle\"", at + 1)) ++n;
    return n;
}

TEST(Device, WalkSearchAndCount) {
    // The extra picture on the card shares both the folder name and the name prefix with those in
    // internal storage, so the counts below show which storages a call looked at.
    Mock mock(R"({"sd_card":true,"files":[{"path":"DCIM/PXL_sd.jpg","size":5,"storage":"sd"}]})");
    Phone phone(mock.get());
    QXDevice* d = phone.get();
    Text out, err;

    // The walk goes into subfolders but leaves out the starting folder itself, and it stays in the
    // given storage: one folder and three files make 4, without the picture on the card.
    ASSERT_EQ(qx_device_walk(d, 0x00010001, "/DCIM", out.slot(), err.slot()), 0) << err.str();
    EXPECT_EQ(handles_in(out.str()), 4u) << out.str(); // Camera and its three files
    EXPECT_NE(out.str().find(R"("path":"/DCIM/Camera/PXL_20231115_090000001.mp4")"), std::string::npos);

    struct Search {
        uint32_t storage, limit;
        size_t found;
    };
    // Storage 0 searches all of them: three pictures and videos inside plus one on the card make
    // 4. A limit of 0 is served as 1, as it is for pages. The lower-case search text finds names
    // that start with PXL, so case is ignored.
    const Search searches[] = {{0, 100, 4}, {0x00010001, 100, 3}, {0x00020001, 100, 1}, {0, 0, 1}, {0, 2, 2}};
    for (const auto& s : searches) {
        ASSERT_EQ(qx_device_search(d, s.storage, "pxl", s.limit, out.slot(), err.slot()), 0) << err.str();
        EXPECT_EQ(handles_in(out.str()), s.found) << s.storage << " limit " << s.limit << ": " << out.str();
    }

    uint32_t count = 0;
    ASSERT_EQ(qx_device_count_items(d, 0x00010001, "/DCIM/Camera", &count, err.slot()), 0) << err.str();
    EXPECT_EQ(count, 3u);
    // Counting the items of a file is an error with code 14, and the 77 shows that a failed call
    // leaves the caller's number untouched.
    count = 77;
    EXPECT_EQ(qx_device_count_items(d, 0x00010001, "/DCIM/Camera/PXL_20231114_221320123.jpg", &count, err.slot()), 14);
    EXPECT_EQ(count, 77u);
    // The count may be left out, and the call still succeeds.
    EXPECT_EQ(qx_device_count_items(d, 0x00010001, "/DCIM", nullptr, err.slot()), 0);
}

TEST(Device, MediaFacts) {
    Mock mock(R"({"files":[{"path":"Movies/clip.mp4","size":100,"duration_ms":61000,"taken":1690000000}]})");
    Phone phone(mock.get());
    Text out, err;
    ASSERT_EQ(qx_device_media_info(phone.get(), 0x00010001, "/Movies/clip.mp4", out.slot(), err.slot()), 0)
        << err.str();
    // Only the key is checked here, because the form in which the date is given is not pinned by
    // the test.
    EXPECT_EQ(out.str().rfind(R"({"taken":)", 0), 0u) << out.str();
    // The size of the picture is unknown and comes as null rather than 0 or a missing key, while
    // the duration is the one given to the mock. The closing brace in the pattern makes it the
    // last field.
    EXPECT_NE(out.str().find(R"("width":null,"height":null,"duration_ms":61000})"), std::string::npos) << out.str();
    EXPECT_EQ(qx_device_media_info(phone.get(), 0x00010001, "/Movies/none.mp4", out.slot(), err.slot()), 1);
}

} // namespace
