// Folders read object by object while the phone changes them: one object the
// phone answers about oddly (an empty or garbled answer marked OK, or its
// handle refused as it goes) is asked again or left out, never failing the
// folder; a phone that goes, falls silent or cancels still ends the listing.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/collect.hpp"
#include "device_support_test.hpp"
#include "logging/logging.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"

using namespace qx;
using device::Device;
using device::Entry;
using mock::INTERNAL_STORAGE;
using qx::testing::Answer;
using qx::testing::Link;
using qx::testing::SentCommand;

namespace op = ptp::codes::op;

namespace {

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.name);
    return out;
}

// A request that reads the one object `handle` on its own: its object info or
// the property list of it alone.
bool reads_object(const SentCommand& c, uint32_t handle) {
    if (c.params.empty() || c.params[0] != handle) return false;
    return c.code == op::GET_OBJECT_INFO ||
           (c.code == op::GET_OBJECT_PROP_LIST && c.params.size() >= 5 && c.params[4] == 0);
}

// Collects the warnings logged while it lives.
class WarningLines {
  public:
    WarningLines() {
        logging::set_sink(logging::Sink{logging::WARN, [this](logging::Level, std::string_view m) {
                                            std::lock_guard lock(mutex_);
                                            lines_.emplace_back(m);
                                        }});
    }
    ~WarningLines() { logging::set_sink(std::nullopt); }
    size_t containing(std::string_view text) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const std::string& l : lines_) n += l.find(text) != std::string::npos;
        return n;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace

TEST(DeviceChangingFolder, OneObjectThatCantBeReadIsAskedAgainOrLeftOutOthersEndTheListing) {
    enum class Fault { EmptyOk, GarbledOk, InvalidHandle, EmptyOkOnce, Disconnect, Silent, Cancelled };
    const struct {
        const char* label;
        Fault fault;
        int error;   // the listing's error code; 0: it succeeds
        bool listed; // the object is in the listing
    } cases[] = {
        {"an empty answer marked OK", Fault::EmptyOk, 0, false},
        {"a garbled answer marked OK", Fault::GarbledOk, 0, false},
        {"its handle refused: removed meanwhile", Fault::InvalidHandle, 0, false},
        {"an empty answer the first time only", Fault::EmptyOkOnce, 0, true},
        {"the phone disconnects", Fault::Disconnect, 5, false},
        {"the phone falls silent", Fault::Silent, 6, false},
        {"the phone cancels", Fault::Cancelled, 7, false},
    };
    // The roads that read a folder object by object.
    const struct {
        const char* label;
        bool root;         // the storage root, read whole; else /Big in pages
        bool single_lists; // property lists of single objects serve
    } roads[] = {
        {"root by single-object lists", true, true},
        {"root by object info", true, false},
        {"pages by single-object lists", false, true},
        {"pages by object info", false, false},
    };
    for (const auto& road : roads) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road.label) + ", " + c.label);
            // Each case on its own: a failed assertion ends only its case.
            [&] {
                mock::MockPhone phone = mock::MockPhone::new_();
                phone.add_storage(INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
                uint32_t odd = 0;
                for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
                    const std::string path = std::string(road.root ? "/" : "/Big/") + name;
                    auto h = phone.add_file(INTERNAL_STORAGE, path, {}, 1700000000);
                    ASSERT_TRUE(h);
                    if (std::string_view(name) == "c.txt") odd = *h;
                }
                auto link = std::make_shared<Link>();
                WarningLines warnings;
                Device d = qx::testing::open_mock(phone, link);
                d.shared()->prop_list_mode.store(3); // folders are read object by object
                d.shared()->object_lists_refused.store(!road.single_lists);

                size_t asked = 0;
                link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
                    if (!reads_object(cmd, odd)) return std::nullopt;
                    ++asked;
                    switch (c.fault) {
                    case Fault::EmptyOk: return Answer{std::vector<uint8_t>{}, 0x2001, {}};
                    case Fault::GarbledOk: return Answer{std::vector<uint8_t>{1, 2, 3}, 0x2001, {}};
                    case Fault::InvalidHandle: return Answer{std::nullopt, 0x2009, {}};
                    case Fault::EmptyOkOnce:
                        if (asked == 1) return Answer{std::vector<uint8_t>{}, 0x2001, {}};
                        return std::nullopt;
                    case Fault::Disconnect: phone.disconnect(); return std::nullopt;
                    case Fault::Silent: phone.lock()->silent = true; return std::nullopt;
                    case Fault::Cancelled: return Answer{std::nullopt, 0x201F, {}};
                    }
                    return std::nullopt;
                };

                std::vector<std::string> expected{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
                if (!c.listed) std::erase(expected, "c.txt");
                Result<std::vector<Entry>> listing = fail(error::Error::io("not read"));
                if (road.root) {
                    listing = d.list(INTERNAL_STORAGE, "/");
                } else {
                    auto page = d.list_page(INTERNAL_STORAGE, "/Big", 0, 200);
                    if (page) {
                        EXPECT_EQ(page->total, 5u);
                        listing = page->entries;
                    } else {
                        listing = fail(page.error());
                    }
                }
                link->answer = nullptr;

                if (c.error != 0) {
                    ASSERT_FALSE(listing);
                    EXPECT_EQ(listing.error().code(), c.error) << listing.error().message();
                    return;
                }
                ASSERT_TRUE(listing) << listing.error().message();
                EXPECT_EQ(names_of(*listing), expected);
                for (const Entry& e : *listing) EXPECT_EQ(e.path, (road.root ? "/" : "/Big/") + e.name);
                switch (c.fault) {
                case Fault::EmptyOk:
                case Fault::GarbledOk:
                    // Asked again once on each road to it, then left out with a word.
                    EXPECT_EQ(asked, road.single_lists ? 4u : 2u);
                    EXPECT_EQ(warnings.containing("left out"), 1u);
                    break;
                case Fault::EmptyOkOnce:
                    // The second answer serves.
                    EXPECT_EQ(asked, 2u);
                    EXPECT_EQ(warnings.containing("left out"), 0u);
                    break;
                default: break;
                }
                // One object that can't be read, or is gone, tells nothing of
                // whether lists of single objects serve: they still do.
                EXPECT_EQ(d.shared()->object_lists_refused.load(), !road.single_lists);

                // The listing read is the folder as it stands from then on.
                if (!road.root) {
                    auto whole = d.list(INTERNAL_STORAGE, "/Big");
                    ASSERT_TRUE(whole) << whole.error().message();
                    EXPECT_EQ(names_of(*whole), expected);
                }
            }();
        }
    }
}

TEST(DeviceChangingFolder, AnObjectsOwnListThatFailsOnceIsAskedAgain) {
    // The road of a copy that checks its file: one property list of it.
    mock::MockPhone phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    Device d = qx::testing::open_mock(phone, link);
    auto file = d.stat(INTERNAL_STORAGE, "/DCIM/Camera/PXL_20231114_221320123.jpg");
    ASSERT_TRUE(file) << file.error().message();
    size_t asked = 0;
    link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
        if (reads_object(cmd, file->handle) && ++asked == 1) return Answer{std::vector<uint8_t>{}, 0x2001, {}};
        return std::nullopt;
    };
    link->clear();
    Device::SizeSource source;
    auto state = d.object_state(file->handle, source);
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(state->size, file->size);
    EXPECT_TRUE(source.listed);
    EXPECT_FALSE(d.shared()->object_lists_refused.load());
    EXPECT_EQ(link->codes(), (std::vector<uint16_t>{op::GET_OBJECT_PROP_LIST, op::GET_OBJECT_PROP_LIST}));
}

TEST(DeviceChangingFolder, AnObjectsOwnListLostOnTheWayIsNoRefusalOfSuchLists) {
    // Only the phone's own answer says its lists of single objects don't
    // serve: an answer the link couldn't bring (here one past the size an
    // object's list may have) has this one object asked its object info, and
    // the next object is asked its list again.
    mock::MockPhone phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    Device d = qx::testing::open_mock(phone, link);
    auto file = d.stat(INTERNAL_STORAGE, "/DCIM/Camera/PXL_20231114_221320123.jpg");
    ASSERT_TRUE(file) << file.error().message();
    link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
        if (cmd.code == op::GET_OBJECT_PROP_LIST && reads_object(cmd, file->handle))
            return Answer{std::vector<uint8_t>(device::SMALL_ANSWER_CAP + 1), 0x2001, {}};
        return std::nullopt;
    };
    link->clear();
    Device::SizeSource source;
    auto state = d.object_state(file->handle, source);
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(state->size, file->size);
    EXPECT_FALSE(source.listed);
    EXPECT_FALSE(d.shared()->object_lists_refused.load());
    EXPECT_EQ(link->count(op::GET_OBJECT_INFO), 1u);

    link->answer = nullptr;
    link->clear();
    auto again = d.object_state(file->handle, source);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_TRUE(source.listed);
    EXPECT_EQ(link->count(op::GET_OBJECT_INFO), 0u);
}

TEST(DeviceChangingFolder, ListsOfSingleObjectsThatNeverDecodeAreGivenUpAtTheFirstObjectThatIsThere) {
    mock::MockPhone phone = mock::MockPhone::new_();
    phone.add_storage(INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        ASSERT_TRUE(phone.add_file(INTERNAL_STORAGE, std::string("/") + name, {}, 1700000000));
    auto link = std::make_shared<Link>();
    link->answer = [](const SentCommand& cmd) -> std::optional<Answer> {
        if (cmd.code == op::GET_OBJECT_PROP_LIST) return Answer{std::vector<uint8_t>{}, 0x2001, {}};
        return std::nullopt;
    };
    Device d = qx::testing::open_mock(phone, link);
    link->clear();
    auto root = d.list(INTERNAL_STORAGE, "/");
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ(names_of(*root), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
    // The first object's list, asked twice, then every object's info.
    EXPECT_TRUE(d.shared()->object_lists_refused.load());
    EXPECT_EQ(link->count(op::GET_OBJECT_PROP_LIST), 2u);
    EXPECT_EQ(link->count(op::GET_OBJECT_INFO), 5u);
}
