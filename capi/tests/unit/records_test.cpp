#include <gtest/gtest.h>

#include "records.hpp"

namespace qx::capi {
namespace {

TEST(CapiRecords, DeviceEvents) {
    struct Case {
        device::DeviceEvent event;
        const char* json;
    };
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

TEST(CapiRecords, ManagerEvents) {
    manager::DeviceSummary s;
    s.id = "mock-1";
    s.vendor_id = 1;
    s.product_id = 2;
    s.mode = "mtp";
    const std::string device =
        R"({"id":"mock-1","vendor_id":1,"product_id":2,"manufacturer":null,"model":null,"serial":null,)"
        R"("mode":"mtp","state":"available","message":"","owner":null,"usb_debugging":false})";
    EXPECT_EQ(manager_event_json(manager::Added{s}).dump(), R"({"type":"added","device":)" + device + "}");
    EXPECT_EQ(manager_event_json(manager::Changed{s}).dump(), R"({"type":"changed","device":)" + device + "}");
    EXPECT_EQ(manager_event_json(manager::Removed{"mock-1"}).dump(), R"({"type":"removed","id":"mock-1"})");
}

TEST(CapiRecords, PageCountsAllChildren) {
    explore::ListPage page;
    page.total = 12;
    EXPECT_EQ(page_json(page).dump(), R"({"entries":[],"total":12})");
}

}  // namespace
}  // namespace qx::capi
