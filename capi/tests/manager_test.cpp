// The manager functions over the simulated phone: creation and fixtures, the
// device list, opening, watching and mock commands.
#include <string>
#include <vector>

#include "support.hpp"

namespace {

using qxtest::Collector;
using qxtest::message_of;
using qxtest::Mock;
using qxtest::Phone;
using qxtest::Text;

// These records are compared byte for byte, so the order of the members matters as much as their
// values. The raw strings need the j delimiter because "(mock)" is followed directly by a quote,
// which would end a plain raw string.
const std::string PHONE =
    R"j({"id":"mock-1","vendor_id":6353,"product_id":20193,"manufacturer":"Google","model":"Pixel 7 (mock)",)j"
    R"j("serial":"MOCK0001","mode":"mtp","state":"available","message":"","owner":null,"usb_debugging":false})j";
// Only the state differs from the record above: "open" in place of "available".
const std::string OPEN_PHONE =
    R"j({"id":"mock-1","vendor_id":6353,"product_id":20193,"manufacturer":"Google","model":"Pixel 7 (mock)",)j"
    R"j("serial":"MOCK0001","mode":"mtp","state":"open","message":"","owner":null,"usb_debugging":false})j";
// A busy phone names the process that holds it, and the owner's "fix" text is repeated inside the
// message.
const std::string BUSY_PHONE =
    R"j({"id":"mock-1","vendor_id":6353,"product_id":20193,"manufacturer":"Google","model":"Pixel 7 (mock)",)j"
    R"j("serial":"MOCK0001","mode":"mtp","state":"busy","message":"OpenMTP is using the phone. Quit OpenMTP, )j"
    R"j(then try again.","owner":{"pid":4242,"process":"OpenMTP","display_name":"OpenMTP","fix":"Quit OpenMTP, )j"
    R"j(then try again.","command":null},"usb_debugging":false})j";
// This second phone offers no serial and no mode, so both are null, not empty strings.
const std::string CHARGING =
    R"j({"id":"mock-charging","vendor_id":1256,"product_id":26720,"manufacturer":"Samsung","model":"Galaxy (mock)",)j"
    R"j("serial":null,"mode":null,"state":"charging_only","message":"The phone is only charging. On the phone, tap )j"
    R"j(the USB notification and choose File transfer.","owner":null,"usb_debugging":false})j";

TEST(Manager, DeviceListIsByteExact) {
    struct Case {
        const char* name;
        const char* fixture;
        std::string json;
    };
    // A fixture that is null, blank or not UTF-8 counts as no fixture and gives the default phone.
    // Text that is UTF-8 but malformed is an error instead, as FixtureErrorsCreateNothing shows.
    const Case cases[] = {
        {"no fixture", nullptr, "[" + PHONE + "]"},
        {"blank fixture", " \n\t", "[" + PHONE + "]"},
        {"not UTF-8", "\xFF{", "[" + PHONE + "]"},
        {"unknown members are skipped", R"j({"sdcard":true,"colour":"red"})j", "[" + PHONE + "]"},
        {"busy", R"j({"busy_process":"OpenMTP"})j", "[" + BUSY_PHONE + "]"},
        {"charging only beside", R"j({"charging_only":true})j", "[" + PHONE + "," + CHARGING + "]"},
    };
    for (const auto& c : cases) {
        Mock mock(c.fixture);
        EXPECT_EQ(mock.devices(), c.json) << c.name;
    }
}

// This is the real USB manager, not the mock, so the empty list holds only on a machine with no
// phone attached.
TEST(Manager, UsbManagerFindsNothingHere) {
    QXManager* manager = nullptr;
    Text err;
    ASSERT_EQ(qx_manager_new(&manager, err.slot()), 0) << err.str();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(err.null());
    Text out;
    EXPECT_EQ(qx_manager_devices(manager, out.slot(), err.slot()), 0) << err.str();
    EXPECT_EQ(out.str(), "[]");

    // Mock commands are refused before the command is looked at.
    EXPECT_EQ(qx_manager_mock_command(manager, nullptr, err.slot()), 13);
    // The error text repeats the returned status in its "code" member, so the two have to change
    // together.
    EXPECT_EQ(
        err.str(),
        R"j({"code":13,"kind":"unsupported","message":"The phone doesn't support mock commands on a real phone"})j");
    EXPECT_EQ(qx_manager_watch(manager, nullptr, nullptr, err.slot()), 0) << "stopping when never watching";
    // The Mock wrapper isn't used for this manager, so the test frees the handle itself.
    qx_manager_free(manager);
}

TEST(Manager, FixtureErrorsCreateNothing) {
    struct Case {
        const char* fixture;
        const char* begins;
    };
    // The rows cover text after the first value, a source file that doesn't exist, and a wrong
    // type both inside the fixture and at its top. The expected texts stop before the column
    // number or the reason, which are left open.
    const Case cases[] = {
        {"{} x", "fixture: trailing characters at line 1 column "},
        {R"j({"files":[{"path":"a.jpg","source":"/nonexistent/vantorell/a.jpg"}]})j",
         "fixture file /nonexistent/vantorell/a.jpg: "},
        {R"j({"files":[5]})j", "fixture: invalid type: integer `5`, expected struct MockFile at line 1 column "},
        {"true", "fixture: invalid type: boolean `true`, expected struct MockFixture at line 1 column "},
    };
    for (const auto& c : cases) {
        QXManager* manager = nullptr;
        Text err;
        EXPECT_EQ(qx_manager_new_mock(c.fixture, &manager, err.slot()), 14) << c.fixture;
        // A failed creation hands out no manager, so there is nothing to free on this path.
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(message_of(err.str()).rfind(c.begins, 0), 0u) << err.str();
    }
}

TEST(Manager, OpenFailures) {
    struct Case {
        const char* name;
        const char* fixture;
        const char* id;
        int32_t status;
        const char* message_begins;
    };
    // Being listed doesn't mean a phone can be opened: the charging and the busy phone both appear
    // in the device list, yet each is refused with a status of its own. The id in the first row
    // belongs to no listed phone.
    const Case cases[] = {
        {"unknown id", nullptr, "usb-00000000-0000-0000", 1, "The phone wasn't found"},
        {"charging only", R"j({"charging_only":true})j", "mock-charging", 4, "The phone is only charging"},
        {"busy", R"j({"busy_process":"OpenMTP"})j", "mock-1", 2, "OpenMTP is using the phone. "},
    };
    for (const auto& c : cases) {
        Mock mock(c.fixture);
        QXDevice* device = nullptr;
        Text err;
        EXPECT_EQ(qx_manager_open(mock.get(), c.id, &device, err.slot()), c.status) << c.name;
        // The handle stays null on failure, so a caller can't go on to use or free a half-opened
        // phone.
        EXPECT_EQ(device, nullptr) << c.name;
        EXPECT_EQ(message_of(err.str()).rfind(c.message_begins, 0), 0u) << c.name << ": " << err.str();
    }
}

TEST(Manager, BusyOpenCarriesTheOwner) {
    Mock mock(R"j({"busy_process":"OpenMTP"})j");
    QXDevice* device = nullptr;
    Text err;
    ASSERT_EQ(qx_manager_open(mock.get(), "mock-1", &device, err.slot()), 2);
    // The owner's members come in alphabetical order here, from "command" to "process", while the
    // device list starts with "pid". The two texts can't share one constant.
    EXPECT_EQ(err.str(),
              R"j({"code":2,"kind":"busy","message":"OpenMTP is using the phone. Quit OpenMTP, then try again.",)j"
              R"j("owner":{"command":null,"display_name":"OpenMTP","fix":"Quit OpenMTP, then try again.",)j"
              R"j("pid":4242,"process":"OpenMTP"}})j");
}

TEST(Manager, OpeningShowsThePhoneOpenAndSharesIt) {
    Mock mock;
    Phone first(mock.get());
    Phone second(mock.get());
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_NE(first.get(), second.get()) << "each open gives its own handle";
    // Two handles still make one record in the list, because the state belongs to the phone and
    // not to a handle.
    EXPECT_EQ(mock.devices(), "[" + OPEN_PHONE + "]");

    // Closing through one handle closes the one phone both share; the next
    // open starts anew.
    qx_device_close(first.get());
    Text out, err;
    // This handle was never closed itself, yet its call fails with 5 because the phone behind it
    // is gone.
    EXPECT_EQ(qx_device_stat(second.get(), 0x00010001, "/DCIM", out.slot(), err.slot()), 5);
    EXPECT_EQ(mock.devices(), "[" + PHONE + "]");
    // The two dead handles still exist at this point, so the open must not hand out the old
    // connection again.
    Phone third(mock.get());
    EXPECT_EQ(qx_device_stat(third.get(), 0x00010001, "/DCIM", out.slot(), err.slot()), 0) << err.str();
}

TEST(Manager, AReplugGivesANewPhoneAndTheOldOneStaysDead) {
    // The old phone is still held by a queue and a handle when the phone is
    // plugged in again: the next open is a new connection.
    Mock mock;
    Phone old(mock.get());
    QXQueue* queue = nullptr;
    ASSERT_EQ(qx_queue_new(old.get(), nullptr, nullptr, &queue, nullptr), 0);
    // Both commands run while the old handle and the queue are alive, so nothing has released the
    // old phone before the new one appears.
    mock.command(R"({"cmd":"unplug"})");
    mock.command(R"({"cmd":"plug"})");

    Phone fresh(mock.get());
    ASSERT_NE(fresh.get(), nullptr);
    Text out, err;
    EXPECT_EQ(qx_device_list(fresh.get(), 0x00010001, "/", out.slot(), err.slot()), 0) << err.str();
    EXPECT_NE(out.str().find(R"("name":"DCIM")"), std::string::npos) << out.str();
    // The device has the same id as before, but the old handle doesn't move over to the new
    // connection.
    EXPECT_EQ(qx_device_list(old.get(), 0x00010001, "/", out.slot(), err.slot()), 5);
    EXPECT_EQ(message_of(err.str()), "The phone was disconnected");

    // Closing and freeing the old phone leaves the new one alone.
    qx_device_close(old.get());
    qx_queue_free(queue);
    // The handle is taken out of the wrapper before it is freed; otherwise the wrapper would free
    // it a second time at the end of the test.
    qx_device_free(old.release());
    // If the cleanup above acted on the shared id instead of the old connection, this list would
    // fail and the phone would no longer show as open.
    EXPECT_EQ(qx_device_list(fresh.get(), 0x00010001, "/DCIM", out.slot(), err.slot()), 0) << err.str();
    EXPECT_EQ(mock.devices(), "[" + OPEN_PHONE + "]");
    Phone again(mock.get());
    EXPECT_EQ(qx_device_stat(again.get(), 0x00010001, "/DCIM", out.slot(), err.slot()), 0) << err.str();
}

TEST(Manager, WatchReplaysThenReportsPlugUnplugBusyAndFree) {
    Mock mock(R"j({"charging_only":true})j");
    // This scan makes both phones known before the watch starts, so the replay has both to report
    // and the test can compare the whole list without waiting.
    mock.devices();
    Collector events;
    Text err;
    ASSERT_EQ(qx_manager_watch(mock.get(), &Collector::callback, &events, err.slot()), 0) << err.str();
    // Both known phones were reported before the call returned.
    EXPECT_EQ(events.texts(), (std::vector<std::string>{R"j({"type":"added","device":)j" + PHONE + "}",
                                                        R"j({"type":"added","device":)j" + CHARGING + "}"}));

    struct Step {
        const char* command;
        std::string event;
    };
    // Each step starts from the state the one before it left, so the order can't change. Added and
    // changed events carry the whole device record, while a removed event has only the id.
    const Step steps[] = {
        {R"j({"cmd":"busy","process":"OpenMTP"})j", R"j({"type":"changed","device":)j" + BUSY_PHONE + "}"},
        {R"j({"cmd":"free"})j", R"j({"type":"changed","device":)j" + PHONE + "}"},
        {R"j({"cmd":"unplug"})j", R"j({"type":"removed","id":"mock-1"})j"},
        {R"j({"cmd":"plug"})j", R"j({"type":"added","device":)j" + PHONE + "}"},
    };
    for (const auto& step : steps) {
        mock.command(step.command);
        // The event may arrive from another thread after the command has returned, so the test
        // waits for it instead of reading the list at once.
        EXPECT_TRUE(events.wait_for(step.event)) << step.command;
    }
    // The collector is declared after the mock and is destroyed first, so the watch must end here,
    // before the callback's context disappears.
    EXPECT_EQ(qx_manager_watch(mock.get(), nullptr, nullptr, err.slot()), 0);
}

TEST(Manager, DevicesReportsToTheWatcherOnTheCallingThread) {
    Mock mock;
    Collector events;
    // No scan comes before the watch in this test, so the phone may still be unknown when watching
    // begins.
    ASSERT_EQ(qx_manager_watch(mock.get(), &Collector::callback, &events, nullptr), 0);
    mock.devices();
    // The scan of qx_manager_devices (or the devices thread before it) added
    // the phone; either way exactly once.
    EXPECT_TRUE(events.wait_for(R"j({"type":"added")j"));
    mock.devices();
    // The second scan finds the same phone unchanged and must not report it again, so the count
    // stays at 1.
    EXPECT_EQ(events.count(R"j({"type":"added")j"), 1u);
    // Stops the callbacks while their collector still exists.
    qx_manager_watch(mock.get(), nullptr, nullptr, nullptr);
}

TEST(Manager, BadCommands) {
    Mock mock;
    struct Case {
        const char* command;
        const char* begins;
    };
    // The first message lists the command names in order, so adding or renaming a command changes
    // this text. In the last row the first object has no "cmd" either, but the text after it is
    // what gets reported.
    const Case cases[] = {
        {R"j({"cmd":"explode"})j",
         "command: unknown variant `explode`, expected one of `lock`, `unlock`, `unplug`, "
         "`plug`, `busy`, `free`, `add_file`, `remove_file`, `silent`, `answer`, `restart`, `unreadable_objects`, "
         "`readable_objects` at line 1 column "},
        {R"j({"cmd":"add_file","path":"a.jpg"})j", "command: missing field `size` at line 1 column "},
        {R"j({"cmd":"busy"})j", "command: missing field `process` at line 1 column "},
        {"{} {}", "command: trailing characters at line 1 column "},
    };
    for (const auto& c : cases) {
        Text err;
        // A command that can't be read gets 14, the status for bad arguments, whereas the USB
        // manager answers 13 whatever the command is.
        EXPECT_EQ(qx_manager_mock_command(mock.get(), c.command, err.slot()), 14) << c.command;
        EXPECT_EQ(message_of(err.str()).rfind(c.begins, 0), 0u) << err.str();
    }
}

} // namespace
