/*
 * Pins the exact JSON text that the record functions produce for device and manager events,
 * listing pages, device details, storages and media facts. Each test fills plain structs, converts
 * them and compares mostly whole strings, so a renamed key, a changed key order or a different
 * number format fails. The cases also fix how a missing value appears: resolved events leave the
 * key out, while manager, details, storage and media records write null.
 */
#include <gtest/gtest.h>

#include "records.hpp"
#include "json/writer.hpp"

namespace qx::capi {
namespace {

TEST(CapiRecords, DeviceEvents) {
    struct Case {
        device::DeviceEvent event;
        const char* json;
    };
    // Ids and codes are written in decimal: 0x10001 becomes 65537 and 0xC802 becomes 51202. The
    // parameter 4294967295 is the largest 32-bit unsigned value and would come out as -1 if it
    // passed through a signed 32-bit type.
    const Case cases[] = {
        {device::ObjectAdded{7}, R"({"type":"object_added","handle":7})"},
        {device::ObjectRemoved{8}, R"({"type":"object_removed","handle":8})"},
        {device::ObjectChanged{9}, R"({"type":"object_changed","handle":9})"},
        {device::StorageAdded{0x10001}, R"({"type":"storage_added","storage_id":65537})"},
        {device::StorageRemoved{0x20001}, R"({"type":"storage_removed","storage_id":131073})"},
        {device::StorageChanged{1}, R"({"type":"storage_changed","storage_id":1})"},
        {device::DeviceChanged{}, R"({"type":"device_changed"})"},
        {device::Disconnected{}, R"({"type":"disconnected"})"},
        {device::Other{0xC802, {}}, R"({"type":"other","code":51202,"params":[]})"},
        {device::Other{0xC802, {1, 4294967295u}}, R"({"type":"other","code":51202,"params":[1,4294967295]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(device_event_json(c.event).dump(), c.json);
}

TEST(CapiRecords, ResolvedDeviceEvents) {
    device::Entry entry;
    entry.handle = 7;
    entry.storage_id = 0x10001;
    entry.parent = 3;
    entry.name = "a.jpg";
    entry.path = "/DCIM/a.jpg";
    entry.size = 5;
    entry.kind = "image";
    // The entry's text comes from device::to_json itself, so these cases fix only where the entry
    // is nested and stay valid when its own fields change.
    const std::string entry_json = device::to_json(entry).dump();
    const device::ObjectPlace dcim{0x10001, 3, "/DCIM"};
    struct Case {
        device::ResolvedEvent told;
        std::string json;
    };
    // Without a place, storage_id, parent and folder all disappear; a place without a path loses
    // only folder. The final flag adds "unresolved":true when set and writes nothing when false.
    const Case cases[] = {
        {{device::ObjectAdded{7}, dcim, entry, false},
         R"({"type":"object_added","handle":7,"storage_id":65537,"parent":3,"folder":"/DCIM","entry":)" + entry_json +
             "}"},
        {{device::ObjectChanged{7}, device::ObjectPlace{0x10001, 3, std::nullopt}, entry, false},
         R"({"type":"object_changed","handle":7,"storage_id":65537,"parent":3,"entry":)" + entry_json + "}"},
        {{device::ObjectRemoved{7}, dcim, std::nullopt, false},
         R"({"type":"object_removed","handle":7,"storage_id":65537,"parent":3,"folder":"/DCIM"})"},
        {{device::ObjectRemoved{7}, std::nullopt, std::nullopt, false}, R"({"type":"object_removed","handle":7})"},
        {{device::ObjectAdded{7}, std::nullopt, std::nullopt, true},
         R"({"type":"object_added","handle":7,"unresolved":true})"},
        {{device::StorageRemoved{0x10001}, std::nullopt, std::nullopt, false},
         R"({"type":"storage_removed","storage_id":65537})"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved_event_json(c.told).dump(), c.json);
}

TEST(CapiRecords, ManagerEvents) {
    manager::DeviceSummary s;
    s.id = "mock-1";
    s.vendor_id = 1;
    s.product_id = 2;
    s.mode = "mtp";
    // The fields left unset above appear as null or as their defaults, such as "available" for the
    // state. Added and Changed carry this whole object, Removed just the id.
    const std::string device =
        R"({"id":"mock-1","vendor_id":1,"product_id":2,"manufacturer":null,"model":null,"serial":null,)"
        R"("mode":"mtp","state":"available","message":"","owner":null,"usb_debugging":false})";
    EXPECT_EQ(manager_event_json(manager::Added{s}).dump(), R"({"type":"added","device":)" + device + "}");
    EXPECT_EQ(manager_event_json(manager::Changed{s}).dump(), R"({"type":"changed","device":)" + device + "}");
    EXPECT_EQ(manager_event_json(manager::Removed{"mock-1"}).dump(), R"({"type":"removed","id":"mock-1"})");
}

TEST(CapiRecords, PageCountsAllChildren) {
    device::ListPage page;
    // The total is independent of the entries held: 12 is reported although this page is empty.
    page.total = 12;
    EXPECT_EQ(page_json(page).dump(), R"({"entries":[],"total":12})");
    EXPECT_EQ(page_text(page), R"({"entries":[],"total":12})");
    page.entries = {device::root_entry(1), device::root_entry(2)};
    // A lone 0xFF byte is not valid UTF-8, so this name makes both writers deal with text that
    // JSON cannot carry as it stands.
    page.entries[1].name = "\xff";
    // Five billion exceeds the 32-bit maximum of 4294967295, so a narrowed total would show.
    page.total = 5000000000ull;
    // page_text has to match the text of page_json byte for byte; a change to how either one
    // writes a page must be made in both.
    EXPECT_EQ(page_text(page), json::dump(page_json(page)));
}

} // namespace
} // namespace qx::capi

namespace qx::capi {
namespace {

TEST(CapiRecords, DeviceDetailsInOrder) {
    device::DeviceDetails d;
    d.id = "mock-1";
    d.manufacturer = "Google";
    d.model = "Pixel";
    // An empty serial stays "" in the output, unlike the unset friendly_name, which becomes null.
    d.serial = "";
    d.version = "14";
    d.mode = "mtp";
    // Only two flags are set, so a capability written under the wrong key shows up here; the
    // all-true case below cannot reveal a swap.
    d.capabilities.rename = true;
    d.capabilities.thumbnails = true;
    EXPECT_EQ(details_json(d).dump(),
              R"({"id":"mock-1","manufacturer":"Google","model":"Pixel","serial":"","version":"14",)"
              R"("friendly_name":null,"battery":null,"mode":"mtp","vendor_id":null,"product_id":null,)"
              R"("capabilities":{"partial_download":false,"large_partial_download":false,"property_lists":false,)"
              R"("rename":true,"move_objects":false,"copy_objects":false,"thumbnails":true,"battery":false}})");

    d.friendly_name = "Kim's phone";
    d.battery = 76;
    d.vendor_id = 0x18D1;
    d.product_id = 0x4EE1;
    d.capabilities = {true, true, true, true, true, true, true, true};
    EXPECT_EQ(details_json(d).dump(),
              R"({"id":"mock-1","manufacturer":"Google","model":"Pixel","serial":"","version":"14",)"
              R"("friendly_name":"Kim's phone","battery":76,"mode":"mtp","vendor_id":6353,"product_id":20193,)"
              R"("capabilities":{"partial_download":true,"large_partial_download":true,"property_lists":true,)"
              R"("rename":true,"move_objects":true,"copy_objects":true,"thumbnails":true,"battery":true}})");

    // product_id still holds 0x4EE1 at this point, yet null is expected for it too: a product id
    // is not written without its vendor id.
    d.vendor_id.reset(); // no USB identity: both ids are null
    EXPECT_NE(details_json(d).dump().find(R"("vendor_id":null,"product_id":null)"), std::string::npos);
}

TEST(CapiRecords, StoragesInOrder) {
    // The trailing {} leaves the maximum file size unset, which is written as null. The capacity
    // of 128000000000 needs more than 32 bits.
    device::Storage internal{0x10001, "Internal shared storage", "", 128000000000, 1000, false, false, 2, {}};
    device::Storage sd{0x20001, "SD card", "SD", 64000000000, 5, true, true, 2, 4294967295u};
    // No storages gives an empty array, not null.
    EXPECT_EQ(storages_json({}).dump(), "[]");
    EXPECT_EQ(storages_json({internal, sd}).dump(),
              R"([{"id":65537,"description":"Internal shared storage","volume_label":"","capacity":128000000000,)"
              R"("free":1000,"read_only":false,"removable":false,"filesystem_type":2,"max_file_size":null},)"
              R"({"id":131073,"description":"SD card","volume_label":"SD","capacity":64000000000,"free":5,)"
              R"("read_only":true,"removable":true,"filesystem_type":2,"max_file_size":4294967295}])");
}

} // namespace
} // namespace qx::capi

namespace qx::capi {
namespace {

TEST(CapiRecords, MediaFacts) {
    EXPECT_EQ(media_json({}).dump(),
              R"({"taken":null,"taken_source":null,"width":null,"height":null,"duration_ms":null})");
    EXPECT_EQ(media_json({1700000000, "exif", 4032, 3024, std::nullopt}).dump(),
              R"({"taken":1700000000,"taken_source":"exif","width":4032,"height":3024,"duration_ms":null})");
    // A negative time keeps its sign, and a duration can appear while width and height are null.
    EXPECT_EQ(media_json({-5, "created", std::nullopt, std::nullopt, 61000}).dump(),
              R"({"taken":-5,"taken_source":"created","width":null,"height":null,"duration_ms":61000})");
}

} // namespace
} // namespace qx::capi
