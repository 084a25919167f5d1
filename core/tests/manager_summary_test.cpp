/*
 * Checks the functions that turn scan results into the device list and its events, with plain
 * values and no backend or threads. summarize() makes one summary from a USB candidate and, for an
 * opened phone, the facts read from it. diff() compares two lists of summaries and gives the
 * events between them, to_json() writes a summary out, and wants_polling() decides from a list
 * whether timed rescans are needed. The tests share no state; two small helpers build a filled-in
 * summary and a filled-in candidate, and each test alters its own copy.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "manager/summary.hpp"
#include "usb/classify.hpp"
#include "usb/owners.hpp"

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

// Compares whole strings, so key order counts as well as values. A plain nlohmann::json object
// sorts its keys by name and could not give this order.
TEST(ManagerSummaryJson, WritesEveryKeyInOrder) {
    struct Case {
        const char* name;
        DeviceSummary summary;
        const char* json;
    };
    // Model, serial and mode are left unset here and must be written as null, not dropped. The ids
    // come out as decimal numbers: 0x04E8 becomes 1256 and 0x6860 becomes 26720.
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
    // The optional parts of an owner are not treated alike: a missing pid is written as null, but
    // an empty app list leaves the "apps" key out altogether. In the busy case above, the missing
    // command is null too.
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
    // c differs from its earlier self only in its owner and b only in its state; either alone has
    // to count as a change.
    c2.owner = error::Owner{1, "p", "P", "f", std::nullopt, {}};

    // previous: a b c d; next: c2 e b2 a   (d removed, e added)
    auto e = phone("e");
    auto events = diff({a, b, c, d}, {c2, e, b2, a});
    // Additions and changes are mixed in the order of the new list, and removals follow at the
    // end. a is the same in both lists, so it gives no event although its position moved.
    std::vector<ManagerEvent> want{Changed{c2}, Added{e}, Changed{b2}, Removed{"d"}};
    EXPECT_EQ(events, want);
}

TEST(ManagerDiff, NothingChangedGivesNoEvent) {
    EXPECT_TRUE(diff({phone("a"), phone("b")}, {phone("a"), phone("b")}).empty());
    EXPECT_TRUE(diff({}, {}).empty());
}

// With nothing left, the removals keep the order of the old list, b before a, and are not sorted
// by id.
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
    // The state and the rest of the owner stay equal, so only a comparison that reaches into the
    // app list can notice this.
    after.owner->apps = {"Photos"};
    auto events = diff({before}, {after});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ManagerEvent(Changed{after}));
}

} // namespace
} // namespace qx::manager

namespace qx::manager {
namespace {

backend::Candidate candidate(backend::Mode mode) {
    backend::Candidate c;
    c.id = "usb-00000001-18d1-4ee1";
    c.manufacturer = "USB maker";
    c.product = "USB product";
    c.serial = "S1";
    c.vendor_id = 0x18D1;
    c.product_id = 0x4EE1;
    c.mode = mode;
    return c;
}

// Facts from an opened phone outrank the USB mode and the owner: they make the state Open or
// Locked even for a charging-only candidate, and the owner is then dropped. Without facts,
// charging-only gives its own state, and otherwise an owner decides between Busy and Available.
TEST(ManagerSummarize, StateMessageModeAndOwnerByTheTable) {
    const error::Owner owner{7, "gvfsd-mtp", "Files", "Quit Files.", std::nullopt, {}};
    const OpenFacts open{false, "", ""};
    const OpenFacts locked{true, "", ""};
    const auto mtp = backend::Mode::mtp(0), ptp = backend::Mode::ptp(1);
    const auto charging = backend::Mode::charging_only(true);
    struct Case {
        const char* name;
        backend::Mode mode;
        // Null stands for a phone that is not open. The rows point at the two locals above, which
        // outlive the table.
        const OpenFacts* facts;
        bool owned;
        DeviceState state;
        std::string message;
        // The mode word follows the candidate's mode alone, whatever the state; charging-only has
        // none.
        std::optional<std::string_view> word;
        bool owner_kept;
    };
    const std::string busy = usb::owners::busy_error(owner).message();
    const Case cases[] = {
        {"charging", charging, nullptr, false, DeviceState::ChargingOnly, CHARGING_ONLY_TEXT, std::nullopt, false},
        {"charging open", charging, &open, false, DeviceState::Open, "", std::nullopt, false},
        {"charging locked", charging, &locked, false, DeviceState::Locked, LOCKED_TEXT, std::nullopt, false},
        {"mtp", mtp, nullptr, false, DeviceState::Available, "", "mtp", false},
        {"ptp", ptp, nullptr, false, DeviceState::Available, PHOTO_TRANSFER_TEXT, "ptp", false},
        {"mtp busy", mtp, nullptr, true, DeviceState::Busy, busy, "mtp", true},
        {"ptp busy", ptp, nullptr, true, DeviceState::Busy, busy, "ptp", true},
        {"mtp open, owner ignored", mtp, &open, true, DeviceState::Open, "", "mtp", false},
        {"ptp open", ptp, &open, false, DeviceState::Open, PHOTO_TRANSFER_TEXT, "ptp", false},
        {"mtp locked", mtp, &locked, true, DeviceState::Locked, LOCKED_TEXT, "mtp", false},
        {"ptp locked", ptp, &locked, false, DeviceState::Locked, LOCKED_TEXT, "ptp", false},
    };
    for (const auto& c : cases) {
        auto cand = candidate(c.mode);
        if (c.owned) cand.owner = owner;
        auto s = summarize(cand, c.facts);
        EXPECT_EQ(s.state, c.state) << c.name;
        EXPECT_EQ(s.message, c.message) << c.name;
        EXPECT_EQ(s.mode, c.word) << c.name;
        EXPECT_EQ(s.owner.has_value(), c.owner_kept) << c.name;
        // The charging mode in this table is the only one built with the debugging flag set, so
        // the flag is expected on exactly those rows.
        EXPECT_EQ(s.usb_debugging, c.mode.is_charging_only()) << c.name;
        EXPECT_EQ(s.id, cand.id);
        EXPECT_EQ(s.serial, cand.serial);
    }
}

TEST(ManagerSummarize, NamesPreferTheOpenPhoneThenTheCandidateThenTheVendorTable) {
    auto c = candidate(backend::Mode::mtp(0));
    const OpenFacts named{false, "Google", "Pixel 8"};
    const OpenFacts unnamed{false, "", ""};

    auto s = summarize(c, &named);
    EXPECT_EQ(s.manufacturer, "Google");
    EXPECT_EQ(s.model, "Pixel 8");

    // Empty strings from an open phone count as no name, so the candidate's USB names are used
    // instead of blanks.
    s = summarize(c, &unnamed);
    EXPECT_EQ(s.manufacturer, "USB maker");
    EXPECT_EQ(s.model, "USB product");

    // With the candidate's names gone too, the manufacturer comes from the vendor table by vendor
    // id. There is no such table for models, so the model stays unset.
    c.manufacturer.reset();
    c.product.reset();
    s = summarize(c, nullptr);
    EXPECT_EQ(s.manufacturer, usb::classify::vendor_name(0x18D1).value());
    EXPECT_EQ(s.model, std::nullopt);

    c.vendor_id = 0x0001; // no phone maker
    EXPECT_EQ(summarize(c, nullptr).manufacturer, std::nullopt);
}

TEST(ManagerSummarize, PollingOnlyForStatesThatChangeWithoutUsbEvents) {
    // Builds a list of one phone in the given state; no other field is filled in, so the answer
    // can depend only on the state.
    auto with = [](DeviceState state) {
        DeviceSummary s;
        s.state = state;
        return std::vector<DeviceSummary>{s};
    };
    EXPECT_FALSE(wants_polling({}));
    EXPECT_TRUE(wants_polling(with(DeviceState::Available)));
    EXPECT_TRUE(wants_polling(with(DeviceState::Busy)));
    EXPECT_TRUE(wants_polling(with(DeviceState::ChargingOnly)));
    EXPECT_FALSE(wants_polling(with(DeviceState::Open)));
    EXPECT_FALSE(wants_polling(with(DeviceState::Locked)));
    // One open phone and one busy phone: a single phone that can change without a USB event is
    // enough to keep polling for the whole list.
    auto mixed = with(DeviceState::Open);
    mixed.push_back(with(DeviceState::Busy)[0]);
    EXPECT_TRUE(wants_polling(mixed));
}

} // namespace
} // namespace qx::manager
