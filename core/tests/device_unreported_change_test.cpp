// A folder that the phone changes while it is read, without telling: an
// object found gone on the way has the folder's handles asked once more, and
// what was added or removed meanwhile is taken in and told to the subscribers
// as the phone's own events would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "device_support_test.hpp"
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

std::vector<std::string> sorted_names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(DeviceUnreportedChange, AFolderChangedUnreportedWhileReadIsAskedAgainOnce) {
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "read whole" : "read in pages");
        mock::MockPhone phone = mock::MockPhone::new_();
        phone.add_storage(INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        uint32_t doomed = 0;
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
            auto h = phone.add_file(INTERNAL_STORAGE, std::string("/Big/") + name, {}, 1700000000);
            ASSERT_TRUE(h);
            if (std::string(name) == "c.txt") doomed = *h;
        }
        auto link = std::make_shared<Link>();
        Device d = qx::testing::open_mock(phone, link);
        d.shared()->prop_list_mode.store(3); // read object by object
        std::mutex mutex;
        std::vector<device::DeviceEvent> told;
        d.subscribe([&](const device::DeviceEvent& event) {
            std::lock_guard lock(mutex);
            told.push_back(event);
        });

        // As the phone is asked about c.txt, it has removed it and added
        // f.txt, and reports neither.
        uint32_t added = 0;
        link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.params.empty() || cmd.params[0] != doomed || added) return std::nullopt;
            phone.lock()->remove_tree(doomed);
            added = *phone.add_file(INTERNAL_STORAGE, "/Big/f.txt", {}, 1700000000);
            return std::nullopt;
        };
        link->clear();
        std::vector<Entry> listed;
        if (whole) {
            auto listing = d.list(INTERNAL_STORAGE, "/Big");
            ASSERT_TRUE(listing) << listing.error().message();
            listed = *listing;
        } else {
            for (uint64_t offset = 0;; offset += 2) {
                auto page = d.list_page(INTERNAL_STORAGE, "/Big", offset, 2);
                ASSERT_TRUE(page) << page.error().message();
                listed.insert(listed.end(), page->entries.begin(), page->entries.end());
                if (offset + 2 >= page->total) break;
            }
        }
        link->answer = nullptr;
        ASSERT_NE(added, 0u);
        // A folder read whole is answered as read; the listing kept takes the
        // change in before the next reader sees it.
        if (!whole)
            EXPECT_EQ(sorted_names(listed), (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "e.txt", "f.txt"}));
        auto big = d.stat(INTERNAL_STORAGE, "/Big");
        ASSERT_TRUE(big);
        const auto handle_asks = [&] {
            const std::vector<SentCommand> sent = link->commands();
            return std::count_if(sent.begin(), sent.end(), [&](const SentCommand& c) {
                return c.code == op::GET_OBJECT_HANDLES && c.params.size() >= 3 && c.params[2] == big->handle;
            });
        };
        EXPECT_EQ(handle_asks(), 2) << "the folder's handles are asked once more";
        {
            std::lock_guard lock(mutex);
            EXPECT_NE(std::find(told.begin(), told.end(), device::DeviceEvent{device::ObjectAdded{added}}), told.end());
        }

        // The folder read again agrees, and asks nothing more.
        auto again = d.list(INTERNAL_STORAGE, "/Big");
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(sorted_names(*again), (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "e.txt", "f.txt"}));
        EXPECT_EQ(handle_asks(), 2);
    }
}

