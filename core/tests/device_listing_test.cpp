// Listings, the listing cache, paths and pages, against the simulated phone.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "device_support_test.hpp"
#include "download_support_test.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"
#include "ptp/datasets.hpp"

using namespace qx;
using device::Device;
using device::Entry;
using mock::INTERNAL_STORAGE;
using qx::testing::Answer;
using qx::testing::Link;
using qx::testing::SentCommand;

namespace op = ptp::codes::op;

namespace {

constexpr uint16_t HANDLES = op::GET_OBJECT_HANDLES;
constexpr uint16_t INFO = op::GET_OBJECT_INFO;
constexpr uint16_t PROP_LIST = op::GET_OBJECT_PROP_LIST;
constexpr uint16_t VALUE = op::GET_OBJECT_PROP_VALUE;

std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.name);
    return out;
}

// A phone whose property lists work only in the "all properties" form.
void refuse_single_properties(Link& link) {
    link.answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == PROP_LIST && c.params.size() >= 3 && c.params[2] != 0xFFFFFFFF) return Answer{{}, 0x2002, {}};
        return std::nullopt;
    };
}

// An MTP phone that answers OperationNotSupported to every property list.
void refuse_prop_lists(Link& link) {
    link.answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == PROP_LIST) return Answer{{}, 0x2005, {}};
        return std::nullopt;
    };
}

struct Fixture {
    mock::MockPhone phone = mock::MockPhone::sample();
    std::shared_ptr<Link> link = std::make_shared<Link>();
};

} // namespace

TEST(DeviceListing, RootIsReadObjectByObjectAndSorted) {
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto root = d.list(INTERNAL_STORAGE, "/");
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ(names(*root), (std::vector<std::string>{"Alarms", "Android", "DCIM", "Documents", "Download", "Movies",
                                                      "Music", "Notifications", "Pictures", "Podcasts", "Ringtones"}));
    // One handle list and one property list of each child, even on a phone
    // with property lists of folders.
    EXPECT_EQ(f.link->count(HANDLES), 1u);
    EXPECT_EQ(f.link->count(INFO), 0u);
    EXPECT_EQ(f.link->count(PROP_LIST), 11u);
    for (const SentCommand& c : f.link->commands())
        if (c.code == PROP_LIST) {
            EXPECT_EQ(c.params, (std::vector<uint32_t>{c.params[0], 0, 0xFFFFFFFF, 0, 0}));
        }
    EXPECT_EQ((*root)[2].path, "/DCIM");
    EXPECT_EQ((*root)[2].parent, 0xFFFFFFFFu);
    EXPECT_EQ((*root)[2].kind, "folder");
}

TEST(DeviceListing, EachPropertyListModeAndItsTransactions) {
    struct Case {
        const char* label;
        std::function<void(Link&)> setup;
        uint8_t mode;
        size_t first_folder;  // transactions of the first non-root listing
        size_t second_folder; // of the next one, with the verdict known
    };
    const Case cases[] = {
        // one handle list + four single-property lists
        {"single properties", [](Link&) {}, 1, 5, 5},
        // handle list + the first refused single-property request + one full list
        {"all properties", refuse_single_properties, 2, 3, 2},
        // handle list + the refused list + per file its object info alone (its
        // 32-bit size field says no more than it can hold; lists of single
        // objects were refused at the root); then no list
        {"object info", refuse_prop_lists, 3, 2 + 3, 1 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        c.setup(*f.link);
        Device d = qx::testing::open_mock(f.phone, f.link);
        ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/"));
        f.link->clear();

        auto camera = d.children(INTERNAL_STORAGE, 10, "/DCIM/Camera");
        ASSERT_TRUE(camera) << camera.error().message();
        EXPECT_EQ(f.link->total(), c.first_folder);
        EXPECT_EQ(d.shared()->prop_list_mode.load(), c.mode);
        EXPECT_EQ(names(*camera), (std::vector<std::string>{"PXL_20231114_221320123.jpg", "PXL_20231115_081502456.jpg",
                                                            "PXL_20231115_090000001.mp4"}));
        const Entry& jpg = (*camera)[0];
        EXPECT_EQ(jpg.handle, 11u);
        EXPECT_EQ(jpg.parent, 10u);
        EXPECT_EQ(jpg.size, 180000u);
        EXPECT_EQ(jpg.format, 0x3801);
        EXPECT_EQ(jpg.kind, "image");
        EXPECT_EQ(jpg.modified, 1700000000);
        EXPECT_EQ(jpg.path, "/DCIM/Camera/PXL_20231114_221320123.jpg");
        EXPECT_EQ((*camera)[2].kind, "video");

        f.link->clear();
        auto documents = d.children(INTERNAL_STORAGE, 3, "/Documents");
        ASSERT_TRUE(documents);
        EXPECT_EQ(f.link->total(), c.second_folder);
        ASSERT_EQ(documents->size(), 1u);
        EXPECT_EQ((*documents)[0].path, "/Documents/notes.txt");
        EXPECT_EQ((*documents)[0].size, 22u);
        EXPECT_EQ((*documents)[0].kind, "document");

        // Cached now: no transaction.
        f.link->clear();
        ASSERT_TRUE(d.children(INTERNAL_STORAGE, 3, "/Documents"));
        EXPECT_EQ(f.link->total(), 0u);
    }
}

TEST(DeviceListing, CachedStatCostsNoTransaction) {
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto first = d.stat(INTERNAL_STORAGE, "/DCIM/Camera/PXL_20231115_090000001.mp4");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_GT(f.link->total(), 0u);
    f.link->clear();
    auto again = d.stat(INTERNAL_STORAGE, "DCIM//./camera/pxl_20231115_090000001.MP4");
    ASSERT_TRUE(again);
    EXPECT_EQ(f.link->total(), 0u);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(again->path, "/DCIM/Camera/PXL_20231115_090000001.mp4");

    // The root needs nothing from the phone at all.
    for (const char* root : {"", "/", "//", "/./"}) {
        auto r = d.stat(0x12345678, root);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, device::root_entry(0x12345678));
    }
    EXPECT_EQ(f.link->total(), 0u);
}

TEST(DeviceListing, StatPrefersExactSpellingAndNamesWhatIsMissing) {
    Fixture f;
    f.phone.add_folder(INTERNAL_STORAGE, "dcim"); // beside DCIM
    (void)f.phone.add_file(INTERNAL_STORAGE, "DCIM/a.jpg", {1, 2, 3}, 1700000000);
    Device d = qx::testing::open_mock(f.phone, f.link);

    auto lower = d.stat(INTERNAL_STORAGE, "/dcim");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->name, "dcim");
    auto upper = d.stat(INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->handle, 9u);
    auto mixed = d.stat(INTERNAL_STORAGE, "/Dcim");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->handle, 9u); // the first case-blind match in listing order

    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"/DCIM/Camra/x.jpg", "\u201C/DCIM/Camra\u201D wasn't found"},
        {"DCIM//nope", "\u201C/DCIM/nope\u201D wasn't found"},
        {"/DCIM/a.jpg/b", "\u201C/DCIM/a.jpg/b\u201D wasn't found"},
        {"DCIM/a.jpg/b/", "\u201CDCIM/a.jpg/b/\u201D wasn't found"},
    };
    for (const Case& c : cases) {
        auto r = d.stat(INTERNAL_STORAGE, c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().code(), 1);
        EXPECT_EQ(r.error().message(), c.message);
    }

    auto file_list = d.list(INTERNAL_STORAGE, "DCIM/a.jpg");
    ASSERT_FALSE(file_list);
    EXPECT_EQ(file_list.error().code(), 14);
    EXPECT_EQ(file_list.error().message(), "\u201CDCIM/a.jpg\u201D is a file, not a folder");
    auto file_page = d.list_page(INTERNAL_STORAGE, "DCIM/a.jpg", 0, 10);
    ASSERT_FALSE(file_page);
    EXPECT_EQ(file_page.error().message(), "\u201CDCIM/a.jpg\u201D is a file, not a folder");
}

TEST(DeviceListing, PagesOfAFullList) {
    Fixture f;
    for (int i = 0; i < 250; ++i)
        (void)f.phone.add_file(INTERNAL_STORAGE, "Big/f" + std::to_string(1000 + i) + ".txt", {}, 1700000000);
    Device d = qx::testing::open_mock(f.phone, f.link);

    struct Case {
        uint64_t offset, limit;
        size_t count;
        const char* first;
    };
    const Case cases[] = {
        {0, 200, 200, "f1000.txt"}, {200, 200, 50, "f1200.txt"}, {300, 200, 0, nullptr},
        {250, 1, 0, nullptr},       {10, 0, 0, nullptr},         {249, UINT64_MAX, 1, "f1249.txt"},
    };
    for (const Case& c : cases) {
        auto page = d.list_page(INTERNAL_STORAGE, "/Big", c.offset, c.limit);
        ASSERT_TRUE(page) << page.error().message();
        EXPECT_EQ(page->total, 250u);
        ASSERT_EQ(page->entries.size(), c.count) << c.offset;
        if (c.first) {
            EXPECT_EQ(page->entries[0].name, c.first);
        }
    }

    auto empty = d.list_page(INTERNAL_STORAGE, "/Alarms", 0, 200);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->total, 0u);
    EXPECT_TRUE(empty->entries.empty());
    f.link->clear();
    ASSERT_TRUE(d.children(INTERNAL_STORAGE, 1, "/Alarms")); // an empty folder is cached too
    EXPECT_EQ(f.link->total(), 0u);
}

TEST(DeviceListing, PageWithoutPropertyListsReadsOnlyThePage) {
    Fixture f;
    for (const char* name : {"c.txt", "a.txt", "b.txt", "d.txt", "e.txt"})
        (void)f.phone.add_file(INTERNAL_STORAGE, std::string("Docs/") + name, {}, 1700000000);
    refuse_prop_lists(*f.link);
    Device d = qx::testing::open_mock(f.phone, f.link);
    ASSERT_TRUE(d.children(INTERNAL_STORAGE, 3, "/Documents")); // learns the verdict
    ASSERT_EQ(d.shared()->prop_list_mode.load(), 3);
    ASSERT_TRUE(d.stat(INTERNAL_STORAGE, "/Docs"));
    f.link->clear();

    auto page = d.list_page(INTERNAL_STORAGE, "/Docs", 1, 2);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, 5u);
    EXPECT_EQ(names(page->entries), (std::vector<std::string>{"a.txt", "b.txt"})); // phone order, unsorted
    EXPECT_EQ(page->entries[0].path, "/Docs/a.txt");
    EXPECT_EQ(f.link->codes(), (std::vector<uint16_t>{HANDLES, INFO, INFO}));

    // The next page reads only its own objects: the handles are known.
    f.link->clear();
    auto last = d.list_page(INTERNAL_STORAGE, "/Docs", 4, 2);
    ASSERT_TRUE(last);
    EXPECT_EQ(names(last->entries), (std::vector<std::string>{"e.txt"}));
    EXPECT_EQ(f.link->codes(), (std::vector<uint16_t>{INFO}));

    // The whole listing reads the two objects no page read, and is sorted;
    // pages keep the phone's order, without a transaction.
    f.link->clear();
    auto whole = d.list(INTERNAL_STORAGE, "/Docs");
    ASSERT_TRUE(whole);
    EXPECT_EQ(names(*whole), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
    EXPECT_EQ(f.link->codes(), (std::vector<uint16_t>{INFO, INFO}));
    f.link->clear();
    auto again = d.list_page(INTERNAL_STORAGE, "/Docs", 0, 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(names(again->entries), (std::vector<std::string>{"c.txt", "a.txt"}));
    EXPECT_EQ(f.link->total(), 0u);

    // So is a folder listed whole before any page of it: its pages never
    // depend on who read it first.
    d.invalidate_all();
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Docs"));
    f.link->clear();
    auto cached = d.list_page(INTERNAL_STORAGE, "/Docs", 0, 2);
    ASSERT_TRUE(cached);
    EXPECT_EQ(names(cached->entries), (std::vector<std::string>{"c.txt", "a.txt"}));
    EXPECT_EQ(f.link->total(), 0u);

    // A storage root is always read whole, and paged in the listing's order.
    f.link->clear();
    auto root = d.list_page(INTERNAL_STORAGE, "/", 0, 2);
    ASSERT_TRUE(root);
    EXPECT_EQ(names(root->entries), (std::vector<std::string>{"Alarms", "Android"}));
}

namespace {

// A phone whose property lists do not serve (unless `lists`), with a folder
// /Big of `files` files whose phone order (newest name first) is not the
// listing's order.
struct PagedFixture : Fixture {
    uint32_t big = 0;
    bool lists = false;

    // `first_handle`, when given, is the first handle the folder's files take.
    explicit PagedFixture(int files, uint32_t first_handle = 0, bool with_lists = false) : lists(with_lists) {
        if (first_handle != 0) phone.lock()->next_handle = first_handle;
        for (int i = files - 1; i >= 0; --i) {
            char name[32];
            std::snprintf(name, sizeof name, "Big/f%04d.txt", i);
            (void)phone.add_file(INTERNAL_STORAGE, name, {}, 1700000000);
        }
        if (!lists) refuse_prop_lists(*link);
    }

    Device open() {
        Device d = qx::testing::open_mock(phone, link);
        if (!lists) d.shared()->prop_list_mode.store(3);
        auto folder = d.stat(INTERNAL_STORAGE, "/Big");
        EXPECT_TRUE(folder);
        if (folder) big = folder->handle;
        link->clear();
        return d;
    }

    // The folder's handles asked for since the last clear.
    size_t handle_reads() const {
        size_t n = 0;
        for (const SentCommand& c : link->commands())
            if (c.code == HANDLES && c.params.size() >= 3 && c.params[2] == big) ++n;
        return n;
    }
};

// Pages as a browser window asks for them: a first page of 200, then steps as
// large as what has arrived. The names in the order received.
std::vector<std::string> read_as_a_window(const Device& d, uint64_t* pages = nullptr) {
    std::vector<std::string> received;
    uint64_t step = 200;
    for (;;) {
        auto page = d.list_page(INTERNAL_STORAGE, "/Big", received.size(), step);
        EXPECT_TRUE(page) << page.error().message();
        if (!page || page->entries.empty()) break;
        if (pages) ++*pages;
        for (const Entry& e : page->entries) received.push_back(e.name);
        step = std::max<uint64_t>(200, received.size());
        if (received.size() >= page->total) break;
    }
    return received;
}

} // namespace

TEST(DeviceListing, AFolderReadInPagesAsksForItsHandlesOnceAndEachObjectOnce) {
    PagedFixture f(1000);
    Device d = f.open();
    uint64_t pages = 0;
    const std::vector<std::string> received = read_as_a_window(d, &pages);
    EXPECT_EQ(pages, 4u); // 200, 200, 400, 200
    ASSERT_EQ(received.size(), 1000u);
    EXPECT_EQ(received.front(), "f0999.txt"); // the phone's order
    EXPECT_EQ(received.back(), "f0000.txt");
    EXPECT_EQ(f.handle_reads(), 1u);
    EXPECT_EQ(f.link->count(INFO), 1000u);

    // The last page made the folder's listing: it is cached, sorted.
    f.link->clear();
    auto whole = d.list(INTERNAL_STORAGE, "/Big");
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 1000u);
    EXPECT_EQ(whole->front().name, "f0000.txt");
    EXPECT_EQ(whole->front().path, "/Big/f0000.txt");
    EXPECT_EQ(read_as_a_window(d), received);
    EXPECT_EQ(f.link->total(), 0u);

    // A change on the phone drops all of it.
    d.invalidate_all();
    ASSERT_TRUE(d.stat(INTERNAL_STORAGE, "/Big"));
    f.link->clear();
    EXPECT_EQ(read_as_a_window(d), received);
    EXPECT_EQ(f.handle_reads(), 1u);
    EXPECT_EQ(f.link->count(INFO), 1000u);
}

TEST(DeviceListing, AWholeReadAndPagesOfOneFolderShareTheirReads) {
    PagedFixture f(600);
    Device d = f.open();
    // A whole read between two pages reads only what the first page did not.
    auto first = d.list_page(INTERNAL_STORAGE, "/Big", 0, 200);
    ASSERT_TRUE(first);
    ASSERT_TRUE(d.children(INTERNAL_STORAGE, f.big, "/Big"));
    EXPECT_EQ(f.handle_reads(), 1u);
    EXPECT_EQ(f.link->count(INFO), 600u);
    f.link->clear();
    auto second = d.list_page(INTERNAL_STORAGE, "/Big", 200, 200);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->entries.size(), 200u);
    EXPECT_EQ(second->entries.front().name, "f0399.txt"); // still the phone's order
    EXPECT_EQ(f.link->total(), 0u);

    // Both at once, on two threads: the handles are asked for once, every
    // object is read once, and the pages bring each entry once.
    d.invalidate_all();
    ASSERT_TRUE(d.stat(INTERNAL_STORAGE, "/Big"));
    f.link->clear();
    std::vector<std::string> received;
    std::thread pages([&] { received = read_as_a_window(d); });
    auto whole = d.list(INTERNAL_STORAGE, "/Big");
    pages.join();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 600u);
    EXPECT_EQ(f.handle_reads(), 1u);
    EXPECT_EQ(f.link->count(INFO), 600u);
    std::vector<std::string> sorted = received;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted, names(*whole));
}

namespace {

// The names of the files and folders the phone holds in /Big now, sorted.
std::vector<std::string> held_now(const PagedFixture& f) {
    std::vector<std::string> out;
    const auto state = f.phone.lock();
    const std::optional<uint32_t> big = state->find(INTERNAL_STORAGE, "Big");
    if (!big) return out;
    for (const uint32_t h : state->children(*big))
        if (const mock::Object* o = state->get(h); o && !o->incomplete) out.push_back(o->name);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> sorted_names(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The phone of a PagedFixture opened with its property lists serving, or
// with the phone known to read folders object by object.
Device open_reading(PagedFixture& f, bool lists) {
    if (lists) f.link->answer = nullptr;
    Device d = qx::testing::open_mock(f.phone, f.link);
    if (!lists) d.shared()->prop_list_mode.store(3);
    auto folder = d.stat(INTERNAL_STORAGE, "/Big");
    EXPECT_TRUE(folder);
    if (folder) f.big = folder->handle;
    f.link->clear();
    return d;
}

// The objects of /Big asked for one by one since the last clear.
size_t object_reads(const PagedFixture& f) {
    size_t n = 0;
    for (const SentCommand& c : f.link->commands())
        if (c.code == INFO || (c.code == PROP_LIST && !c.params.empty() && c.params[0] != f.big)) ++n;
    return n;
}

} // namespace

// Each road that counts a folder before it reads it: the window measures a
// folder against its memory before its first page, the new-photo count sees
// whether it may keep a folder, a copy counts a folder's objects before it
// plans them. The phone lists the folder's handles once for the count and the
// read, which reads the folder's objects by its property list where those
// serve; the count's reading holds no entry until its first object is read; a
// kept folder is counted without asking the phone.
TEST(DeviceListing, ACountAndTheReadThatFollowsItAskForTheFoldersHandlesOnce) {
    enum class Road { WindowPages, WholeList, ScanKept, ScanObjectByObject, CopyWalk };
    struct Case {
        const char* label;
        Road road;
    };
    const Case cases[] = {{"count, then pages", Road::WindowPages},
                          {"count, then the whole listing", Road::WholeList},
                          {"new-photo count of a folder it keeps", Road::ScanKept},
                          {"new-photo count of a folder too big to keep", Road::ScanObjectByObject},
                          {"a copy's count and listing", Road::CopyWalk}};
    for (const Case& c : cases) {
        for (const bool lists : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (lists ? ", property lists" : ", object by object"));
            PagedFixture f(300);
            Device d = open_reading(f, lists);
            size_t read = 0;
            switch (c.road) {
            case Road::WindowPages:
            case Road::WholeList: {
                auto counted = d.count_items(INTERNAL_STORAGE, "/Big");
                ASSERT_TRUE(counted) << counted.error().message();
                EXPECT_EQ(*counted, 300u);
                {
                    std::lock_guard lock(d.shared()->cache_lock);
                    const auto& readings = d.shared()->paged_folders;
                    const auto paged = readings.find({INTERNAL_STORAGE, f.big});
                    EXPECT_NE(paged, readings.end());
                    if (paged != readings.end()) {
                        EXPECT_EQ(paged->second->handles.size(), 300u);
                        EXPECT_TRUE(paged->second->entries.empty()); // five bytes an object until it is read
                    }
                }
                if (c.road == Road::WindowPages) {
                    read = read_as_a_window(d).size();
                } else {
                    auto whole = d.list(INTERNAL_STORAGE, "/Big");
                    ASSERT_TRUE(whole) << whole.error().message();
                    read = whole->size();
                }
                break;
            }
            case Road::ScanKept:
            case Road::ScanObjectByObject: {
                d.shared()->scan_keep_limit.store(c.road == Road::ScanKept ? 1000 : 10);
                auto kept = d.scanned_children(INTERNAL_STORAGE, f.big, "/Big", 0, [&](Entry&&) -> Status {
                    ++read;
                    return {};
                });
                ASSERT_TRUE(kept) << kept.error().message();
                EXPECT_EQ(kept->has_value(), c.road == Road::ScanKept);
                if (kept->has_value()) read = (**kept)->size();
                break;
            }
            case Road::CopyWalk: {
                uint64_t objects = 0;
                auto listing = d.checked_children(INTERNAL_STORAGE, f.big, "/Big", 0, [&](uint64_t n) -> Status {
                    objects = n;
                    return {};
                });
                ASSERT_TRUE(listing) << listing.error().message();
                EXPECT_EQ(objects, 300u);
                read = (*listing)->size();
                break;
            }
            }
            EXPECT_EQ(read, 300u);
            EXPECT_EQ(f.handle_reads(), 1u);
            EXPECT_EQ(object_reads(f), lists && c.road != Road::ScanObjectByObject ? 0u : 300u);

            // A folder kept, or being read, is counted from what is kept.
            if (c.road == Road::ScanObjectByObject) continue;
            f.link->clear();
            auto counted = d.count_items(INTERNAL_STORAGE, "/Big");
            ASSERT_TRUE(counted);
            EXPECT_EQ(*counted, 300u);
            EXPECT_EQ(f.handle_reads(), 0u);
        }
    }
}

// A folder counted, then changed by this program or by the phone, or its
// listings dropped, and then read: the read lists the folder as the phone
// holds it now, whatever the count opened for it.
TEST(DeviceListing, AReadAfterACountListsTheFolderAsThePhoneHoldsItNow) {
    enum class Act {
        ReplaceUpload,
        Upload,
        Delete,
        Rename,
        MoveAway,
        MoveIn,
        CopyIn,
        MakeFolder,
        PhoneAdds,
        PhoneRemoves,
        DropEvery,
        ForgetFolder,
        NewSession
    };
    struct Case {
        const char* label;
        Act act;
    };
    const Case cases[] = {{"a copy to the phone that replaces a file", Act::ReplaceUpload},
                          {"a copy to the phone", Act::Upload},
                          {"a file deleted", Act::Delete},
                          {"a file renamed", Act::Rename},
                          {"a file moved away", Act::MoveAway},
                          {"a file moved in", Act::MoveIn},
                          {"a file copied in", Act::CopyIn},
                          {"a folder made", Act::MakeFolder},
                          {"the phone adds a file", Act::PhoneAdds},
                          {"the phone removes a file", Act::PhoneRemoves},
                          {"every listing dropped", Act::DropEvery},
                          {"the folder to be read again", Act::ForgetFolder},
                          {"the phone reset and numbering its objects anew", Act::NewSession}};
    const std::vector<uint8_t> replacement{1, 2, 3, 4, 5};
    for (const Case& c : cases) {
        for (const int way : {0, 1, 2, 3, 4, 5}) {
            enum class Read { Pages, Whole, Scan };
            const Read how = static_cast<Read>(way % 3);
            const bool lists = way >= 3;
            const char* const reads[] = {", then pages", ", then the whole listing", ", then the new-photo count"};
            SCOPED_TRACE(std::string(c.label) + reads[way % 3] + (lists ? ", property lists" : ", object by object"));
            PagedFixture f(300);
            Device d = open_reading(f, lists);
            qx::testing::EventLog log(d);
            qx::testing::TempDir dir;
            auto counted = d.count_items(INTERNAL_STORAGE, "/Big");
            ASSERT_TRUE(counted) << counted.error().message();
            ASSERT_EQ(*counted, 300u);
            switch (c.act) {
            case Act::ReplaceUpload:
            case Act::Upload: {
                const auto local = dir / (c.act == Act::ReplaceUpload ? "f0123.txt" : "new.txt");
                qx::testing::write_local(local, replacement);
                transfer::TransferOptions options;
                options.collision = transfer::Collision::Replace;
                auto up =
                    d.upload_many({local.native()}, INTERNAL_STORAGE, "/Big", options, transfer::Control(), nullptr);
                ASSERT_TRUE(up) << up.error().message();
                break;
            }
            case Act::Delete: ASSERT_TRUE(d.delete_(INTERNAL_STORAGE, "/Big/f0100.txt")); break;
            case Act::Rename: ASSERT_TRUE(d.rename(INTERNAL_STORAGE, "/Big/f0100.txt", "renamed.txt")); break;
            case Act::MoveAway:
                ASSERT_TRUE(d.move_to(INTERNAL_STORAGE, "/Big/f0100.txt", INTERNAL_STORAGE, "/Documents"));
                break;
            case Act::MoveIn:
                ASSERT_TRUE(d.move_to(INTERNAL_STORAGE, "/Documents/notes.txt", INTERNAL_STORAGE, "/Big"));
                break;
            case Act::CopyIn:
                ASSERT_TRUE(d.copy_to(INTERNAL_STORAGE, "/Documents/notes.txt", INTERNAL_STORAGE, "/Big"));
                break;
            case Act::MakeFolder: ASSERT_TRUE(d.mkdir(INTERNAL_STORAGE, "/Big/Sub")); break;
            case Act::PhoneAdds:
                ASSERT_TRUE(f.phone.phone_adds_file(INTERNAL_STORAGE, "Big/new.txt", {1}, 1700000000));
                ASSERT_TRUE(log.wait_for(1));
                break;
            case Act::PhoneRemoves:
                ASSERT_TRUE(f.phone.phone_removes(INTERNAL_STORAGE, "Big/f0100.txt"));
                ASSERT_TRUE(log.wait_for(1));
                break;
            case Act::DropEvery:
                (void)f.phone.add_file(INTERNAL_STORAGE, "Big/unannounced.txt", {1}, 1700000000);
                d.invalidate_all();
                break;
            case Act::ForgetFolder:
                (void)f.phone.add_file(INTERNAL_STORAGE, "Big/unannounced.txt", {1}, 1700000000);
                ASSERT_TRUE(d.forget_folder(INTERNAL_STORAGE, "/Big"));
                break;
            case Act::NewSession: {
                // The phone was reset and opened in a new session, where it
                // numbers its objects anew, as the session leaves it after
                // the reset: a command that names objects is refused until
                // the handles known before are dropped.
                (void)f.phone.add_file(INTERNAL_STORAGE, "Big/unannounced.txt", {1}, 1700000000);
                f.phone.lock()->renumber();
                std::lock_guard lock(d.shared()->session_lock);
                d.shared()->session->set_renumbered(true);
                break;
            }
            }
            std::vector<Entry> read;
            if (how == Read::Pages) {
                // By position, as a window asks: a position gone is left
                // out of its page.
                for (uint64_t position = 0;; position += 200) {
                    auto page = d.list_page(INTERNAL_STORAGE, "/Big", position, 200);
                    ASSERT_TRUE(page) << page.error().message();
                    read.insert(read.end(), page->entries.begin(), page->entries.end());
                    if (position + 200 >= page->total) break;
                }
            } else if (how == Read::Whole) {
                auto whole = d.list(INTERNAL_STORAGE, "/Big");
                ASSERT_TRUE(whole) << whole.error().message();
                read = *whole;
            } else {
                const auto scan = [&](uint32_t folder) {
                    return d.scanned_children(INTERNAL_STORAGE, folder, "/Big", 0, [&](Entry&& e) -> Status {
                        read.push_back(std::move(e));
                        return {};
                    });
                };
                auto kept = scan(f.big);
                // After a reset the folder is found again by its path, as
                // the scan's walk does.
                if (!kept && session::is_reset_refusal(kept.error())) {
                    auto again = d.stat(INTERNAL_STORAGE, "/Big");
                    ASSERT_TRUE(again) << again.error().message();
                    kept = scan(again->handle);
                }
                ASSERT_TRUE(kept) << kept.error().message();
                ASSERT_TRUE(kept->has_value());
                read = ***kept;
            }
            EXPECT_EQ(sorted_names(names(read)), held_now(f));
            if (c.act == Act::ReplaceUpload) {
                const auto it =
                    std::find_if(read.begin(), read.end(), [](const Entry& e) { return e.name == "f0123.txt"; });
                ASSERT_NE(it, read.end());
                EXPECT_EQ(it->size, replacement.size());
            }
        }
    }
}

TEST(DeviceListing, PagesOfAFolderWhosePropertyListsFailBringEachEntryOnce) {
    // Property lists are not known not to serve (not yet learnt, or learnt on
    // another folder) but fail for this one: the first page reads only its
    // own objects, not the whole folder first, and every page keeps the
    // phone's order.
    for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(mode));
        PagedFixture f(500);
        Device d = f.open();
        d.shared()->prop_list_mode.store(mode);
        auto first = d.list_page(INTERNAL_STORAGE, "/Big", 0, 200);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->total, 500u);
        ASSERT_EQ(first->entries.size(), 200u);
        EXPECT_EQ(first->entries.front().name, "f0499.txt");
        EXPECT_EQ(f.handle_reads(), 1u);
        EXPECT_EQ(f.link->count(INFO), 200u);
        d.invalidate_all();
        ASSERT_TRUE(d.stat(INTERNAL_STORAGE, "/Big"));
        d.shared()->prop_list_mode.store(mode);
        f.link->clear();
        const std::vector<std::string> received = read_as_a_window(d);
        EXPECT_EQ(f.handle_reads(), 1u);
        EXPECT_EQ(f.link->count(INFO), 500u);
        ASSERT_EQ(received.size(), 500u);
        EXPECT_EQ(received.front(), "f0499.txt");
        EXPECT_EQ(received.back(), "f0000.txt");
        std::vector<std::string> sorted = received;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    }
}

TEST(DeviceListing, APageThatFailsKeepsNothingForTheNext) {
    PagedFixture f(300);
    Device d = f.open();
    ASSERT_TRUE(d.list_page(INTERNAL_STORAGE, "/Big", 0, 100));
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == INFO) return Answer{{}, 0x2002, {}};
        return std::nullopt;
    };
    auto failed = d.list_page(INTERNAL_STORAGE, "/Big", 100, 100);
    ASSERT_FALSE(failed);
    f.link->answer = nullptr;
    f.link->clear();
    auto again = d.list_page(INTERNAL_STORAGE, "/Big", 0, 100);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->entries.size(), 100u);
    EXPECT_EQ(f.handle_reads(), 1u);
    EXPECT_EQ(f.link->count(INFO), 100u);
}

TEST(DeviceListing, PropertyListAnswersAreFiltered) {
    // The all-properties answer names the folder itself, an object outside it and
    // an object without a name: all three are left out of the list (the one
    // without a name is read on its own: its property list, which has no name
    // either, then its object info and 64-bit size).
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    d.shared()->prop_list_mode.store(2);
    using ptp::data::Value;
    std::vector<ptp::datasets::PropListEntry> list = {
        {10, 0xDC07, Value::Str{"Camera"}},                                                   // the folder itself
        {10, 0xDC02, Value::U16{0x3001}},      {18, 0xDC07, Value::Str{"boarding-pass.pdf"}}, // lives elsewhere
        {11, 0xDC07, Value::Str{"first.jpg"}}, {11, 0xDC02, Value::U16{0x3801}},
        {11, 0xDC04, Value::U64{5000000000}},  {11, 0xDC08, Value::Str{"20240102T030405Z"}},
        {11, 0xDC87, Value::U32{4000}},        {11, 0xDC88, Value::U32{0}},
        {11, 0xDC89, Value::I32{-5}},          {12, 0xDC02, Value::U16{0x3801}}, // no name
        {13, 0xDC07, Value::Str{"clip.mp4"}},  {13, 0xDC04, Value::I16{-1}},     // no unsigned reading: size 0
        {13, 0xDC89, Value::U64{1500}},        {13, 0xDC09, Value::U32{7}},      // not a text: no date
    };
    const auto bytes = ptp::datasets::encode_prop_list(list);
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == PROP_LIST) return Answer{bytes, 0x2001, {}};
        return std::nullopt;
    };
    auto camera = d.children(INTERNAL_STORAGE, 10, "/DCIM/Camera");
    ASSERT_TRUE(camera) << camera.error().message();
    EXPECT_EQ(f.link->codes(), (std::vector<uint16_t>{HANDLES, PROP_LIST, PROP_LIST, INFO}));
    ASSERT_EQ(camera->size(), 3u);
    const Entry& clip = (*camera)[0];
    EXPECT_EQ(clip.name, "clip.mp4");
    EXPECT_EQ(clip.size, 0u);
    EXPECT_EQ(clip.duration_ms, 1500u);
    EXPECT_EQ(clip.modified, std::nullopt);
    EXPECT_EQ(clip.format, 0x3000);
    EXPECT_EQ(clip.kind, "video");
    EXPECT_EQ(clip.storage_id, INTERNAL_STORAGE);
    const Entry& first = (*camera)[1];
    EXPECT_EQ(first.name, "first.jpg");
    EXPECT_EQ(first.size, 5000000000u);
    EXPECT_EQ(first.created, 1704164645);
    EXPECT_EQ(first.modified, 1704164645); // takes the creation date
    EXPECT_EQ(first.width, 4000u);
    EXPECT_EQ(first.height, std::nullopt);
    EXPECT_EQ(first.duration_ms, std::nullopt);
    EXPECT_EQ(first.parent, 10u);
    EXPECT_EQ((*camera)[2].name, "PXL_20231115_081502456.jpg"); // from GetObjectInfo
    EXPECT_EQ((*camera)[2].size, 210000u);
}

TEST(DeviceListing, SinglePropertiesMissingASizeReadsThatObject) {
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    // The phone leaves object 12 out of its answer to the size request.
    f.link->edit_response = nullptr;
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code != PROP_LIST || c.params[2] != 0xDC04) return std::nullopt;
        std::vector<ptp::datasets::PropListEntry> sizes = {{11, 0xDC04, ptp::data::Value::U64{180000}},
                                                           {13, 0xDC04, ptp::data::Value::U64{900000}}};
        return Answer{ptp::datasets::encode_prop_list(sizes), 0x2001, {}};
    };
    auto camera = d.children(INTERNAL_STORAGE, 10, "/DCIM/Camera");
    ASSERT_TRUE(camera);
    EXPECT_EQ(f.link->codes(), (std::vector<uint16_t>{HANDLES, PROP_LIST, PROP_LIST, PROP_LIST, PROP_LIST, PROP_LIST}));
    EXPECT_EQ(f.link->commands().back().params, (std::vector<uint32_t>{12, 0, 0xFFFFFFFF, 0, 0}));
    ASSERT_EQ(camera->size(), 3u);
    EXPECT_EQ((*camera)[1].size, 210000u);
    EXPECT_EQ(d.shared()->prop_list_mode.load(), 1);
}

TEST(DeviceListing, EmptyOrBrokenPropertyListsFallBack) {
    struct Case {
        const char* label;
        std::optional<std::vector<uint8_t>> answer;
        uint16_t code;
        uint8_t mode;
    };
    const Case cases[] = {
        {"empty lists", qx::testing::handle_array({}), 0x2001, 3},
        {"malformed lists", std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 1}, 0x2001, 3},
        {"refused", std::nullopt, 0x2002, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        Device d = qx::testing::open_mock(f.phone, f.link);
        f.link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == PROP_LIST) return Answer{c.answer, c.code, {}};
            return std::nullopt;
        };
        auto camera = d.children(INTERNAL_STORAGE, 10, "/DCIM/Camera");
        ASSERT_TRUE(camera) << camera.error().message();
        EXPECT_EQ(camera->size(), 3u);
        EXPECT_EQ(f.link->count(INFO), 3u);
        EXPECT_EQ(d.shared()->prop_list_mode.load(), c.mode);
    }
}

TEST(DeviceListing, AFolderIsNeverItsOwnChild) {
    // A phone that lists a folder among its own children, on every listing path.
    for (uint8_t mode : {0, 3}) {
        SCOPED_TRACE(mode);
        Fixture f;
        Device d = qx::testing::open_mock(f.phone, f.link);
        d.shared()->prop_list_mode.store(mode);
        f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
            if (c.code == HANDLES && c.params[2] == 10)
                return Answer{qx::testing::handle_array({11, 10, 12}), 0x2001, {}};
            return std::nullopt;
        };
        auto camera = d.children(INTERNAL_STORAGE, 10, "/DCIM/Camera");
        ASSERT_TRUE(camera);
        EXPECT_EQ(names(*camera),
                  (std::vector<std::string>{"PXL_20231114_221320123.jpg", "PXL_20231115_081502456.jpg"}));
        for (const SentCommand& c : f.link->commands())
            if (c.code == INFO) {
                EXPECT_NE(c.params[0], 10u);
            }

        auto page = d.list_page(INTERNAL_STORAGE, "/DCIM/Camera", 0, 10);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->total, 2u);
    }
}

TEST(DeviceListing, VanishedChildIsLeftOutOtherErrorsCacheNothing) {
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    d.shared()->prop_list_mode.store(3);
    d.shared()->object_lists_refused.store(true);
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == INFO && c.params[0] == 12) return Answer{{}, 0x2009, {}};
        return std::nullopt;
    };
    auto camera = d.children(INTERNAL_STORAGE, 10, "/DCIM/Camera");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->size(), 2u);

    d.invalidate(INTERNAL_STORAGE, 10);
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == INFO && c.params[0] == 12) return Answer{{}, 0x2002, {}};
        return std::nullopt;
    };
    auto failed = d.children(INTERNAL_STORAGE, 10, "/DCIM/Camera");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), 9);
    f.link->answer = nullptr;
    f.link->clear();
    ASSERT_TRUE(d.children(INTERNAL_STORAGE, 10, "/DCIM/Camera"));
    EXPECT_EQ(f.link->count(HANDLES), 1u); // the failure was not cached
}

TEST(DeviceListing, LargeFilesGetTheirTrueSize) {
    Fixture f;
    ASSERT_TRUE(f.phone.add_synthetic_file(INTERNAL_STORAGE, "Movies/long.mp4", 5'000'000'000ULL, 7, 1700000000));
    Device d = qx::testing::open_mock(f.phone, f.link);
    d.shared()->prop_list_mode.store(3);
    d.shared()->object_lists_refused.store(true);
    auto movies = d.list(INTERNAL_STORAGE, "/Movies");
    ASSERT_TRUE(movies);
    ASSERT_EQ(movies->size(), 1u);
    EXPECT_EQ((*movies)[0].size, 5'000'000'000ULL);
    EXPECT_EQ(f.link->count(VALUE), 1u);

    // Without an answer the 32-bit value stays.
    d.invalidate_all();
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::GET_OBJECT_PROP_VALUE) return Answer{std::vector<uint8_t>{1, 2, 3, 4}, 0x2001, {}};
        return std::nullopt;
    };
    movies = d.list(INTERNAL_STORAGE, "/Movies");
    ASSERT_TRUE(movies);
    EXPECT_EQ((*movies)[0].size, 0xFFFFFFFFu);
    const uint32_t handle = (*movies)[0].handle;
    auto short_answer = d.object_size(handle);
    ASSERT_FALSE(short_answer);
    EXPECT_EQ(short_answer.error().message(), "The phone sent an unexpected answer: dataset too short (bytes)");
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::GET_OBJECT_PROP_VALUE)
            return Answer{std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9}, 0x2001, {}};
        return std::nullopt;
    };
    EXPECT_EQ(d.object_size(handle), 0x100000001ULL);
}

// A phone that fills the object info's 32-bit size field with the low 32 bits
// of a larger size (played small: 3000 bytes said to be 1000). Objects read
// one by one (a storage root always, a folder where the phone's folder lists
// don't serve) show the 64-bit size from one property list of the object, one
// request as the object info takes. Where those lists don't serve either, a
// folder's files cost their object info alone until the phone is seen to give
// low bits (see the next test).
TEST(DeviceListing, ObjectsReadOneByOneShowTheir64BitSize) {
    const struct {
        const char* label;
        bool single_lists;   // lists of single objects serve
        bool has_prop_value; // the phone has the 64-bit size property
        uint64_t shown;
        size_t info;  // object infos asked for, of 4 objects
        size_t value; // 64-bit size properties asked for, of 3 files
    } cases[] = {
        {"lists of single objects", true, true, 3000, 0, 0},
        {"object info, the field's habit not seen yet", false, true, 1000, 4, 0},
        {"no 64-bit property", false, false, 1000, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        mock::MockPhone phone = mock::MockPhone::new_();
        phone.add_storage(INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
        const std::vector<uint8_t> bytes(3000, 7);
        for (const char* path : {"/long.mp4", "/Movies/a.mp4", "/Movies/b.mp4"}) {
            auto h = phone.add_file(INTERNAL_STORAGE, path, bytes, 1700000000);
            ASSERT_TRUE(h);
            phone.lock()->edit(*h)->info_size = 1000;
        }
        auto link = std::make_shared<Link>();
        // Lists of a folder's objects don't serve; of single objects they
        // serve only where the case says so.
        link->answer = [&c](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code != PROP_LIST) return std::nullopt;
            if (cmd.params.size() >= 5 && cmd.params[4] == 0 && c.single_lists) return std::nullopt;
            return Answer{{}, 0x2002, {}};
        };
        if (!c.has_prop_value)
            link->edit_device_info = [](ptp::datasets::DeviceInfo& info) {
                std::erase(info.operations, op::GET_OBJECT_PROP_VALUE);
            };
        Device d = qx::testing::open_mock(phone, link);

        auto root = d.list(INTERNAL_STORAGE, "/");
        ASSERT_TRUE(root) << root.error().message();
        auto movies = d.list(INTERNAL_STORAGE, "/Movies");
        ASSERT_TRUE(movies) << movies.error().message();
        ASSERT_EQ(root->size(), 2u);
        EXPECT_EQ((*root)[0].name, "Movies");
        EXPECT_EQ((*root)[0].size, 0u);
        EXPECT_TRUE((*root)[0].is_folder);
        EXPECT_EQ((*root)[1].size, c.shown);
        EXPECT_EQ((*root)[1].parent, 0xFFFFFFFFu);
        EXPECT_EQ((*root)[1].storage_id, INTERNAL_STORAGE);
        ASSERT_EQ(movies->size(), 2u);
        for (const Entry& e : *movies) {
            EXPECT_EQ(e.size, c.shown) << e.name;
            EXPECT_EQ(e.parent, (*root)[0].handle) << e.name;
            EXPECT_EQ(e.modified, 1700000000) << e.name;
            EXPECT_EQ(e.kind, "video") << e.name;
        }
        EXPECT_EQ(link->count(INFO), c.info);
        EXPECT_EQ(link->count(VALUE), c.value);
        // One request per object where lists of single objects serve.
        size_t single = 0;
        for (const SentCommand& cmd : link->commands())
            if (cmd.code == PROP_LIST && cmd.params.size() >= 5 && cmd.params[4] == 0) ++single;
        EXPECT_EQ(single, c.single_lists ? 4u : c.has_prop_value ? 1u : 0u);
    }
}

// A folder read object by object asks a file's 64-bit size only where its
// 32-bit field can be short: the field says 0xFFFFFFFF, or the phone was seen
// to give a larger size's low 32 bits there (here by the single-object read a
// copy makes before it reads), after which every file's is asked.
TEST(DeviceListing, AFolderReadObjectByObjectAsksThe64BitSizeOnlyWhereTheFieldCanBeShort) {
    mock::MockPhone phone = mock::MockPhone::new_();
    phone.add_storage(INTERNAL_STORAGE, "Internal shared storage", 128000000000ULL, false);
    const std::vector<uint8_t> bytes(3000, 7);
    std::map<std::string, uint32_t> handle;
    for (const auto& [name, field] : std::vector<std::pair<std::string, std::optional<uint32_t>>>{
             {"full.mp4", 0xFFFFFFFFu}, {"plain.jpg", std::nullopt}, {"short.mp4", 1000u}}) {
        auto h = phone.add_file(INTERNAL_STORAGE, "/Movies/" + name, bytes, 1700000000);
        ASSERT_TRUE(h);
        handle[name] = *h;
        if (field) phone.lock()->edit(*h)->info_size = *field;
    }
    auto link = std::make_shared<Link>();
    link->answer = [](const SentCommand& cmd) -> std::optional<Answer> {
        if (cmd.code == PROP_LIST) return Answer{{}, 0x2002, {}};
        return std::nullopt;
    };
    Device d = qx::testing::open_mock(phone, link);
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/"));
    const auto sizes = [&] {
        d.invalidate_all();
        link->clear();
        auto movies = d.list(INTERNAL_STORAGE, "/Movies");
        EXPECT_TRUE(movies) << movies.error().message();
        std::map<std::string, uint64_t> found;
        if (movies)
            for (const Entry& e : *movies) found[e.name] = e.size;
        return found;
    };

    EXPECT_EQ(sizes(), (std::map<std::string, uint64_t>{{"full.mp4", 3000}, {"plain.jpg", 3000}, {"short.mp4", 1000}}));
    EXPECT_EQ(link->count(INFO), 1u + 3u); // the folder on the way, then its files
    EXPECT_EQ(link->count(VALUE), 1u);

    Device::SizeSource source;
    auto single = d.object(handle["short.mp4"], source);
    ASSERT_TRUE(single) << single.error().message();
    EXPECT_EQ(single->size, 3000u);
    EXPECT_TRUE(source.wide);

    EXPECT_EQ(sizes(), (std::map<std::string, uint64_t>{{"full.mp4", 3000}, {"plain.jpg", 3000}, {"short.mp4", 3000}}));
    EXPECT_EQ(link->count(INFO), 1u + 3u);
    EXPECT_EQ(link->count(VALUE), 3u);
}

TEST(DeviceListing, ObjectSizeNeedsGetObjectPropValue) {
    Fixture f;
    f.link->edit_device_info = [](ptp::datasets::DeviceInfo& info) { std::erase(info.operations, 0x9803); };
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto r = d.object_size(11);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "The phone doesn't support file sizes over 4 GB");
    EXPECT_EQ(f.link->total(), 0u);
}

TEST(DeviceListing, HandleListsThatLieAboutTheirCount) {
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        // Claims a billion handles, carries two.
        if (c.code == HANDLES)
            return Answer{std::vector<uint8_t>{0, 0xCA, 0x9A, 0x3B, 1, 0, 0, 0, 2, 0, 0, 0}, 0x2001, {}};
        return std::nullopt;
    };
    auto r = d.handles(INTERNAL_STORAGE, 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), 8);
    EXPECT_EQ(r.error().message(), "The phone sent an unexpected answer: dataset too short (u32 array)");
}

TEST(DeviceListing, AnObjectAddedWhileItsFolderIsReadIsNeverLost) {
    // The phone adds a file just after it answered the folder's handles, and
    // its event arrives before the read ends: the next read shows the file,
    // whether a page or the whole folder was read first, with or without
    // property lists.
    struct Case {
        const char* label;
        bool pages;
        bool prop_lists;
    };
    const Case cases[] = {{"page first, by object", true, false},
                          {"whole read first, by object", false, false},
                          {"page first, property lists", true, true},
                          {"whole read first, property lists", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PagedFixture f(300);
        if (c.prop_lists) f.link->answer = nullptr;
        Device d = qx::testing::open_mock(f.phone, f.link);
        if (!c.prop_lists) d.shared()->prop_list_mode.store(3);
        qx::testing::EventLog log(d);
        const auto big = d.stat(INTERNAL_STORAGE, "/Big");
        ASSERT_TRUE(big);
        bool added = false;
        f.link->edit_response = [&](const SentCommand& sent, uint16_t&, std::vector<uint32_t>&) {
            if (added || sent.code != HANDLES || sent.params.size() < 3 || sent.params[2] != big->handle) return;
            added = true;
            ASSERT_TRUE(f.phone.phone_adds_file(INTERNAL_STORAGE, "Big/new.txt", {1}, 1700000000));
            ASSERT_TRUE(log.wait_for(1));
        };
        const auto read = [&]() -> std::vector<std::string> {
            if (c.pages) return read_as_a_window(d);
            auto whole = d.list(INTERNAL_STORAGE, "/Big");
            EXPECT_TRUE(whole);
            return whole ? names(*whole) : std::vector<std::string>{};
        };
        (void)read();
        ASSERT_TRUE(added);
        const std::vector<std::string> again = read();
        EXPECT_EQ(again.size(), 301u);
        EXPECT_NE(std::find(again.begin(), again.end(), "new.txt"), again.end());
        auto whole = d.list(INTERNAL_STORAGE, "/Big");
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->size(), 301u);
    }
}

TEST(DeviceListing, ForgettingAFolderReadsItAgain) {
    // A file the phone added without telling shows once the folder is forgotten.
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Documents"));
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Music"));
    ASSERT_TRUE(f.phone.add_file(INTERNAL_STORAGE, "Documents/quiet.txt", {1}, 1700000000));
    EXPECT_EQ(names(*d.list(INTERNAL_STORAGE, "/Documents")), (std::vector<std::string>{"notes.txt"}));

    ASSERT_TRUE(d.forget_folder(INTERNAL_STORAGE, "/Documents"));
    f.link->clear();
    auto documents = d.list(INTERNAL_STORAGE, "/Documents");
    ASSERT_TRUE(documents);
    EXPECT_EQ(names(*documents), (std::vector<std::string>{"notes.txt", "quiet.txt"}));
    EXPECT_EQ(f.link->count(HANDLES), 1u);
    f.link->clear();
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Music")); // other folders stay cached
    EXPECT_EQ(f.link->total(), 0u);

    // A folder that is no longer there drops every listing.
    ASSERT_TRUE(d.forget_folder(INTERNAL_STORAGE, "/Gone"));
    f.link->clear();
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Music"));
    EXPECT_GT(f.link->count(HANDLES), 0u);
}

TEST(DeviceListing, PhoneEventsAreTakenIntoCachedListings) {
    struct Case {
        const char* label;
        bool paged;
    };
    for (const Case c : {Case{"property lists", false}, Case{"read by pages", true}}) {
        SCOPED_TRACE(c.label);
        PagedFixture f(250);
        if (!c.paged) f.link->answer = nullptr;
        Device d = qx::testing::open_mock(f.phone, f.link);
        if (c.paged) d.shared()->prop_list_mode.store(3);
        qx::testing::EventLog log(d);
        ASSERT_EQ(read_as_a_window(d).size(), 250u);
        ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Documents"));

        // Added: the new object alone is read.
        ASSERT_TRUE(f.phone.phone_adds_file(INTERNAL_STORAGE, "Big/a-new.txt", {1}, 1700000000));
        ASSERT_TRUE(log.wait_for(1));
        f.link->clear();
        std::vector<std::string> listed = read_as_a_window(d);
        ASSERT_EQ(listed.size(), 251u);
        // In the listing's order, or, read by pages, last in the phone's: a
        // window that read the folder before keeps its positions.
        EXPECT_EQ(c.paged ? listed.back() : listed.front(), "a-new.txt");
        // Its own property list, or without those its object info and size.
        const std::vector<uint16_t> one_object =
            c.paged ? std::vector<uint16_t>{INFO, VALUE} : std::vector<uint16_t>{PROP_LIST};
        EXPECT_EQ(f.link->codes(), one_object);

        // Removed: nothing is asked.
        ASSERT_TRUE(f.phone.phone_removes(INTERNAL_STORAGE, "/Big/f0007.txt"));
        ASSERT_TRUE(log.wait_for(2));
        f.link->clear();
        listed = read_as_a_window(d);
        EXPECT_EQ(listed.size(), 250u);
        EXPECT_EQ(std::find(listed.begin(), listed.end(), "f0007.txt"), listed.end());
        EXPECT_EQ(f.link->total(), 0u);

        // Changed: the object is read again.
        const auto changed = d.stat(INTERNAL_STORAGE, "/Big/f0003.txt");
        ASSERT_TRUE(changed);
        f.phone.emit_event(0x4007, {changed->handle});
        ASSERT_TRUE(log.wait_for(3));
        f.link->clear();
        EXPECT_EQ(read_as_a_window(d).size(), 250u);
        EXPECT_EQ(f.link->codes(), one_object);

        // Free space and device properties change no listing; an event of no
        // known meaning drops them all.
        f.phone.emit_event(0x400C, {INTERNAL_STORAGE});
        f.phone.emit_event(0x4006, {});
        ASSERT_TRUE(log.wait_for(5));
        f.link->clear();
        EXPECT_EQ(read_as_a_window(d).size(), 250u);
        EXPECT_EQ(f.link->total(), 0u);
        f.phone.emit_event(0xC802, {1, 2});
        ASSERT_TRUE(log.wait_for(6));
        f.link->clear();
        ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Documents"));
        EXPECT_EQ(f.link->count(HANDLES), 2u); // the root and the folder
    }
}

// A change is taken into a kept listing in place while no reader holds it
// (a big folder is not copied per change), and a reader that holds it keeps
// it as it read it.
TEST(DeviceListing, AChangeLeavesAListingAReaderHoldsAsItWasAndChangesAnotherInPlace) {
    for (const bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "read by pages" : "property lists");
        PagedFixture f(250);
        if (!paged) f.link->answer = nullptr;
        Device d = qx::testing::open_mock(f.phone, f.link);
        if (paged) d.shared()->prop_list_mode.store(3);
        qx::testing::EventLog log(d);
        ASSERT_EQ(read_as_a_window(d).size(), 250u);
        const auto big = d.stat(INTERNAL_STORAGE, "/Big");
        ASSERT_TRUE(big);
        const auto listing = [&] {
            auto held = d.shared_children(INTERNAL_STORAGE, big->handle, big->path, nullptr, big->session);
            EXPECT_TRUE(held) << held.error().message();
            return held ? *held : nullptr;
        };

        // Held: the change goes into a copy.
        std::shared_ptr<const std::vector<Entry>> held = listing();
        ASSERT_TRUE(held);
        const std::vector<Entry> as_read = *held;
        ASSERT_TRUE(f.phone.phone_adds_file(INTERNAL_STORAGE, "Big/a-new.txt", {1}, 1700000000));
        ASSERT_TRUE(log.wait_for(1));
        EXPECT_EQ(read_as_a_window(d).size(), 251u);
        EXPECT_EQ(*held, as_read);
        std::shared_ptr<const std::vector<Entry>> after = listing();
        ASSERT_TRUE(after);
        EXPECT_NE(after.get(), held.get());
        EXPECT_EQ(after->size(), 251u);

        // Let go: the next change goes into the same listing.
        const std::vector<Entry>* kept = after.get();
        held.reset();
        after.reset();
        ASSERT_TRUE(f.phone.phone_removes(INTERNAL_STORAGE, "/Big/f0007.txt"));
        ASSERT_TRUE(log.wait_for(2));
        const std::vector<std::string> listed = read_as_a_window(d);
        EXPECT_EQ(listed.size(), 250u);
        EXPECT_EQ(std::find(listed.begin(), listed.end(), "f0007.txt"), listed.end());
        const std::shared_ptr<const std::vector<Entry>> now = listing();
        ASSERT_TRUE(now);
        EXPECT_EQ(now.get(), kept);
        EXPECT_EQ(now->size(), 250u);
    }
}

TEST(DeviceListing, OwnChangesAreTakenIntoCachedListings) {
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    ASSERT_TRUE(f.phone.add_file(INTERNAL_STORAGE, "Documents/new.txt", {1}, 1700000000));

    // Each change the phone took shows in the cached listings without a read
    // of a folder; a change the phone refused drops every listing.
    struct Change {
        const char* label;
        std::function<void()> run;
        std::vector<std::string> documents;
        std::vector<std::string> music;
        size_t handle_reads;
    };
    const Change changes[] = {
        {"rename",
         [&] { ASSERT_TRUE(d.rename(INTERNAL_STORAGE, "/Documents/new.txt", "newer.txt")); },
         {"newer.txt", "notes.txt"},
         {},
         0},
        {"refused rename",
         [&] {
             f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
                 if (c.code == op::SET_OBJECT_PROP_VALUE) return Answer{{}, 0x2002, {}};
                 return std::nullopt;
             };
             EXPECT_FALSE(d.rename(INTERNAL_STORAGE, "/Documents/newer.txt", "x"));
             f.link->answer = nullptr;
         },
         {"newer.txt", "notes.txt"},
         {},
         3},
        {"move",
         [&] { ASSERT_TRUE(d.move_to(INTERNAL_STORAGE, "/Documents/newer.txt", INTERNAL_STORAGE, "/Music")); },
         {"notes.txt"},
         {"newer.txt"},
         0},
        {"copy",
         [&] { ASSERT_TRUE(d.copy_to(INTERNAL_STORAGE, "/Music/newer.txt", INTERNAL_STORAGE, "/Documents")); },
         {"newer.txt", "notes.txt"},
         {"newer.txt"},
         0},
        {"delete",
         [&] { ASSERT_TRUE(d.delete_(INTERNAL_STORAGE, "/Music/newer.txt")); },
         {"newer.txt", "notes.txt"},
         {},
         0},
        {"mkdir",
         [&] { ASSERT_TRUE(d.mkdir(INTERNAL_STORAGE, "/Documents/Sub")); },
         {"Sub", "newer.txt", "notes.txt"},
         {},
         0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Documents"));
        ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Music"));
        c.run();
        f.link->clear();
        auto documents = d.list(INTERNAL_STORAGE, "/Documents");
        auto music = d.list(INTERNAL_STORAGE, "/Music");
        ASSERT_TRUE(documents);
        ASSERT_TRUE(music);
        EXPECT_EQ(names(*documents), c.documents);
        EXPECT_EQ(names(*music), c.music);
        EXPECT_EQ(f.link->count(HANDLES), c.handle_reads);
        for (const Entry& e : *documents) EXPECT_EQ(e.path, "/Documents/" + e.name);
    }
}

namespace {

// How a load asks for its pages: by position alone, or as one load that the
// core follows by the number its first page gave (as the application does).
enum class Load { ByPosition, Followed };

// Pages as a window reads them, by position: a first page of 100, then steps
// as large as what was asked for so far; `between` runs after the first page.
// With `fixed_step`, every page asks for that many.
std::vector<std::string> read_in_pages(const Device& d, const std::function<void()>& between, uint64_t fixed_step = 0,
                                       Load how = Load::ByPosition) {
    std::vector<std::string> received;
    uint64_t offset = 0;
    uint64_t step = fixed_step ? fixed_step : 100;
    uint64_t load = 0;
    for (bool first = true;; first = false) {
        auto page = how == Load::Followed ? d.list_page(INTERNAL_STORAGE, "/Big", offset, step, load)
                                          : d.list_page(INTERNAL_STORAGE, "/Big", offset, step);
        EXPECT_TRUE(page) << page.error().message();
        if (!page) break;
        for (const Entry& e : page->entries) received.push_back(e.name);
        offset += step;
        if (first && between) between();
        step = fixed_step ? fixed_step : std::max<uint64_t>(100, offset);
        if (offset >= page->total) break;
    }
    return received;
}

} // namespace

TEST(DeviceListing, PagesReadAcrossAPhoneEventBringTheFolderAsItStands) {
    // A window reads a folder object by object in pages; after its first page
    // the phone changes the folder (an object far from the first page) and
    // tells; the rest of the pages bring every entry once, the change among
    // them, whether the window read alone or another caller read the whole
    // folder before or after the change was taken in.
    enum class Change { Added, Removed, Renamed, MovedAway, MovedIn };
    enum class Other { None, WholeReadBefore, WholeReadAfter };
    struct Case {
        std::string label;
        Change change;
        Other other;
    };
    std::vector<Case> cases;
    const std::pair<const char*, Change> changes[] = {{"added", Change::Added},
                                                      {"removed", Change::Removed},
                                                      {"renamed", Change::Renamed},
                                                      {"moved away", Change::MovedAway},
                                                      {"moved in", Change::MovedIn}};
    const std::pair<const char*, Other> others[] = {{"pages alone", Other::None},
                                                    {"whole read before the change", Other::WholeReadBefore},
                                                    {"whole read after the change", Other::WholeReadAfter}};
    for (const auto& [change_label, change] : changes)
        for (const auto& [other_label, other] : others)
            cases.push_back({std::string(change_label) + ", " + other_label, change, other});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PagedFixture f(300);
        Device d = f.open();
        qx::testing::EventLog log(d);
        std::vector<std::string> expected;
        for (int i = 0; i < 300; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d.txt", i);
            expected.push_back(name);
        }
        const auto handle_of = [&](const char* path) {
            auto found = f.phone.lock()->find(INTERNAL_STORAGE, path);
            EXPECT_TRUE(found) << path;
            return found.value_or(0);
        };
        const auto change_phone = [&] {
            switch (c.change) {
            case Change::Added:
                ASSERT_TRUE(f.phone.phone_adds_file(INTERNAL_STORAGE, "Big/new.txt", {1}, 1700000000));
                expected.push_back("new.txt");
                break;
            case Change::Removed:
                ASSERT_TRUE(f.phone.phone_removes(INTERNAL_STORAGE, "/Big/f0100.txt"));
                std::erase(expected, "f0100.txt");
                break;
            case Change::Renamed: {
                const uint32_t h = handle_of("/Big/f0150.txt");
                f.phone.lock()->rename(h, "renamed.txt");
                f.phone.emit_event(0x4007, {h});
                std::erase(expected, "f0150.txt");
                expected.push_back("renamed.txt");
                break;
            }
            case Change::MovedAway: {
                const uint32_t h = handle_of("/Big/f0120.txt");
                const uint32_t documents = handle_of("/Documents");
                f.phone.lock()->set_parent(h, documents);
                f.phone.emit_event(0x4007, {h});
                std::erase(expected, "f0120.txt");
                break;
            }
            case Change::MovedIn: {
                const uint32_t h = handle_of("/Documents/notes.txt");
                f.phone.lock()->set_parent(h, f.big);
                f.phone.emit_event(0x4007, {h});
                expected.push_back("notes.txt");
                break;
            }
            }
            ASSERT_TRUE(log.wait_for(1));
        };
        const auto whole_read = [&] { ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Big")); };
        const std::vector<std::string> received = read_in_pages(d, [&] {
            if (c.other == Other::WholeReadBefore) whole_read();
            change_phone();
            if (c.other == Other::WholeReadAfter) whole_read();
        });
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted_names(received), expected);
        auto whole = d.list(INTERNAL_STORAGE, "/Big");
        ASSERT_TRUE(whole);
        EXPECT_EQ(names(*whole), expected);
        for (const Entry& e : *whole) EXPECT_EQ(e.path, "/Big/" + e.name);
        EXPECT_EQ(f.handle_reads(), 1u);
    }
}

namespace {

// What else reads a folder while a load reads it in pages, through a second
// handle on the phone: once a change is heard, or all along on another thread.
enum class OtherReader {
    None,
    WholeRead,
    LoadFromTheStart,
    WholeReadThenLoadFromTheStart,
    Refresh,
    NewPhotoCount,
    NewPhotoCountOfABigFolder,
    Search,
    CheckedAsAJob,
    EveryListingForgotten,
    WholeReadsBeside
};

// The phone adds a file after the first page and announces it as added, then
// as changed while it still shows the file as it was added (empty). Its order
// puts the new file among the others (its name sorts first), and another file
// may go too. The load's pages bring every file there throughout once, the
// new one at most once, whatever `other` does meanwhile; the folder's listing
// then holds every file once, and the next load reads the folder again and
// brings the new file as the phone shows it then. Its pages are read as `how`
// says, and come from a folder read object by object or, with `lists`, from
// its sorted listing that property lists read.
void pages_across_a_file_added_then_changed(OtherReader other, Load how = Load::ByPosition, bool lists = false) {
    using Other = OtherReader;
    // Another file removed: none, one the pages have yet to bring, or one
    // the first page brought (the phone lists the files from the last; the
    // sorted listing from the first).
    for (const std::string removed : {"", "f0300.txt", "f0550.txt", "f0050.txt"}) {
        const bool one_removed = !removed.empty();
        SCOPED_TRACE(one_removed ? removed + " removed" : "only added");
        PagedFixture f(600, 5000, lists);
        Device d = f.open();
        const Device second = d; // another handle on the same phone
        if (other == Other::NewPhotoCountOfABigFolder) d.shared()->scan_keep_limit.store(10);
        qx::testing::EventLog log(d);
        std::map<std::string, int> expected_once;
        for (int i = 0; i < 600; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d.txt", i);
            expected_once[name] = 1;
        }
        const auto read_beside = [&] {
            switch (other) {
            case Other::None:
            case Other::WholeReadsBeside: break;
            case Other::WholeRead: ASSERT_TRUE(second.list(INTERNAL_STORAGE, "/Big")); break;
            case Other::LoadFromTheStart:
                EXPECT_EQ(read_in_pages(second, nullptr, 0, how).size(), one_removed ? 600u : 601u);
                break;
            case Other::WholeReadThenLoadFromTheStart:
                // The folder is read whole, then a load from the start leaves
                // out the positions of the files gone.
                ASSERT_TRUE(second.list(INTERNAL_STORAGE, "/Big"));
                EXPECT_EQ(read_in_pages(second, nullptr, 0, how).size(), one_removed ? 600u : 601u);
                break;
            case Other::Refresh:
                ASSERT_TRUE(second.forget_folder(INTERNAL_STORAGE, "/Big"));
                ASSERT_TRUE(second.list_page(INTERNAL_STORAGE, "/Big", 0, 100));
                break;
            case Other::NewPhotoCount:
            case Other::NewPhotoCountOfABigFolder: {
                size_t counted = 0;
                auto kept = second.scanned_children(INTERNAL_STORAGE, f.big, "/Big", 0, [&](Entry&&) -> Status {
                    ++counted;
                    return {};
                });
                ASSERT_TRUE(kept) << kept.error().message();
                EXPECT_EQ(*kept ? (**kept)->size() : counted, one_removed ? 600u : 601u);
                break;
            }
            case Other::Search: {
                transfer::Control control;
                auto found = second.search(INTERNAL_STORAGE, "new", 10, control);
                ASSERT_TRUE(found) << found.error().message();
                EXPECT_EQ(found->size(), 1u);
                break;
            }
            case Other::CheckedAsAJob: ASSERT_TRUE(second.checked_children(INTERNAL_STORAGE, f.big, "/Big")); break;
            case Other::EveryListingForgotten:
                second.invalidate_all();
                ASSERT_TRUE(second.list(INTERNAL_STORAGE, "/Big"));
                break;
            }
        };
        std::atomic<bool> pages_done{false};
        std::thread beside;
        if (other == Other::WholeReadsBeside)
            beside = std::thread([&] {
                while (!pages_done.load()) EXPECT_TRUE(second.list(INTERNAL_STORAGE, "/Big"));
            });
        const std::vector<std::string> received = read_in_pages(
            d,
            [&] {
                // A free handle below the others: the phone lists the file first.
                f.phone.lock()->next_handle = 4000;
                auto added = f.phone.phone_adds_file(INTERNAL_STORAGE, "Big/anew.txt", {}, 1700000000);
                ASSERT_TRUE(added);
                size_t events = 1;
                if (one_removed) {
                    ASSERT_TRUE(f.phone.phone_removes(INTERNAL_STORAGE, "/Big/" + removed));
                    expected_once.erase(removed);
                    ++events;
                }
                f.phone.emit_event(0x4007, {*added}); // ObjectInfoChanged
                ASSERT_TRUE(log.wait_for(++events));
                read_beside();
            },
            100, how);
        pages_done = true;
        if (beside.joinable()) beside.join();
        std::map<std::string, int> counts;
        for (const std::string& name : received) ++counts[name];
        EXPECT_LE(counts["anew.txt"], 1);
        if (one_removed) EXPECT_LE(counts[removed], 1);
        counts.erase("anew.txt");
        if (one_removed) counts.erase(removed);
        std::string not_once;
        for (const auto& [name, n] : expected_once)
            if (counts[name] != n) not_once += " " + name + "×" + std::to_string(counts[name]);
        EXPECT_EQ(not_once, "");
        EXPECT_EQ(counts.size(), expected_once.size());
        // The phone has written the file meanwhile; the next load shows it
        // (where no other read asked for the folder again since the change).
        {
            auto state = f.phone.lock();
            state->edit(*state->find(INTERNAL_STORAGE, "/Big/anew.txt"))->content = mock::Content::held({1, 2, 3});
        }
        const std::vector<std::string> next = read_in_pages(d, nullptr, 0, how);
        EXPECT_EQ(std::count(next.begin(), next.end(), "anew.txt"), 1);
        EXPECT_EQ(next.size(), expected_once.size() + 1);
        auto stat = d.stat(INTERNAL_STORAGE, "/Big/anew.txt");
        ASSERT_TRUE(stat) << stat.error().message();
        if (other == Other::None) EXPECT_EQ(stat->size, 3u);
        // The folder's listing holds every file once.
        auto whole = d.list(INTERNAL_STORAGE, "/Big");
        ASSERT_TRUE(whole) << whole.error().message();
        {
            // Every load read to its end is gone.
            std::lock_guard lock(d.shared()->cache_lock);
            EXPECT_TRUE(d.shared()->loads.empty());
        }
        std::vector<std::string> expected_now;
        for (const auto& [name, n] : expected_once) expected_now.push_back(name);
        expected_now.push_back("anew.txt");
        std::sort(expected_now.begin(), expected_now.end());
        EXPECT_EQ(sorted_names(names(*whole)), expected_now);
    }
}

} // namespace

namespace {

// Alone, and beside each other reader of the folder once the change is heard:
// a whole read, a load from the start (also once the folder was read whole,
// when it leaves out the positions of the files gone), a refresh, the
// new-photo count (of a folder whose listing it keeps, and of one it reads
// object by object and keeps nowhere), a search, a job's check.
const std::pair<OtherReader, const char*> OTHER_READERS[] = {
    {OtherReader::None, "pages alone"},
    {OtherReader::WholeRead, "a whole read"},
    {OtherReader::LoadFromTheStart, "a load from the start"},
    {OtherReader::WholeReadThenLoadFromTheStart, "a whole read, then a load from the start"},
    {OtherReader::Refresh, "a refresh"},
    {OtherReader::NewPhotoCount, "the new-photo count"},
    {OtherReader::NewPhotoCountOfABigFolder, "the new-photo count, kept nowhere"},
    {OtherReader::Search, "a search"},
    {OtherReader::CheckedAsAJob, "a job's check"}};

} // namespace

TEST(DeviceListing, PagesReadAcrossAFileThePhoneAddsThenCallsChangedBringEveryFileOnce) {
    // A load the core follows by number, and one that asks by position alone.
    // The pages of the latter keep the positions of the folder as the reading
    // of its objects keeps them: a load from the start of a folder read whole
    // leaves out the positions of files gone, and a load by position past such
    // a position then misses a file.
    for (const auto& [other, label] : OTHER_READERS) {
        SCOPED_TRACE(label);
        {
            SCOPED_TRACE("followed");
            pages_across_a_file_added_then_changed(other, Load::Followed);
        }
        if (other == OtherReader::WholeReadThenLoadFromTheStart) continue;
        SCOPED_TRACE("by position");
        pages_across_a_file_added_then_changed(other, Load::ByPosition);
    }
}

TEST(DeviceListing, PagesOfASortedListingReadAcrossAFileThePhoneAddsThenCallsChangedBringEveryFileOnce) {
    // On a phone whose property lists serve, a load followed by number takes
    // its pages from the folder's sorted listing, where the new file takes the
    // first place and a file gone leaves its place to the next.
    for (const auto& [other, label] : OTHER_READERS) {
        SCOPED_TRACE(label);
        pages_across_a_file_added_then_changed(other, Load::Followed, true);
    }
}

TEST(DeviceListing, PagesReadAcrossEveryListingForgottenBringEveryFileOnce) {
    // Every listing is forgotten (an event of no known meaning, a folder
    // moved, a copy's own change), and a second handle lists the folder whole
    // again, while the load reads its pages across the change.
    for (const auto& [how, lists] :
         {std::pair{Load::ByPosition, false}, std::pair{Load::Followed, false}, std::pair{Load::Followed, true}}) {
        SCOPED_TRACE(std::string(how == Load::Followed ? "followed" : "by position") + (lists ? ", lists" : ""));
        pages_across_a_file_added_then_changed(OtherReader::EveryListingForgotten, how, lists);
    }
}

TEST(DeviceListing, PagesReadBesideWholeReadsOnAnotherThreadBringEveryFileOnce) {
    // A second handle on the phone lists the folder whole, again and again, on
    // another thread, while the load reads its pages across the change.
    for (const auto& [how, lists] :
         {std::pair{Load::ByPosition, false}, std::pair{Load::Followed, false}, std::pair{Load::Followed, true}}) {
        SCOPED_TRACE(std::string(how == Load::Followed ? "followed" : "by position") + (lists ? ", lists" : ""));
        pages_across_a_file_added_then_changed(OtherReader::WholeReadsBeside, how, lists);
    }
}

TEST(DeviceListing, LoadsFollowedByNumberAreKeptSixteenAtMost) {
    // Twenty loads read their first page and stop. The sixteen asked for
    // last are kept; a page of one no longer kept is read by position and
    // begins a load kept again, which goes once its page reaches the end.
    PagedFixture f(30);
    Device d = f.open();
    const auto kept = [&] {
        std::lock_guard lock(d.shared()->cache_lock);
        return d.shared()->loads.size();
    };
    std::vector<uint64_t> loads(20, 0);
    for (uint64_t& load : loads) ASSERT_TRUE(d.list_page(INTERNAL_STORAGE, "/Big", 0, 10, load));
    EXPECT_EQ(kept(), device::Shared::MAX_LOADS);
    auto positions = d.list_page(INTERNAL_STORAGE, "/Big", 10, 10);
    ASSERT_TRUE(positions) << positions.error().message();
    const std::vector<std::string> by_position = names(positions->entries);
    uint64_t first = loads.front();
    auto page = d.list_page(INTERNAL_STORAGE, "/Big", 10, 10, first);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(names(page->entries), by_position);
    EXPECT_NE(first, loads.front()) << "a load kept again";
    EXPECT_EQ(kept(), device::Shared::MAX_LOADS);
    uint64_t last = loads.back();
    ASSERT_TRUE(d.list_page(INTERNAL_STORAGE, "/Big", 10, 20, last));
    EXPECT_EQ(last, loads.back());
    EXPECT_EQ(kept(), device::Shared::MAX_LOADS - 1);
}

TEST(DeviceListing, AWholeReadBesideAPageWhoseObjectGoesWhileItIsReadListsTheOthers) {
    // A page reads the folder's last object not yet read; while the phone
    // answers, the object goes and a whole read of the folder takes the
    // change in. Every position is settled then, though the page's reader is
    // not back yet: the whole read lists the other files without waiting for
    // it, the page brings nothing, and the folder's listing is kept.
    PagedFixture f(5);
    Device d = f.open();
    qx::testing::EventLog log(d);
    ASSERT_TRUE(d.list_page(INTERNAL_STORAGE, "/Big", 0, 4));
    const uint32_t last = f.phone.lock()->find(INTERNAL_STORAGE, "/Big/f0000.txt").value_or(0);
    // The phone holds its answer about the last object until it is let go.
    // The rule holds what it uses: the session may close after the test.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool entered = false;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    f.link->answer = [gate, last, refusing = f.link->answer](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == INFO && !c.params.empty() && c.params[0] == last) {
            std::unique_lock lock(gate->mutex);
            gate->entered = true;
            gate->cv.notify_all();
            gate->cv.wait(lock, [&] { return gate->open; });
        }
        return refusing(c);
    };
    std::optional<Result<device::ListPage>> page;
    std::thread reader([&] { page = d.list_page(INTERNAL_STORAGE, "/Big", 4, 1); });
    {
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->entered; });
    }
    ASSERT_TRUE(f.phone.phone_removes(INTERNAL_STORAGE, "/Big/f0000.txt"));
    ASSERT_TRUE(log.wait_for(1));
    auto whole = d.list(INTERNAL_STORAGE, "/Big");
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    reader.join();
    ASSERT_TRUE(whole) << whole.error().message();
    const std::vector<std::string> others{"f0001.txt", "f0002.txt", "f0003.txt", "f0004.txt"};
    EXPECT_EQ(names(*whole), others);
    ASSERT_TRUE(page && *page) << (page ? page->error().message() : "no page");
    EXPECT_TRUE((*page)->entries.empty());
    f.link->clear();
    auto again = d.list(INTERNAL_STORAGE, "/Big");
    ASSERT_TRUE(again);
    EXPECT_EQ(names(*again), others);
    EXPECT_EQ(f.link->total(), 0u);
}

TEST(DeviceListing, PagesReadAcrossChangesThatCantBeReadBackBringEveryFileOnce) {
    // After the first page the phone adds, renames and removes files, and its
    // answers about the objects it names don't decode by the time they are
    // asked about (gone or changed again already). Those changes can't be
    // placed: the load's pages still bring every file there throughout once,
    // and the next load reads the folder as it is.
    PagedFixture f(600, 5000);
    Device d = f.open();
    qx::testing::EventLog log(d);
    std::set<uint32_t> unreadable;
    std::mutex unreadable_lock;
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == PROP_LIST) return Answer{{}, 0x2005, {}};
        std::lock_guard lock(unreadable_lock);
        if ((c.code == INFO || c.code == VALUE) && !c.params.empty() && unreadable.contains(c.params[0]))
            return Answer{std::vector<uint8_t>{1, 2, 3}, 0x2001, {}}; // a dataset too short
        return std::nullopt;
    };
    std::map<std::string, int> expected_once;
    for (int i = 0; i < 600; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        expected_once[name] = 1;
    }
    std::set<std::string> changed;
    const std::vector<std::string> received = read_in_pages(d, [&] {
        size_t events = 0;
        for (int k = 0; k < 5; ++k) {
            const std::string added = "new" + std::to_string(k) + ".txt";
            auto handle = f.phone.phone_adds_file(INTERNAL_STORAGE, "Big/" + added, {1}, 1700000000);
            ASSERT_TRUE(handle);
            changed.insert(added);
            char renamed[16];
            std::snprintf(renamed, sizeof renamed, "f%04d.txt", 300 + k);
            const uint32_t h = *f.phone.lock()->find(INTERNAL_STORAGE, std::string("/Big/") + renamed);
            f.phone.lock()->rename(h, "moved" + std::to_string(k) + ".txt");
            f.phone.emit_event(0x4007, {h});
            changed.insert(renamed);
            changed.insert("moved" + std::to_string(k) + ".txt");
            std::lock_guard lock(unreadable_lock);
            unreadable.insert(*handle);
            unreadable.insert(h);
            events += 2;
        }
        ASSERT_TRUE(log.wait_for(events));
    });
    std::map<std::string, int> counts;
    for (const std::string& name : received) ++counts[name];
    for (const std::string& name : changed) {
        EXPECT_LE(counts[name], 1) << name;
        counts.erase(name);
        expected_once.erase(name);
    }
    std::string not_once;
    for (const auto& [name, n] : expected_once)
        if (counts[name] != n) not_once += " " + name + "×" + std::to_string(counts[name]);
    EXPECT_EQ(not_once, "");
    EXPECT_EQ(counts.size(), expected_once.size());

    // The phone answers again; the next load reads the folder as it is.
    {
        std::lock_guard lock(unreadable_lock);
        unreadable.clear();
    }
    const std::vector<std::string> next = read_in_pages(d, nullptr);
    std::vector<std::string> now;
    for (int i = 0; i < 600; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        now.push_back(i >= 300 && i < 305 ? "moved" + std::to_string(i - 300) + ".txt" : name);
    }
    for (int k = 0; k < 5; ++k) now.push_back("new" + std::to_string(k) + ".txt");
    std::sort(now.begin(), now.end());
    EXPECT_EQ(sorted_names(next), now);
}

TEST(DeviceListing, ChangesTakenInWhileAFoldersHandlesAreAskedForReachItsPages) {
    // While a page asks for the folder's handles, the phone removes an object
    // of the first page and this program adds one of its own; both are taken
    // in before the answer arrives. The reading made of that answer is the
    // folder's, shared by the pages that follow, and holds both changes: the
    // handles are asked for once, and no entry is missing or twice.
    PagedFixture f(300);
    Device d = f.open();
    qx::testing::EventLog log(d);
    bool changed = false;
    f.link->edit_response = [&](const SentCommand& sent, uint16_t&, std::vector<uint32_t>&) {
        if (changed || sent.code != HANDLES || sent.params.size() < 3 || sent.params[2] != f.big) return;
        changed = true;
        ASSERT_TRUE(f.phone.phone_removes(INTERNAL_STORAGE, "/Big/f0250.txt"));
        ASSERT_TRUE(log.wait_for(1));
        auto added = f.phone.add_file(INTERNAL_STORAGE, "Big/mine.txt", {1}, 1700000000);
        ASSERT_TRUE(added);
        Entry mine;
        mine.handle = *added;
        mine.storage_id = INTERNAL_STORAGE;
        mine.parent = f.big;
        mine.name = "mine.txt";
        mine.kind = "other";
        d.apply_change({device::ListingChange::Kind::Place, *added, mine});
    };
    const std::vector<std::string> received = read_in_pages(d, nullptr);
    ASSERT_TRUE(changed);
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        if (i != 250) expected.push_back(name);
    }
    expected.push_back("mine.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_names(received), expected);
    EXPECT_EQ(f.handle_reads(), 1u);
    auto whole = d.list(INTERNAL_STORAGE, "/Big");
    ASSERT_TRUE(whole);
    EXPECT_EQ(names(*whole), expected);
}

TEST(DeviceListing, AReaderArrivingWhileChangesAreTakenInGetsWhatTheyBring) {
    // One thread takes in the phone's new file and waits for the phone's
    // answer about it; a listing asked for meanwhile on another thread waits
    // for that and shows the file.
    Fixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    qx::testing::EventLog log(d);
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Documents"));
    auto added = f.phone.phone_adds_file(INTERNAL_STORAGE, "Documents/new.txt", {1}, 1700000000);
    ASSERT_TRUE(added);
    ASSERT_TRUE(log.wait_for(1));

    std::mutex mutex;
    std::condition_variable cv;
    bool other_done = false;
    std::vector<std::string> other_listed;
    std::thread other;
    f.link->edit_response = [&](const SentCommand& sent, uint16_t&, std::vector<uint32_t>&) {
        if (sent.code != PROP_LIST || sent.params.empty() || sent.params[0] != *added || other.joinable()) return;
        other = std::thread([&] {
            auto listed = d.list(INTERNAL_STORAGE, "/Documents");
            std::lock_guard lock(mutex);
            if (listed) other_listed = names(*listed);
            other_done = true;
            cv.notify_all();
        });
        // A reader that does not wait answers at once; one that waits can't
        // be seen waiting, so this gives it a while to answer wrongly.
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(1), [&] { return other_done; });
    };
    d.take_in_changes();
    ASSERT_TRUE(other.joinable());
    other.join();
    EXPECT_EQ(other_listed, (std::vector<std::string>{"new.txt", "notes.txt"}));
}

TEST(DeviceListing, ABatchOfChangesEndsInTheListingsChangesOneByOneMake) {
    // Changes to two cached folders, one of them read whole or by pages:
    // taken in as one batch, each listing changes once, and must end as the
    // same changes taken in one at a time leave it.
    struct Listed {
        std::vector<std::string> big;
        std::vector<std::string> documents;
    };
    const auto run = [](bool paged, bool batch) -> Listed {
        PagedFixture f(40);
        if (!paged) f.link->answer = nullptr;
        Device d = qx::testing::open_mock(f.phone, f.link);
        if (paged) d.shared()->prop_list_mode.store(3);
        EXPECT_EQ(read_as_a_window(d).size(), 40u);
        EXPECT_TRUE(d.list(INTERNAL_STORAGE, "/Documents"));
        const auto entry = [&](const char* path) {
            auto e = d.stat(INTERNAL_STORAGE, path);
            EXPECT_TRUE(e) << path;
            return e ? *e : Entry{};
        };
        const Entry big = entry("/Big");
        const Entry documents = entry("/Documents");
        const auto renamed = [](Entry e, const char* name, uint32_t parent) {
            e.name = name;
            e.parent = parent;
            return e;
        };
        using Kind = device::ListingChange::Kind;
        const Entry f1 = entry("/Big/f0001.txt");
        const Entry f2 = entry("/Big/f0002.txt");
        const Entry f3 = entry("/Big/f0003.txt");
        const Entry f4 = entry("/Big/f0004.txt");
        const Entry notes = entry("/Documents/notes.txt");
        const std::vector<device::ListingChange> changes = {
            {Kind::Remove, f1.handle, std::nullopt},
            {Kind::Place, f1.handle, renamed(f1, "zz-back.txt", big.handle)},
            {Kind::Place, f2.handle, renamed(f2, "a-first.txt", big.handle)},
            {Kind::Place, f2.handle, renamed(f2, "m-middle.txt", big.handle)},
            {Kind::Place, f3.handle, renamed(f3, "f0003.txt", documents.handle)},
            {Kind::Place, notes.handle, renamed(notes, "notes.txt", big.handle)},
            {Kind::Remove, f4.handle, std::nullopt},
            {Kind::Place, f3.handle, renamed(f3, "moved-on.txt", documents.handle)},
        };
        for (const device::ListingChange& change : changes) {
            if (batch)
                d.shared()->note_change(change);
            else
                d.apply_change(change);
        }
        f.link->clear();
        Listed listed{read_as_a_window(d), {}};
        auto docs = d.list(INTERNAL_STORAGE, "/Documents");
        EXPECT_TRUE(docs);
        if (docs) listed.documents = names(*docs);
        EXPECT_EQ(f.link->total(), 0u); // nothing read again
        return listed;
    };
    for (const bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "read by pages" : "read whole");
        const Listed one_by_one = run(paged, false);
        const Listed batch = run(paged, true);
        EXPECT_EQ(batch.big, one_by_one.big);
        EXPECT_EQ(batch.documents, one_by_one.documents);
        EXPECT_EQ(batch.big.size(), 39u);
        std::vector<std::string> big = batch.big;
        std::ranges::sort(big);
        for (const char* name : {"zz-back.txt", "m-middle.txt", "notes.txt"})
            EXPECT_TRUE(std::ranges::binary_search(big, name)) << name;
        for (const char* name : {"f0001.txt", "f0002.txt", "a-first.txt", "f0003.txt", "f0004.txt"})
            EXPECT_FALSE(std::ranges::binary_search(big, name)) << name;
        EXPECT_NE(std::ranges::find(batch.documents, "moved-on.txt"), batch.documents.end());
        EXPECT_EQ(std::ranges::find(batch.documents, "notes.txt"), batch.documents.end());
        if (!paged) {
            EXPECT_TRUE(std::ranges::is_sorted(batch.big));
        }
    }
}
