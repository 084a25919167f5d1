// Storages, locked phones, device details and the phone key.
#include <gtest/gtest.h>

#include "device_support_test.hpp"
#include "logging/logging.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"

using namespace qx;
using device::Device;
using mock::INTERNAL_STORAGE;
using mock::SD_CARD_STORAGE;
using qx::testing::Answer;
using qx::testing::Link;
using qx::testing::SentCommand;

namespace op = ptp::codes::op;

namespace {

// Builds the encoded answer to GET_STORAGE_INFO. The type, access and capacity are what the rules
// depend on; the other values are fixed so that tests can check that they arrive unchanged.
std::vector<uint8_t> storage_info(uint16_t type, uint16_t access, uint64_t capacity) {
    ptp::datasets::StorageInfo info;
    info.storage_type = type;
    info.filesystem_type = 2;
    info.access_capability = access;
    info.max_capacity = capacity;
    info.free_space = 5;
    info.description = "Card";
    info.volume_label = "VOL";
    return info.encode();
}

} // namespace

TEST(DeviceStorages, FromTheSimulatedPhone) {
    auto phone = mock::MockPhone::sample();
    // Storages must be added before the device is opened and asked. The last argument makes this
    // one removable.
    phone.add_storage(SD_CARD_STORAGE, "SD card", 32'000'000'000ULL, true);
    auto link = std::make_shared<Link>();
    Device d = qx::testing::open_mock(phone, link);
    auto storages = d.storages();
    ASSERT_TRUE(storages) << storages.error().message();
    ASSERT_EQ(storages->size(), 2u);
    const device::Storage& internal = (*storages)[0];
    EXPECT_EQ(internal.id, INTERNAL_STORAGE);
    EXPECT_EQ(internal.description, "Internal shared storage");
    // An absent label stays an empty string.
    EXPECT_EQ(internal.volume_label, "");
    EXPECT_EQ(internal.capacity, 128'000'000'000ULL);
    EXPECT_LT(internal.free, internal.capacity);
    EXPECT_FALSE(internal.read_only);
    EXPECT_FALSE(internal.removable);
    EXPECT_EQ(internal.filesystem_type, 3);
    EXPECT_EQ(internal.max_file_size, std::nullopt);
    const device::Storage& card = (*storages)[1];
    EXPECT_TRUE(card.removable);
    // A removable storage of 32 GB is taken to be FAT32, whose largest file is one byte short of 4
    // GiB. The internal storage above gets no limit, as it isn't removable.
    EXPECT_EQ(card.max_file_size, 4294967295ULL);
    // One request for the ids, then one for the details of each storage, in the order of the ids.
    // Opening has left nothing in the record.
    EXPECT_EQ(link->codes(), (std::vector<uint16_t>{op::GET_STORAGE_IDS, op::GET_STORAGE_INFO, op::GET_STORAGE_INFO}));
    EXPECT_FALSE(d.is_locked());
}

TEST(DeviceStorages, StorageRules) {
    struct Case {
        const char* label;
        std::vector<uint8_t> info;
        bool read_only;
        bool removable;
        std::optional<uint64_t> max_file_size;
    };
    // Types 2 and 4 are removable, type 3 is fixed. The file size limit applies to removable
    // storages up to and including 34'400'000'000 bytes; a single byte more lifts it. A capacity
    // of 0 tells nothing about the size, so it sets no limit either. Access 2 still allows
    // deletion, but counts as read-only because nothing can be written.
    const Case cases[] = {
        {"removable RAM of 32 GB", storage_info(4, 0, 32'000'000'000ULL), false, true, 4294967295ULL},
        {"removable ROM at the limit", storage_info(2, 0, 34'400'000'000ULL), false, true, 4294967295ULL},
        {"removable over the limit", storage_info(4, 0, 34'400'000'001ULL), false, true, std::nullopt},
        {"removable without capacity", storage_info(4, 0, 0), false, true, std::nullopt},
        {"fixed", storage_info(3, 0, 1000), false, false, std::nullopt},
        {"read-only with deletion", storage_info(3, 2, 1000), true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto phone = mock::MockPhone::sample();
        auto link = std::make_shared<Link>();
        Device d = qx::testing::open_mock(phone, link);
        // The ids still come from the simulated phone, which has one storage here; just its
        // details are replaced.
        link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == op::GET_STORAGE_INFO) return Answer{c.info, 0x2001, {}};
            return std::nullopt;
        };
        auto storages = d.storages();
        ASSERT_TRUE(storages);
        ASSERT_EQ(storages->size(), 1u);
        const device::Storage& s = (*storages)[0];
        EXPECT_EQ(s.read_only, c.read_only);
        EXPECT_EQ(s.removable, c.removable);
        EXPECT_EQ(s.max_file_size, c.max_file_size);
        EXPECT_EQ(s.description, "Card");
        EXPECT_EQ(s.volume_label, "VOL");
        EXPECT_EQ(s.free, 5u);
        EXPECT_EQ(s.filesystem_type, 2);
    }
}

TEST(DeviceStorages, UnusableStoragesAndTheLockedFlag) {
    struct Case {
        const char* label;
        // Sent to the device as the phone's list of storage ids.
        std::vector<uint32_t> ids;
        // Refusal code for a storage id, 0 to answer it.
        std::function<uint16_t(uint32_t)> refuse;
        size_t usable;                    // storages returned
        int error_code;                   // when none is usable
        std::optional<bool> locked_after; // none: the flag keeps its value
        // How many storages the device should ask about; an id it skips isn't counted.
        size_t info_requests;
    };
    // The stated return type makes this lambda fit the same function type as the ones in the
    // table.
    auto none = [](uint32_t) -> uint16_t { return 0; };
    // An id whose low half is 0, like 0x00020000, stands for a slot without a medium and is
    // skipped without a request. Refusals 0x2013, 0x200F and 0x2008 are quiet: if they leave
    // nothing usable, the phone is taken to be locked and the error is 3. Any other refusal, here
    // 0x2002, is a real fault: with nothing usable it becomes the error and the flag is left as it
    // was. One readable storage is enough for success and clears the flag in both situations.
    const Case cases[] = {
        {"a missing storage is skipped", {0x00010001, 0x00020000}, none, 1, 0, false, 1},
        {"no storage at all", {}, none, 0, 3, true, 0},
        {"refused unavailable beside a readable one",
         {0x00010001, 0x00020001},
         [](uint32_t id) -> uint16_t { return id == 0x00020001 ? 0x2013 : 0; },
         1,
         0,
         false,
         2},
        {"all refused quietly",
         {0x00010001, 0x00020001},
         [](uint32_t id) -> uint16_t { return id == 0x00010001 ? 0x200F : 0x2008; },
         0,
         3,
         true,
         2},
        {"a real fault and nothing usable",
         {0x00010001, 0x00020001},
         [](uint32_t id) -> uint16_t { return id == 0x00010001 ? 0x2013 : 0x2002; },
         0,
         9,
         std::nullopt,
         2},
        {"a real fault beside a usable storage",
         {0x00010001, 0x00020001},
         [](uint32_t id) -> uint16_t { return id == 0x00010001 ? 0x2002 : 0; },
         1,
         0,
         false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto phone = mock::MockPhone::sample();
        auto link = std::make_shared<Link>();
        Device d = qx::testing::open_mock(phone, link);
        // Starting from true makes a change visible: a flag that is false afterwards was cleared
        // by storages().
        d.shared()->locked.store(true); // a value the call may keep
        link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == op::GET_STORAGE_IDS) return Answer{qx::testing::handle_array(c.ids), 0x2001, {}};
            if (cmd.code == op::GET_STORAGE_INFO) {
                // A nonzero code becomes a response without a data phase, as a real refusal has
                // none.
                if (uint16_t code = c.refuse(cmd.params[0])) return Answer{{}, code, {}};
                return Answer{storage_info(3, 0, 1000), 0x2001, {}};
            }
            return std::nullopt;
        };
        std::vector<std::string> warnings;
        // The sink writes to a local vector by reference, so it may stay installed no longer than
        // that vector lives.
        logging::set_sink(logging::Sink{2, [&](logging::Level, std::string_view m) { warnings.emplace_back(m); }});
        auto storages = d.storages();
        // Removed straight after the call and ahead of the assertions, since a fatal one leaves
        // the function at once and would leave the sink pointing at a destroyed vector.
        logging::set_sink(std::nullopt);
        EXPECT_EQ(link->count(op::GET_STORAGE_INFO), c.info_requests);
        if (c.usable) {
            ASSERT_TRUE(storages) << storages.error().message();
            EXPECT_EQ(storages->size(), c.usable);
        } else {
            ASSERT_FALSE(storages);
            EXPECT_EQ(storages.error().code(), c.error_code);
        }
        // Where no value is expected, the flag must still be the true that was stored before the
        // call.
        EXPECT_EQ(d.is_locked(), c.locked_after.value_or(true));
        // Whatever was logged has to name the storage concerned. Ids are written with leading
        // zeros, so 0x00010001 starts with 000.
        for (const std::string& w : warnings) EXPECT_TRUE(w.starts_with("storage 000")) << w;
    }
}

TEST(DeviceStorages, LockedPhone) {
    auto phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    Device d = qx::testing::open_mock(phone, link);
    // Subscribes on construction, so it has to exist before the phone is locked, or the first
    // event could be missed.
    qx::testing::EventLog log(d);
    phone.set_locked(true);
    // The event arrives independently of this thread, so the test waits for it. The storage has to
    // be known as removed before the calls below are made.
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(log.events()[0], device::DeviceEvent(device::StorageRemoved{INTERNAL_STORAGE}));
    auto locked = d.storages();
    ASSERT_FALSE(locked);
    // A locked phone keeps its connection but offers no storage, and storages() turns that into
    // advice for the user. Listing a folder of the removed storage gives the plain message that it
    // isn't there.
    EXPECT_EQ(locked.error().message(), "Unlock the phone to see its files");
    EXPECT_TRUE(d.is_locked());
    auto listing = d.list(INTERNAL_STORAGE, "/DCIM");
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().message(), "The storage wasn't found");

    phone.set_locked(false);
    // The log counts from its creation, so this waits for one more event after the removal above.
    ASSERT_TRUE(log.wait_for(2));
    auto unlocked = d.storages();
    ASSERT_TRUE(unlocked);
    // Checked after storages(), because that call is what settles the flag.
    EXPECT_FALSE(d.is_locked());
    EXPECT_TRUE(d.list(INTERNAL_STORAGE, "/DCIM"));
}

TEST(DeviceStorages, DisconnectionEndsTheWholeCall) {
    auto phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    Device d = qx::testing::open_mock(phone, link);
    link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
        // The phone goes away once the ids are known and the first details are requested.
        // Returning no answer lets the command go on to the phone, where it meets the lost
        // connection.
        if (cmd.code == op::GET_STORAGE_INFO) phone.disconnect();
        return std::nullopt;
    };
    auto r = d.storages();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), 5);
    // A lost connection is not a refusal: the call must neither skip the storage nor take the
    // phone for a locked one.
    EXPECT_FALSE(d.is_locked());
    EXPECT_TRUE(d.is_gone());
}

TEST(DeviceDetails, FromTheDeviceInformation) {
    auto phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    backend::Candidate candidate;
    candidate.id = "mock-1";
    candidate.vendor_id = 0x18D1;
    candidate.product_id = 0x4EE1;
    // Differs from the serial in the device information on purpose, to show which of the two wins.
    candidate.serial = "USBSERIAL";
    Device d = qx::testing::open_mock(phone, link, candidate);
    const device::DeviceDetails details = d.details();
    EXPECT_EQ(details.id, "mock-1");
    EXPECT_EQ(details.manufacturer, "Google");
    EXPECT_EQ(details.model, "Pixel 7 (mock)");
    // The serial that the phone reports goes before the one from USB.
    EXPECT_EQ(details.serial, "MOCK0001");
    EXPECT_EQ(details.version, "14");
    EXPECT_EQ(details.friendly_name, "Pixel 7 (mock)");
    EXPECT_EQ(details.battery, 76);
    EXPECT_EQ(details.mode, "mtp");
    // The USB ids are taken from the candidate, as the device information doesn't contain them.
    EXPECT_EQ(details.vendor_id, 0x18D1);
    EXPECT_EQ(details.product_id, 0x4EE1);
    const device::Capabilities all{true, true, true, true, true, true, true, true};
    EXPECT_EQ(details.capabilities, all);
    // Just the friendly name and the battery level need a request, the name (0xD402) first. The
    // rest is known from opening.
    EXPECT_EQ(link->codes(), (std::vector<uint16_t>{op::GET_DEVICE_PROP_VALUE, op::GET_DEVICE_PROP_VALUE}));
    EXPECT_EQ(link->commands()[0].params, (std::vector<uint32_t>{0xD402}));
    EXPECT_EQ(d.key(), "Google|Pixel 7 (mock)|MOCK0001");
}

TEST(DeviceDetails, APlainPtpCameraWithoutExtras) {
    auto phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    link->edit_device_info = [](ptp::datasets::DeviceInfo& info) {
        // Without a vendor extension the device counts as plain PTP. The operations go as well,
        // since the capabilities follow from the list of operations and not from the mode.
        info.vendor_extension_id = 0;
        info.vendor_extension_desc = "";
        // Removes the object property operations from 0x9800 up, the 64-bit partial read 0x95C1
        // and the thumbnail request 0x100A. The 32-bit partial read remains, which is why
        // partial_download is still true below.
        std::erase_if(info.operations, [](uint16_t o) { return o >= 0x9800 || o == 0x95C1 || o == 0x100A; });
        // With no properties on offer, neither the name nor the battery level is asked for, and
        // details() sends nothing.
        info.device_properties = {};
        info.serial = "";
    };
    Device d = qx::testing::open_mock(phone, link);
    const device::DeviceDetails details = d.details();
    EXPECT_EQ(details.mode, "ptp");
    EXPECT_EQ(details.battery, std::nullopt);
    EXPECT_EQ(details.friendly_name, std::nullopt);
    EXPECT_EQ(details.vendor_id, std::nullopt);
    EXPECT_EQ(details.serial, "");
    EXPECT_TRUE(details.capabilities.partial_download);
    EXPECT_FALSE(details.capabilities.large_partial_download);
    EXPECT_FALSE(details.capabilities.property_lists);
    EXPECT_FALSE(details.capabilities.rename);
    EXPECT_FALSE(details.capabilities.thumbnails);
    EXPECT_FALSE(details.capabilities.battery);
    EXPECT_EQ(link->total(), 0u);
    // The key keeps its last separator when there is no serial from the phone and no candidate to
    // supply one.
    EXPECT_EQ(d.key(), "Google|Pixel 7 (mock)|");

    // A plain PTP phone lists folders without property lists.
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/DCIM/Camera"));
    EXPECT_EQ(link->count(op::GET_OBJECT_PROP_LIST), 0u);
}

TEST(DeviceDetails, KeyFallsBackToTheUsbSerial) {
    auto phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    link->edit_device_info = [](ptp::datasets::DeviceInfo& info) { info.serial = ""; };
    backend::Candidate candidate;
    // Used in the key because the phone's own serial is emptied above; compare the key with the
    // phone's serial in the first details test.
    candidate.serial = "R58N";
    Device d = qx::testing::open_mock(phone, link, candidate);
    EXPECT_EQ(d.key(), "Google|Pixel 7 (mock)|R58N");
}

TEST(DeviceDetails, UnreadableOptionalFactsAreAbsent) {
    auto phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    Device d = qx::testing::open_mock(phone, link);
    struct Case {
        const char* label;
        Answer answer;
        std::optional<uint8_t> battery;
    };
    // Both properties get the same bytes, read once as a string and once as a single number. The
    // byte 0 is a string without characters, so there is no name, but it is a valid level of 0.
    // The bytes 9, 65 announce nine characters and then end, so the name can't be read, while the
    // level is the first byte, 9.
    const Case cases[] = {
        {"refused", Answer{{}, 0x200A, {}}, std::nullopt},
        {"empty", Answer{std::vector<uint8_t>{}, 0x2001, {}}, std::nullopt},
        {"empty name", Answer{std::vector<uint8_t>{0}, 0x2001, {}}, 0},
        {"unreadable name", Answer{std::vector<uint8_t>{9, 65}, 0x2001, {}}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == op::GET_DEVICE_PROP_VALUE) return c.answer;
            return std::nullopt;
        };
        EXPECT_EQ(d.friendly_name(), std::nullopt);
        EXPECT_EQ(d.battery(), c.battery);
    }
    // The hook is removed so that the request goes to the phone and finds it disconnected. The
    // level is merely absent, but the loss must still be noticed by the device.
    link->answer = nullptr;
    phone.disconnect();
    EXPECT_EQ(d.battery(), std::nullopt);
    EXPECT_TRUE(d.is_gone());
}
