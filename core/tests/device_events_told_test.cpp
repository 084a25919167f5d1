// The phone's events as they are told to subscribers of told changes: an
// object event with the object it names read once and where it stands, one
// gone again told as removed, one that can't be read told unresolved, and
// every event in the order the phone sent them, read on the change thread
// while the event thread goes on hearing the phone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_support_test.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"

using namespace qx;
using device::Device;
using device::ObjectPlace;
using device::ResolvedEvent;
using mock::INTERNAL_STORAGE;
using qx::testing::Answer;
using qx::testing::Link;
using qx::testing::SentCommand;

namespace op = ptp::codes::op;

namespace events_told {

constexpr auto WAIT = std::chrono::seconds(10);

// Collects what a subscriber of told changes is told.
class ToldLog {
  public:
    explicit ToldLog(const Device& device) {
        device.subscribe_resolved([state = state_](const ResolvedEvent& e) {
            std::lock_guard lock(state->mutex);
            state->events.push_back(e);
            state->cv.notify_all();
        });
    }
    bool wait_for(size_t n) const {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait_for(lock, WAIT, [&] { return state_->events.size() >= n; });
    }
    std::vector<ResolvedEvent> events() const {
        std::lock_guard lock(state_->mutex);
        return state_->events;
    }

  private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable cv;
        std::vector<ResolvedEvent> events;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Whether the command asks about the one object `handle` (its object info,
// its own property list or one of its properties).
bool reads_object(const SentCommand& c, uint32_t handle) {
    const bool single_list = c.code == op::GET_OBJECT_PROP_LIST && (c.params.size() < 5 || c.params[4] == 0);
    return (c.code == op::GET_OBJECT_INFO || single_list || c.code == op::GET_OBJECT_PROP_VALUE) && !c.params.empty() &&
           c.params[0] == handle;
}

size_t reads_of(const Link& link, uint32_t handle) {
    size_t n = 0;
    for (const SentCommand& c : link.commands())
        if (reads_object(c, handle)) ++n;
    return n;
}

struct Phone {
    mock::MockPhone phone = mock::MockPhone::sample();
    std::shared_ptr<Link> link = std::make_shared<Link>();
    Device device = qx::testing::open_mock(phone, link);

    uint32_t handle_at(std::string_view path) {
        const auto found = phone.lock()->find(INTERNAL_STORAGE, path);
        EXPECT_TRUE(found) << path;
        return found.value_or(0);
    }
    void keep(std::string_view folder) { ASSERT_TRUE(device.list(INTERNAL_STORAGE, folder)); }
    bool lists(std::string_view folder, std::string_view name) {
        auto listing = device.list(INTERNAL_STORAGE, folder);
        EXPECT_TRUE(listing);
        if (!listing) return false;
        return std::any_of(listing->begin(), listing->end(), [&](const device::Entry& e) { return e.name == name; });
    }
};

constexpr const char* CAMERA = "DCIM/Camera";
constexpr const char* PHOTO = "DCIM/Camera/PXL_20231114_221320123.jpg";

// A file added or removed in a folder whose listing is kept or not: an added
// one is told with its entry and its folder (its path where the folder is
// kept), a removed one with where the kept listing held it.
TEST(DeviceEventsTold, AnObjectAddedOrRemovedIsToldWhereItStands) {
    struct Case {
        const char* label;
        bool added;
        bool kept;
    };
    const Case cases[] = {{"added in a kept folder", true, true},
                          {"added in a folder not kept", true, false},
                          {"removed from a kept folder", false, true},
                          {"removed from a folder not kept", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Phone p;
        ToldLog told(p.device);
        const uint32_t camera = p.handle_at(CAMERA);
        if (c.kept) p.keep("/DCIM/Camera");
        uint32_t handle = 0;
        if (c.added) {
            auto added = p.phone.phone_adds_file(INTERNAL_STORAGE, "DCIM/Camera/new.jpg", {1, 2, 3}, 1700000000);
            ASSERT_TRUE(added);
            handle = *added;
        } else {
            handle = p.handle_at(PHOTO);
            ASSERT_TRUE(p.phone.phone_removes(INTERNAL_STORAGE, PHOTO));
        }
        ASSERT_TRUE(told.wait_for(1));
        const ResolvedEvent e = told.events()[0];
        const std::optional<std::string> folder =
            c.kept ? std::optional<std::string>("/DCIM/Camera") : std::optional<std::string>();
        EXPECT_FALSE(e.unresolved);
        if (c.added) {
            EXPECT_EQ(e.event, device::DeviceEvent(device::ObjectAdded{handle}));
            // Its folder's path, asked of the phone where no listing kept
            // knows the folder.
            EXPECT_EQ(e.place, (ObjectPlace{INTERNAL_STORAGE, camera, std::string("/DCIM/Camera")}));
            ASSERT_TRUE(e.entry);
            EXPECT_EQ(e.entry->handle, handle);
            EXPECT_EQ(e.entry->name, "new.jpg");
            EXPECT_EQ(e.entry->size, 3u);
            EXPECT_EQ(e.entry->storage_id, INTERNAL_STORAGE);
            EXPECT_EQ(e.entry->parent, camera);
            EXPECT_EQ(e.entry->path, "/DCIM/Camera/new.jpg");
        } else {
            EXPECT_EQ(e.event, device::DeviceEvent(device::ObjectRemoved{handle}));
            EXPECT_FALSE(e.entry);
            if (c.kept) {
                EXPECT_EQ(e.place, (ObjectPlace{INTERNAL_STORAGE, camera, folder}));
            } else {
                EXPECT_FALSE(e.place) << "nothing kept tells where it stood";
            }
        }
        EXPECT_EQ(p.lists("/DCIM/Camera", c.added ? "new.jpg" : "PXL_20231114_221320123.jpg"), c.added);
    }
}

// The object is read once: the kept listing takes the change in with the
// entry told, without asking the phone again.
TEST(DeviceEventsTold, TheKeptListingTakesTheEntryToldWithoutAReadOfItsOwn) {
    Phone p;
    ToldLog told(p.device);
    p.keep("/DCIM/Camera");
    auto added = p.phone.phone_adds_file(INTERNAL_STORAGE, "DCIM/Camera/new.jpg", {1}, 1700000000);
    ASSERT_TRUE(added);
    ASSERT_TRUE(told.wait_for(1));
    const size_t reads = reads_of(*p.link, *added);
    EXPECT_GE(reads, 1u);
    EXPECT_TRUE(p.lists("/DCIM/Camera", "new.jpg"));
    EXPECT_EQ(reads_of(*p.link, *added), reads) << "taken in without asking the phone again";
}

// A file renamed or moved on the phone is told changed, with its new entry
// and the folder it stands in now; the kept listings follow it.
TEST(DeviceEventsTold, AnObjectChangedIsToldAsItStandsNow) {
    struct Case {
        const char* label;
        std::function<void(mock::State&, uint32_t handle, uint32_t download)> change;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"renamed", [](mock::State& s, uint32_t h, uint32_t) { s.rename(h, "renamed.jpg"); }, "/DCIM/Camera",
         "renamed.jpg"},
        {"moved", [](mock::State& s, uint32_t h, uint32_t download) { s.set_parent(h, download); }, "/Download",
         "PXL_20231114_221320123.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Phone p;
        ToldLog told(p.device);
        p.keep("/DCIM/Camera");
        p.keep("/Download");
        const uint32_t handle = p.handle_at(PHOTO);
        const uint32_t download = p.handle_at("Download");
        c.change(*p.phone.lock(), handle, download);
        p.phone.emit_event(ptp::codes::event::OBJECT_INFO_CHANGED, {handle});
        ASSERT_TRUE(told.wait_for(1));
        const ResolvedEvent e = told.events()[0];
        EXPECT_EQ(e.event, device::DeviceEvent(device::ObjectChanged{handle}));
        const uint32_t parent = p.handle_at(std::string(c.folder).substr(1));
        EXPECT_EQ(e.place, (ObjectPlace{INTERNAL_STORAGE, parent, c.folder}));
        ASSERT_TRUE(e.entry);
        EXPECT_EQ(e.entry->name, c.name);
        EXPECT_EQ(e.entry->path, std::string(c.folder) + "/" + c.name);
        EXPECT_TRUE(p.lists(c.folder, c.name));
        EXPECT_EQ(p.lists("/DCIM/Camera", "PXL_20231114_221320123.jpg"), false);
    }
}

// An object added and removed again before its added event was read is never
// told with an entry: the added event is told as a removal.
TEST(DeviceEventsTold, AnObjectGoneBeforeItIsReadIsToldRemoved) {
    Phone p;
    ToldLog told(p.device);
    p.keep("/DCIM/Camera");
    auto added = p.phone.add_file(INTERNAL_STORAGE, "DCIM/Camera/brief.jpg", {1}, 1700000000);
    ASSERT_TRUE(added);
    p.phone.lock()->remove_tree(*added);
    p.phone.emit_event(ptp::codes::event::OBJECT_ADDED, {*added});
    p.phone.emit_event(ptp::codes::event::OBJECT_REMOVED, {*added});
    ASSERT_TRUE(told.wait_for(2));
    for (const ResolvedEvent& e : told.events()) {
        EXPECT_EQ(e.event, device::DeviceEvent(device::ObjectRemoved{*added}));
        EXPECT_FALSE(e.entry);
        EXPECT_FALSE(e.unresolved);
    }
    EXPECT_FALSE(p.lists("/DCIM/Camera", "brief.jpg"));
}

// An object whose read fails other than as not found is told unresolved,
// with neither entry nor place; its folder's listing is read again.
TEST(DeviceEventsTold, AnObjectThatCantBeReadIsToldUnresolved) {
    Phone p;
    ToldLog told(p.device);
    p.keep("/DCIM/Camera");
    auto refused = std::make_shared<std::atomic<uint32_t>>(0);
    p.link->answer = [refused](const SentCommand& c) -> std::optional<Answer> {
        if (refused->load() != 0 && reads_object(c, refused->load()))
            return Answer{std::nullopt, ptp::codes::rc::GENERAL_ERROR, {}};
        return std::nullopt;
    };
    auto added = p.phone.add_file(INTERNAL_STORAGE, "DCIM/Camera/new.jpg", {1}, 1700000000);
    ASSERT_TRUE(added);
    *refused = *added;
    p.phone.emit_event(ptp::codes::event::OBJECT_ADDED, {*added});
    ASSERT_TRUE(told.wait_for(1));
    const ResolvedEvent e = told.events()[0];
    EXPECT_EQ(e.event, device::DeviceEvent(device::ObjectAdded{*added}));
    EXPECT_TRUE(e.unresolved);
    EXPECT_FALSE(e.entry);
    EXPECT_FALSE(e.place);
    *refused = 0;
    EXPECT_TRUE(p.lists("/DCIM/Camera", "new.jpg"));
}

// While an object event's read waits for the phone, the event thread goes on
// hearing the phone; a storage removed after the object event is told after
// it, never before.
TEST(DeviceEventsTold, EventsAreToldInTheOrderTheyCame) {
    Phone p;
    ToldLog told(p.device);
    qx::testing::EventLog heard(p.device);
    // Holds the read of one object until let go.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool reading = false;
        bool release = false;
        std::atomic<uint32_t> held{0};
    };
    auto gate = std::make_shared<Gate>();
    p.link->answer = [gate](const SentCommand& c) -> std::optional<Answer> {
        if (gate->held.load() == 0 || !reads_object(c, gate->held.load())) return std::nullopt;
        std::unique_lock lock(gate->mutex);
        gate->reading = true;
        gate->cv.notify_all();
        gate->cv.wait_for(lock, WAIT, [&] { return gate->release; });
        return std::nullopt;
    };
    struct LetGo {
        std::shared_ptr<Gate> gate;
        ~LetGo() {
            std::lock_guard lock(gate->mutex);
            gate->release = true;
            gate->cv.notify_all();
        }
    };
    std::optional<LetGo> let_go(std::in_place, gate);
    auto added = p.phone.add_file(INTERNAL_STORAGE, "DCIM/Camera/new.jpg", {1}, 1700000000);
    ASSERT_TRUE(added);
    gate->held = *added;
    p.phone.emit_event(ptp::codes::event::OBJECT_ADDED, {*added});
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->cv.wait_for(lock, WAIT, [&] { return gate->reading; }));
    }
    p.phone.set_locked(true);
    const bool heard_both = heard.wait_for(2);
    const size_t told_meanwhile = told.events().size();
    let_go.reset();
    ASSERT_TRUE(heard_both) << "the event thread doesn't wait for the read";
    EXPECT_EQ(told_meanwhile, 0u) << "the storage removed waits behind the object read";
    ASSERT_TRUE(told.wait_for(2));
    const std::vector<ResolvedEvent> events = told.events();
    EXPECT_EQ(device::object_handle(events[0].event), std::optional<uint32_t>(*added));
    EXPECT_EQ(events[1].event, device::DeviceEvent(device::StorageRemoved{INTERNAL_STORAGE}));
}

} // namespace events_told
