// The simulated source of phones and the script commands that change the phone.
#include <gtest/gtest.h>

#include <atomic>

#include "mock/backend.hpp"
#include "mock/command.hpp"
#include "mock/fixture.hpp"
#include "mock/raw_client.hpp"
#include "mock/transport.hpp"

namespace qx::mock {
namespace {

using testing::cat;
using testing::header;
using testing::le32;

// The longest a test waits for an event. The events are raised by commands that have already
// returned, so a passing test shouldn't come near it.
constexpr transport::Duration kBackendWait{1000};

// Keeps the order of the scan, which the tests compare as well: a phone plugged in again moves to
// the end of the list.
std::vector<std::string> ids(MockBackend& b) {
    std::vector<std::string> out;
    const auto list = b.scan();
    for (const auto& c : *list) out.push_back(c.id);
    return out;
}

// Without a fixture this gives the sample phone, whose objects use handles 1 to 19. Tests rely on
// that: the first object added later gets handle 20.
Simulation simulation(const char* fixture = nullptr) {
    auto s = Simulation::from_fixture(fixture);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return std::move(*s);
}

// Scans afresh on each call, so the owner in the result is the one of this moment. An unknown id
// fails the test and gives an empty candidate.
backend::Candidate by_id(MockBackend& b, const std::string& id) {
    const auto list = b.scan();
    for (const auto& c : *list)
        if (c.id == id) return c;
    ADD_FAILURE() << "no candidate " << id;
    return {};
}

// An event container as the phone sends it: 12 header bytes plus one parameter make 16, type 4
// marks an event, and the transaction id is all ones because the event belongs to no transaction.
ByteString event_bytes(uint16_t code, uint32_t param) { return cat({header(16, 4, code, 0xFFFFFFFF), le32(param)}); }

TEST(MockBackend, Candidates) {
    Simulation s = simulation(R"({"charging_only": true, "model": "Pixel 9", "manufacturer": "Acme"})");
    // The phone comes first and the charging-only candidate after it. Below, whole candidates are
    // compared, so a field that is filled in unexpectedly fails the test too.
    EXPECT_EQ(ids(*s.backend), (std::vector<std::string>{"mock-1", "mock-charging"}));
    backend::Candidate phone;
    phone.id = "mock-1";
    phone.manufacturer = "Acme";
    phone.product = "Pixel 9";
    phone.serial = "MOCK0001";
    phone.vendor_id = 0x18D1;
    phone.product_id = 0x4EE1;
    phone.mode = backend::Mode::mtp(0);
    EXPECT_EQ(by_id(*s.backend, "mock-1"), phone);
    backend::Candidate charging;
    charging.id = "mock-charging";
    charging.manufacturer = "Samsung";
    charging.product = "Galaxy (mock)";
    charging.vendor_id = 0x04E8;
    charging.product_id = 0x6860;
    charging.mode = backend::Mode::charging_only(false);
    EXPECT_EQ(by_id(*s.backend, "mock-charging"), charging);

    // A listed candidate that only charges has its own error, so callers can tell it from an id
    // that isn't known, which is NotFound.
    auto refused = s.backend->open(charging);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(error::Error::Variant::ChargingOnly));
    backend::Candidate other;
    other.id = "usb-1";
    auto unknown = s.backend->open(other);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().is(error::Error::Variant::NotFound));
    EXPECT_EQ(unknown.error().text(), "The phone");
    EXPECT_TRUE(s.backend->open(phone));

    // A candidate plugged without a phone cannot be opened.
    backend::Candidate bare = phone;
    // It is listed under its own id but has no phone behind it, so opening it reports the same
    // missing phone as an unknown id.
    bare.id = "mock-2";
    s.backend->plug_candidate(bare, std::nullopt);
    auto no_phone = s.backend->open(bare);
    ASSERT_FALSE(no_phone);
    EXPECT_EQ(no_phone.error().text(), "The phone");
}

TEST(MockBackend, BusyAndFree) {
    Simulation s = simulation();
    ASSERT_TRUE(s.command(R"({"cmd": "busy", "process": "Android File Transfer Agent"})"));
    auto c = by_id(*s.backend, "mock-1");
    ASSERT_TRUE(c.owner);
    // The command names only a process; the pid 4242 is supplied by the simulation, and the
    // left-out apps become an empty list.
    EXPECT_EQ(c.owner->pid, 4242u);
    EXPECT_EQ(c.owner->process, "Android File Transfer Agent");
    EXPECT_TRUE(c.owner->apps.empty());
    auto busy = s.backend->open(c);
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().is(error::Error::Variant::Busy));
    ASSERT_TRUE(busy.error().owner());
    // The error carries the same owner as the scan, so a caller can name the blocking process
    // without scanning again.
    EXPECT_EQ(*busy.error().owner(), *c.owner);
    ASSERT_TRUE(s.command(R"({"cmd": "free"})"));
    EXPECT_FALSE(by_id(*s.backend, "mock-1").owner);
    // This candidate was scanned while the phone was busy and still holds the old owner. It opens
    // all the same, so open goes by the present state and not by the candidate passed in.
    EXPECT_TRUE(s.backend->open(c));
    // An owner for a phone that is not plugged goes nowhere.
    ASSERT_TRUE(s.command(R"({"cmd": "unplug"})"));
    ASSERT_TRUE(s.command(R"(["busy", "ptpcamerad", ["Photos"]])"));
    ASSERT_TRUE(s.command(R"({"cmd": "plug"})"));
    EXPECT_FALSE(by_id(*s.backend, "mock-1").owner);
}

TEST(MockBackend, UnplugAndPlugKeepTheContents) {
    Simulation s = simulation(R"({"charging_only": true})");
    auto t = *s.backend->open(by_id(*s.backend, "mock-1"));
    testing::RawClient client(*t);
    client.open();
    // Only the first 4096 bytes are read, so the transfer is still under way when the phone is
    // unplugged and the next read has to report Disconnected.
    client.command(0x1009, 2, {13}); // a 900000-byte video
    ASSERT_TRUE(client.read(4096));
    ASSERT_TRUE(s.command(R"({"cmd": "unplug"})"));
    EXPECT_EQ(ids(*s.backend), std::vector<std::string>{"mock-charging"});
    auto r = client.read(4096);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Disconnected));
    ASSERT_TRUE(s.command(R"(["plug"])"));
    // Plugging appends, so the phone now follows the charging candidate that stayed listed.
    EXPECT_EQ(ids(*s.backend), (std::vector<std::string>{"mock-charging", "mock-1"}));
    auto again = *s.backend->open(by_id(*s.backend, "mock-1"));
    // The first client left a session and a transfer unfinished on this same phone, so the new
    // transport resets it before opening a session of its own.
    ASSERT_TRUE(again->reset_device());
    testing::RawClient second(*again);
    second.open();
    // Handle 19 is the last object of the sample phone. Finding it shows that the objects kept
    // their handles across the unplugging.
    auto info = second.call(0x1008, {19});
    EXPECT_EQ(info.response.code, 0x2001);
}

TEST(MockBackend, Watchers) {
    auto b = MockBackend::new_();
    // The first and third watcher share a counter, so one notification adds two to it and one to
    // the other. Dropping w3 takes just that watcher away: the next round gives 3 and 2.
    int first = 0, second = 0;
    auto w1 = *b->watch([&] { ++first; });
    auto w2 = *b->watch([&] { ++second; });
    auto w3 = *b->watch([&] { ++first; });
    b->notify();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    w3.reset();
    b->set_owner("nobody", std::nullopt); // notifies even without a slot
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 2);
    // A watcher lasts as long as the handle that watch returned. With all handles gone, the last
    // notify reaches nobody and the count stays at 3.
    w1.reset();
    w2.reset();
    b->notify();
    EXPECT_EQ(first, 3);
}

TEST(MockBackend, WatchersMayScanAndOpenAtOnce) {
    Simulation s = simulation();
    std::vector<size_t> seen;
    std::atomic<int> opened{0};
    // The callback calls back into the backend that is notifying it, so the notification must not
    // hold a lock that scan or open needs.
    auto w = *s.backend->watch([&] {
        auto list = *s.backend->scan();
        seen.push_back(list.size());
        for (const auto& c : list)
            if (s.backend->open(c)) ++opened;
    });
    ASSERT_TRUE(s.command(R"({"cmd": "unplug"})"));
    ASSERT_TRUE(s.command(R"({"cmd": "plug"})"));
    ASSERT_TRUE(s.command(R"({"cmd": "busy", "process": "x", "apps": []})"));
    // Each command notifies once, before it returns: nothing is listed after unplug, one phone
    // after plug, and one after busy. Just one open succeeds, because there is nothing to open the
    // first time and the phone is in use the last time.
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 1}));
    EXPECT_EQ(opened.load(), 1);
}

TEST(MockCommands, LockUnlockAndFiles) {
    Simulation s = simulation();
    auto t = *s.backend->open(by_id(*s.backend, "mock-1"));
    auto events = t->take_event_source();
    ASSERT_TRUE(s.command(R"({"cmd": "lock"})"));
    // Locking a locked phone raises no second event: after the one StoreRemoved (0x4005), the next
    // event read is already the StoreAdded (0x4004) of the unlock.
    ASSERT_TRUE(s.command(R"({"cmd": "lock"})"));
    EXPECT_TRUE(s.phone.lock()->locked);
    EXPECT_EQ(**events->next_event(kBackendWait), event_bytes(0x4005, INTERNAL_STORAGE));
    ASSERT_TRUE(s.command(R"({"cmd": "unlock"})"));
    EXPECT_EQ(**events->next_event(kBackendWait), event_bytes(0x4004, INTERNAL_STORAGE));

    ASSERT_TRUE(s.command(R"({"cmd": "add_file", "path": "Movies/Trip/Day 1/clip.bin", "size": 10})"));
    {
        // The state is held only inside this block, so that the lock is released before the next
        // command needs it.
        auto state = s.phone.lock();
        auto h = state->find(INTERNAL_STORAGE, "Movies/Trip/Day 1/clip.bin");
        ASSERT_TRUE(h);
        // Movies exists already, so Trip takes handle 20, Day 1 takes 21 and the file 22. Only the
        // file is announced: the next event after its ObjectAdded (0x4002) is the removal further
        // down.
        EXPECT_EQ(*h, 22u);
        // Added files are filled from seed 42, which is also their first byte. Reading 100 bytes
        // of a 10-byte file gives just the 10.
        EXPECT_EQ(state->get(*h)->content.read_at(0, 100), sample_bytes(42, 10));
        EXPECT_EQ(state->get(*h)->content.read_at(0, 1), ByteString{42});
        EXPECT_GT(state->get(*h)->mtime, 1700000000);
    }
    EXPECT_EQ(**events->next_event(kBackendWait), event_bytes(0x4002, 22));
    // Removing a folder takes its contents along, handles 10 to 13 here, but raises a single
    // ObjectRemoved (0x4003) for the folder itself.
    ASSERT_TRUE(s.command(R"({"cmd": "remove_file", "path": "DCIM"})"));
    EXPECT_EQ(**events->next_event(kBackendWait), event_bytes(0x4003, 9));
    // Removing what is already gone succeeds quietly; the zero wait then finds no event.
    ASSERT_TRUE(s.command(R"({"cmd": "remove_file", "path": "DCIM"})"));
    EXPECT_FALSE(*events->next_event(transport::Duration(0)));
    auto state = s.phone.lock();
    for (uint32_t h : {9u, 10u, 11u, 12u, 13u}) EXPECT_FALSE(state->get(h));
}

TEST(MockCommands, CommandsReachAnUnpluggedPhone) {
    Simulation s = simulation();
    ASSERT_TRUE(s.command(R"({"cmd": "unplug"})"));
    // Commands change the phone, not the connection, so they work while it is unplugged. Their
    // events queue up and reach the first reader after plugging in, in the order of the commands.
    // Download exists, so the file gets handle 20.
    ASSERT_TRUE(s.command(R"({"cmd": "add_file", "path": "Download/a.bin", "size": 1})"));
    ASSERT_TRUE(s.command(R"({"cmd": "lock"})"));
    ASSERT_TRUE(s.command(R"({"cmd": "plug"})"));
    auto t = *s.backend->open(by_id(*s.backend, "mock-1"));
    auto events = t->take_event_source();
    EXPECT_EQ(**events->next_event(kBackendWait), event_bytes(0x4002, 20));
    EXPECT_EQ(**events->next_event(kBackendWait), event_bytes(0x4005, INTERNAL_STORAGE));
}

TEST(MockCommands, ArrayForm) {
    struct Case {
        const char* text;
        MockCommand::Kind kind;
    };
    // The array form is the command's name followed by its values in a fixed order. In the object
    // form a member the command doesn't use is skipped unchecked, as the number given as path to
    // unlock shows.
    const Case cases[] = {
        {R"(["lock"])", MockCommand::Kind::Lock},
        {R"({"cmd": "unlock", "path": 5})", MockCommand::Kind::Unlock},
        {R"(["busy", "adb", ["A", "B"]])", MockCommand::Kind::Busy},
        {R"(["add_file", "a/b.txt", 10])", MockCommand::Kind::AddFile},
        {R"(["remove_file", "DCIM"])", MockCommand::Kind::RemoveFile},
    };
    for (const auto& k : cases) {
        auto c = parse_command(k.text);
        ASSERT_TRUE(c) << k.text << ": " << c.error().message();
        EXPECT_EQ(c->kind, k.kind) << k.text;
    }
    auto busy = *parse_command(R"(["busy", "adb", ["A", "B"]])");
    EXPECT_EQ(busy.process, "adb");
    EXPECT_EQ(busy.apps, (std::vector<std::string>{"A", "B"}));
    // The members may come in any order, so "cmd" can arrive after the values it gives a meaning
    // to.
    auto add = *parse_command(R"({"size": 10, "path": "a/b.txt", "cmd": "add_file"})");
    EXPECT_EQ(add.path, "a/b.txt");
    EXPECT_EQ(add.size, 10u);
}

TEST(MockCommands, RefusedCommandsChangeNothing) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The column is where the offending piece ends, counted from 1: in {"cmd": "fly"} the value
    // spans 9 to 13. A missing field is noticed at the closing brace instead. The too large size
    // is 2^30 + 1, one byte over the limit. Cases without a message are syntax errors, for which
    // only the prefix and the position are checked.
    const Case cases[] = {
        {R"({"cmd": "fly"})",
         "unknown variant `fly`, expected one of `lock`, `unlock`, `unplug`, `plug`, `busy`, `free`, `add_file`, "
         "`remove_file`, `silent`, `answer`, `restart`, `unreadable_objects`, `readable_objects` at line 1 "
         "column 13"},
        {R"({"path": "a"})", "missing field `cmd` at line 1 column 13"},
        {R"({"cmd": "lock", "cmd": "lock"})", "duplicate field `cmd` at line 1 column 21"},
        {R"(5)", "invalid type: integer `5`, expected internally tagged enum MockCommand at line 1 column 1"},
        {R"({"cmd": 5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        {R"({"cmd": "busy"})", "missing field `process` at line 1 column 15"},
        {R"({"cmd": "busy", "process": "a", "process": "b"})", "duplicate field `process` at line 1 column 41"},
        {R"({"cmd": "busy", "process": 1})", "invalid type: integer `1`, expected a string at line 1 column 28"},
        {R"({"cmd": "add_file", "path": "a"})", "missing field `size` at line 1 column 32"},
        {R"({"cmd": "add_file", "path": "a", "size": -1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 43"},
        {R"({"cmd": "remove_file"})", "missing field `path` at line 1 column 22"},
        {R"(["busy"])",
         "invalid length 0, expected struct variant MockCommand::Busy with 2 elements at line 1 column 8"},
        {R"(["add_file", "a"])",
         "invalid length 1, expected struct variant MockCommand::AddFile with 2 elements at line 1 column 17"},
        {R"(["remove_file"])",
         "invalid length 0, expected struct variant MockCommand::RemoveFile with 1 element at line 1 column 15"},
        {R"({"cmd": "add_file", "path": "", "size": 1})", "path \"\" names no file at line 1 column 30"},
        {R"({"cmd": "add_file", "path": "a/../b", "size": 1})",
         "path \"a/../b\" has the component \"..\", which can't be a file or folder name at line 1 column 36"},
        {R"({"cmd": "add_file", "path": "./b", "size": 1})",
         "path \"./b\" has the component \".\", which can't be a file or folder name at line 1 column 33"},
        {R"({"cmd": "add_file", "path": "a\u0000b", "size": 1})", "path holds a NUL character at line 1 column 38"},
        {R"({"cmd": "add_file", "path": "a", "size": 1073741825})",
         "size 1073741825 is more than the 1073741824 bytes the simulated phone keeps in memory for a file; larger "
         "files belong in the fixture with \"synthetic\": true at line 1 column 51"},
        {R"({"cmd": "lock"} x)", nullptr},
        {R"({"cmd": "lock")", nullptr},
    };
    for (const auto& k : cases) {
        // A new phone for each case keeps one refused command from hiding the effects of another.
        Simulation s = simulation();
        const auto before = s.phone.lock()->next_handle;
        auto r = s.command(k.text);
        ASSERT_FALSE(r) << k.text;
        EXPECT_EQ(r.error().code(), 14);
        // rfind with position 0 matches only at the start, so this checks for a prefix.
        EXPECT_EQ(r.error().text().rfind("command: ", 0), 0u) << r.error().text();
        if (k.message) {
            EXPECT_EQ(r.error().text(), std::string("command: ") + k.message) << k.text;
        }
        EXPECT_NE(r.error().text().find(" at line 1 column "), std::string::npos) << r.error().text();
        // The handle counter, the lock and the event queue together show that a refused command
        // did no part of its work.
        EXPECT_EQ(s.phone.lock()->next_handle, before);
        EXPECT_FALSE(s.phone.lock()->locked);
        EXPECT_TRUE(s.phone.lock()->events.empty());
    }
}

TEST(MockCommands, ApplyRefusesWhatTheReaderWould) {
    Simulation s = simulation();
    MockCommand c;
    c.kind = MockCommand::Kind::AddFile;
    c.path = "..";
    c.size = 1;
    // This command never went through parse_command, so apply has to repeat the checks on path and
    // size itself.
    EXPECT_FALSE(s.apply(c));
    c.path = "ok.bin";
    c.size = HELD_CONTENT_LIMIT + 1;
    auto r = s.apply(c);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("\"synthetic\": true"), std::string::npos);
    // Still the sample phone's first free handle, so neither refusal created a folder or a file
    // before giving up.
    EXPECT_EQ(s.phone.lock()->next_handle, 20u);
}

} // namespace
} // namespace qx::mock
