#include <gtest/gtest.h>

#include "manager/summary.hpp"

namespace qx::manager {
namespace {

DeviceSummary phone(std::string id, DeviceState state = DeviceState::Available) {
    DeviceSummary s;
    s.id = std::move(id);
    s.vendor_id = 0x18D1;
    s.product_id = 0x4EE1;
    s.manufacturer = "Google";
    s.model = "Pixel 8";
    s.serial = "ABC123";
    s.mode = "mtp";
    s.state = state;
    return s;
}

TEST(ManagerSummaryJson, WritesEveryKeyInOrder) {
    struct Case {
        const char* name;
        DeviceSummary summary;
        const char* json;
    };
    DeviceSummary charging;
    charging.id = "usb-00100000-04e8-6860";
    charging.vendor_id = 0x04E8;
    charging.product_id = 0x6860;
    charging.manufacturer = "Samsung";
    charging.state = DeviceState::ChargingOnly;
    charging.message = CHARGING_ONLY_TEXT;
    charging.usb_debugging = true;

    DeviceSummary busy = phone("usb-1");
    busy.state = DeviceState::Busy;
    busy.message = "held";
    busy.owner = error::Owner{4242, "gphoto2", "gPhoto", "Quit gPhoto.", std::nullopt, {"Shotwell", "Darktable"}};

    DeviceSummary busy_unknown = phone("usb-2");
    busy_unknown.state = DeviceState::Busy;
    busy_unknown.serial.reset();
    busy_unknown.owner = error::Owner{std::nullopt, "x", "X", "Quit X.", "kill x", {}};

    const Case cases[] = {
        {"available", phone("usb-0"),
         R"({"id":"usb-0","vendor_id":6353,"product_id":20193,"manufacturer":"Google","model":"Pixel 8",)"
         R"("serial":"ABC123","mode":"mtp","state":"available","message":"","owner":null,"usb_debugging":false})"},
        {"charging only", charging,
         R"({"id":"usb-00100000-04e8-6860","vendor_id":1256,"product_id":26720,"manufacturer":"Samsung",)"
         R"("model":null,"serial":null,"mode":null,"state":"charging_only","message":"The phone is only charging. )"
         R"(On the phone, tap the USB notification and choose File transfer.","owner":null,"usb_debugging":true})"},
        {"busy", busy,
         R"({"id":"usb-1","vendor_id":6353,"product_id":20193,"manufacturer":"Google","model":"Pixel 8",)"
         R"("serial":"ABC123","mode":"mtp","state":"busy","message":"held","owner":{"pid":4242,"process":"gphoto2",)"
         R"("display_name":"gPhoto","fix":"Quit gPhoto.","command":null,"apps":["Shotwell","Darktable"]},)"
         R"("usb_debugging":false})"},
        {"busy, owner without pid or apps", busy_unknown,
         R"({"id":"usb-2","vendor_id":6353,"product_id":20193,"manufacturer":"Google","model":"Pixel 8",)"
         R"("serial":null,"mode":"mtp","state":"busy","message":"","owner":{"pid":null,"process":"x",)"
         R"("display_name":"X","fix":"Quit X.","command":"kill x"},"usb_debugging":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(c.summary).dump(), c.json) << c.name;
}

TEST(ManagerSummaryJson, StateWords) {
    EXPECT_STREQ(state_word(DeviceState::Available), "available");
    EXPECT_STREQ(state_word(DeviceState::Open), "open");
    EXPECT_STREQ(state_word(DeviceState::Locked), "locked");
    EXPECT_STREQ(state_word(DeviceState::Busy), "busy");
    EXPECT_STREQ(state_word(DeviceState::ChargingOnly), "charging_only");
}

TEST(ManagerDiff, ReportsAddedChangedThenRemoved) {
    auto a = phone("a"), b = phone("b"), c = phone("c"), d = phone("d");
    auto b2 = b;
    b2.state = DeviceState::Open;
    auto c2 = c;
    c2.owner = error::Owner{1, "p", "P", "f", std::nullopt, {}};

    // previous: a b c d; next: c2 e b2 a   (d removed, e added)
    auto e = phone("e");
    auto events = diff({a, b, c, d}, {c2, e, b2, a});
    std::vector<ManagerEvent> want{Changed{c2}, Added{e}, Changed{b2}, Removed{"d"}};
    EXPECT_EQ(events, want);
}

TEST(ManagerDiff, NothingChangedGivesNoEvent) {
    EXPECT_TRUE(diff({phone("a"), phone("b")}, {phone("a"), phone("b")}).empty());
    EXPECT_TRUE(diff({}, {}).empty());
}

TEST(ManagerDiff, EmptyScanRemovesInOldOrder) {
    auto events = diff({phone("b"), phone("a")}, {});
    std::vector<ManagerEvent> want{Removed{"b"}, Removed{"a"}};
    EXPECT_EQ(events, want);
}

TEST(ManagerDiff, AnOwnerChangeIsAChange) {
    auto before = phone("a");
    before.state = DeviceState::Busy;
    before.owner = error::Owner{1, "p", "P", "f", std::nullopt, {}};
    auto after = before;
    after.owner->apps = {"Photos"};
    auto events = diff({before}, {after});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ManagerEvent(Changed{after}));
}

}  // namespace
}  // namespace qx::manager
