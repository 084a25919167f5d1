// Search by name, the folder tree and item counts against the simulated phone,
// and the search's folder budget on a phone far too deep to search whole.
#include <gtest/gtest.h>

#include "download_support_test.hpp"
#include "ptp/codes.hpp"

using namespace qx;
using namespace qx::testing;
using device::Entry;

namespace op = ptp::codes::op;

namespace {

// Keeps the order of the entries, so a comparison with its result checks the order of a search or
// tree as well as what was found.
std::vector<std::string> found_paths(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.path);
    return out;
}

// A phone whose folder /top/A/B lists, beside its own file, its parent A and
// its grandparent top: a walk that enters every folder it is shown never ends.
struct LoopingPhone : PhoneFixture {
    // Members are initialised in the order they stand, after the PhoneFixture base. Each folder
    // must therefore come before what it holds, and the handles are set before the constructor
    // body installs the answer that uses them.
    uint32_t top = phone.add_folder(mock::INTERNAL_STORAGE, "top");
    uint32_t a = phone.add_folder(mock::INTERNAL_STORAGE, "top/A");
    uint32_t b = phone.add_folder(mock::INTERNAL_STORAGE, "top/A/B");
    uint32_t a_txt = add("top/A/a.txt", Bytes{1});
    uint32_t b_txt = add("top/A/B/b.txt", Bytes{1});

    LoopingPhone() {
        link->answer = [this](const SentCommand& c) -> std::optional<Answer> {
            // The third parameter of GET_OBJECT_HANDLES is the parent whose children are asked
            // for. Only B's listing is replaced; for other commands nullopt leaves the answer to
            // the simulated phone.
            if (c.code == op::GET_OBJECT_HANDLES && c.params[2] == b)
                return Answer{handle_array({b_txt, a, top}), 0x2001, {}};
            return std::nullopt;
        };
    }

    // Picks out the log lines about skipped folders in the order they were logged, so a test can
    // check which folders were passed over and that each was reported once.
    static std::vector<std::string> skipped(const LogCapture& log) {
        std::vector<std::string> out;
        for (const std::string& line : log.lines())
            if (line.starts_with("skipping ")) out.push_back(line);
        return out;
    }
};

// Names with "img" at several depths, two of them below Android/data and .thumbnails. The searches
// expect the folders Android and .thumbnails to be found by name, but nothing from below them.
struct SearchPhone : PhoneFixture {
    SearchPhone() {
        add("DCIM/Camera/img_0001.jpg", Bytes{1});
        phone.add_folder(mock::INTERNAL_STORAGE, "Pictures/My IMG");
        add("Android/data/com.app/img_cache.jpg", Bytes{1});
        add("DCIM/.thumbnails/img_thumb.jpg", Bytes{1});
        add("Download/notes.txt", Bytes{1});
    }
};

} // namespace

TEST(Search, NamesContainingTheTrimmedLowerCasedQuery) {
    const struct {
        const char* query;
        std::vector<std::string> want;
    } cases[] = {
        {"  IMG  ", {"/Pictures/My IMG", "/DCIM/Camera/img_0001.jpg"}},
        {"andr", {"/Android"}},
        {"thumb", {"/DCIM/.thumbnails"}},
        {"cache", {}},
        {"NOTES.TXT", {"/Download/notes.txt"}},
    };
    // A new phone for each query, so no listing cached by one search can serve the next.
    for (const auto& c : cases) {
        SearchPhone f;
        auto& d = f.open();
        auto r = d.search(std::nullopt, c.query, 100, transfer::Control());
        ASSERT_TRUE(r) << c.query << ": " << r.error().message();
        EXPECT_EQ(found_paths(*r), c.want) << c.query;
    }
}

TEST(Search, EmptyQueryCancelAndLimit) {
    SearchPhone f;
    auto& d = f.open();
    // The query is nothing but white space, U+3000 (the ideographic space) included. It trims to
    // empty and must give an empty result without a single command to the phone.
    auto empty = d.search(std::nullopt, " \t\u3000", 10, transfer::Control());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(f.link->total(), 0u);

    transfer::Control cancelled;
    // The flag is set before the search starts, so the run must end with Cancelled before it lists
    // even the root.
    cancelled.cancel->store(true);
    auto r = d.search(mock::INTERNAL_STORAGE, "img", 10, cancelled);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Cancelled));
    EXPECT_EQ(f.link->count(op::GET_OBJECT_HANDLES), 0u);

    // With limit 1 the first match ends the search: no further folder is listed.
    d.invalidate_all();
    // Both resets are needed for the count below: the cache is dropped so that the root has to be
    // listed again, and the link's record is cleared so that only this search is counted.
    f.link->clear();
    auto first = d.search(mock::INTERNAL_STORAGE, "i", 1, transfer::Control());
    ASSERT_TRUE(first);
    // Android, DCIM and Pictures all contain an "i"; the one that comes first by name is returned.
    EXPECT_EQ(found_paths(*first), (std::vector<std::string>{"/Android"}));
    EXPECT_EQ(f.link->count(op::GET_OBJECT_HANDLES), 1u);
}

TEST(Search, StoragesInThePhonesOrder) {
    SearchPhone f;
    f.phone.add_storage(mock::SD_CARD_STORAGE, "SD card", 32000000000ULL, true);
    ASSERT_TRUE(f.phone.add_file(mock::SD_CARD_STORAGE, "img_sd.jpg", Bytes{1}, 1700000000));
    auto& d = f.open();
    auto r = d.search(std::nullopt, "img_", 100, transfer::Control());
    ASSERT_TRUE(r);
    // One storage is searched to its end before the next: img_sd.jpg lies in the root of the card,
    // yet follows a match two folders deep in internal storage.
    EXPECT_EQ(found_paths(*r), (std::vector<std::string>{"/DCIM/Camera/img_0001.jpg", "/img_sd.jpg"}));
    EXPECT_EQ(r->back().storage_id, mock::SD_CARD_STORAGE);
}

TEST(Search, AFolderListedBelowItselfIsSearchedOnce) {
    LoopingPhone f;
    auto& d = f.open();
    // The capture has to exist before the search runs, or the skip messages would be missed.
    LogCapture log;
    auto r = d.search(mock::INTERNAL_STORAGE, "b", 1000, transfer::Control());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(found_paths(*r), (std::vector<std::string>{"/top/A/B", "/top/A/B/b.txt"}));
    EXPECT_EQ(LoopingPhone::skipped(log),
              (std::vector<std::string>{"skipping /top/A/B/A: the phone lists this folder twice",
                                        "skipping /top/A/B/top: the phone lists this folder twice"}));
}

// A phone of 32767 folders (a binary tree 15 levels deep), each holding a file
// "hit…": the search lists 20000 folders and returns what they gave, without
// an error.
TEST(Search, StopsAfterTwentyThousandFolders) {
    PhoneFixture f;
    // Folder handles run from 1 to 32767 and the file in folder n has handle 1000000 + n, so
    // comparing a handle with FILES tells files from folders.
    constexpr uint32_t FILES = 1'000'000;
    // Folders 1 to 16383 have two subfolders each; 16384 to 32767 are the lowest level and hold
    // only their file.
    constexpr uint32_t LEAVES = 1 << 14;
    uint64_t listed = 0;
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        // With the property list refused, the objects are read one by one through GET_OBJECT_INFO,
        // which is answered below.
        if (c.code == op::GET_OBJECT_PROP_LIST) return Answer{std::nullopt, 0x2005, {}};
        if (c.code == op::GET_OBJECT_HANDLES) {
            ++listed;
            const uint32_t parent = c.params[2];
            // This parent value asks for the root, which holds only folder 1. Folder 5, for
            // example, lists folders 10 and 11 and file 1000005.
            if (parent == 0xFFFFFFFF) return Answer{handle_array({1}), 0x2001, {}};
            if (parent >= LEAVES) return Answer{handle_array({FILES + parent}), 0x2001, {}};
            return Answer{handle_array({2 * parent, 2 * parent + 1, FILES + parent}), 0x2001, {}};
        }
        if (c.code == op::GET_OBJECT_INFO) {
            const uint32_t h = c.params[0];
            ptp::datasets::ObjectInfo info;
            info.storage_id = mock::INTERNAL_STORAGE;
            info.modification_date = "20240101T000000";
            if (h < FILES) {
                info.format = 0x3001;
                info.association_type = 1;
                // Undoes the numbering of the listing: 10 / 2 and 11 / 2 both give 5. Folder 1
                // gets parent 0, the root.
                info.parent = h / 2;
                info.filename = "dir" + std::to_string(h);
            } else {
                info.format = 0x3000;
                info.parent = h - FILES;
                info.filename = "hit" + std::to_string(h - FILES);
                info.size = 1;
            }
            return Answer{info.encode(), 0x2001, {}};
        }
        return std::nullopt;
    };
    auto& d = f.open();
    auto r = d.search(mock::INTERNAL_STORAGE, "hit", 1'000'000, transfer::Control());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(listed, 20'000u);
    // One of the 20000 listings is the root's, which holds no file; the other 19999 give one hit
    // each. The limit of 1000000 is never reached, so it is the folder budget that ends the
    // search.
    ASSERT_EQ(r->size(), 19'999u);
    EXPECT_EQ(r->front().name, "hit1");
    // The 16383 upper folders leave 3616 listings for the lowest level. Half of that level, 8192
    // folders, lies below dir2, so the search stops before it reaches those below dir3.
    EXPECT_EQ(r->back().path.substr(0, 10), "/dir1/dir2");
}

TEST(Tree, OrderLimitsAndFiles) {
    PhoneFixture f;
    f.add("top/A/a1.txt", Bytes{1});
    f.add("top/A/A2/deep.txt", Bytes{1});
    f.add("top/B/b1.txt", Bytes{1});
    f.add("top/file.txt", Bytes{1});
    f.add("top/.hidden", Bytes{1});
    f.phone.add_folder(mock::INTERNAL_STORAGE, "top/Android");
    f.phone.add_folder(mock::INTERNAL_STORAGE, "empty");
    auto& d = f.open();
    // A failed call is reported here and then yields an empty list, so the check on "/empty"
    // cannot pass unnoticed because of an error.
    auto tree = [&](const char* path, size_t limit) {
        auto r = d.tree(mock::INTERNAL_STORAGE, path, limit, transfer::Control());
        EXPECT_TRUE(r) << path;
        return r ? found_paths(*r) : std::vector<std::string>{};
    };
    // Within a folder, subfolders come before files. A folder's own entries are given together
    // before anything deeper, and the last subfolder is opened first: B's file precedes A's
    // entries.
    EXPECT_EQ(tree("/top", 100000),
              (std::vector<std::string>{"/top/A", "/top/Android", "/top/B", "/top/.hidden", "/top/file.txt",
                                        "/top/B/b1.txt", "/top/A/A2", "/top/A/a1.txt", "/top/A/A2/deep.txt"}));
    EXPECT_EQ(tree("/top", 4), (std::vector<std::string>{"/top/A", "/top/Android", "/top/B", "/top/.hidden"}));
    // A limit of 0 still gives one entry.
    EXPECT_EQ(tree("/top", 0), (std::vector<std::string>{"/top/A"}));
    // A path to a file gives that file itself, whereas a folder's own entry is left out of its
    // tree, as the empty folder below shows.
    EXPECT_EQ(tree("/top/file.txt", 100), (std::vector<std::string>{"/top/file.txt"}));
    EXPECT_TRUE(tree("/empty", 100).empty());

    transfer::Control cancelled;
    cancelled.cancel->store(true);
    auto r = d.tree(mock::INTERNAL_STORAGE, "/top", 10, cancelled);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Cancelled));
    auto missing = d.tree(mock::INTERNAL_STORAGE, "/nope", 10, transfer::Control());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(error::Error::Variant::NotFound));
}

TEST(Tree, AFolderListedBelowItselfIsListedOnce) {
    LoopingPhone f;
    auto& d = f.open();
    LogCapture log;
    auto r = d.tree(mock::INTERNAL_STORAGE, "/top", 1000, transfer::Control());
    ASSERT_TRUE(r) << r.error().message();
    // The second A and top, listed below B, are not only left unopened but also missing from the
    // result.
    EXPECT_EQ(found_paths(*r), (std::vector<std::string>{"/top/A", "/top/A/B", "/top/A/a.txt", "/top/A/B/b.txt"}));
    EXPECT_EQ(LoopingPhone::skipped(log),
              (std::vector<std::string>{"skipping /top/A/B/A: the phone lists this folder twice",
                                        "skipping /top/A/B/top: the phone lists this folder twice"}));

    // Started below the loop, the tree still enters each folder once (A's
    // listing comes from the cache, with the found_paths it was first read with).
    auto from_b = d.tree(mock::INTERNAL_STORAGE, "/top/A/B", 1000, transfer::Control());
    ASSERT_TRUE(from_b) << from_b.error().message();
    // A and top have not been met yet when B is the start, so they appear under B's path. Listing
    // top adds nothing, as A is already known, and listing A adds only a.txt, as B is the start
    // itself.
    EXPECT_EQ(found_paths(*from_b),
              (std::vector<std::string>{"/top/A/B/A", "/top/A/B/top", "/top/A/B/b.txt", "/top/A/a.txt"}));
}

TEST(CountItems, ThePhonesOwnCount) {
    PhoneFixture f;
    f.add("DCIM/a.jpg", Bytes{1});
    f.add("DCIM/.hidden", Bytes{1});
    f.phone.add_folder(mock::INTERNAL_STORAGE, "DCIM/sub");
    f.add("top.txt", Bytes{1});
    auto& d = f.open();
    auto root = d.count_items(mock::INTERNAL_STORAGE, "/");
    ASSERT_TRUE(root);
    // Only direct children count: DCIM and top.txt, not what DCIM holds.
    EXPECT_EQ(*root, 2u);
    auto dcim = d.count_items(mock::INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(dcim);
    // The hidden file and the subfolder count like a.jpg.
    EXPECT_EQ(*dcim, 3u);
    // The count reads none of the folder's objects: the listing that follows
    // reads them, from the handles the count asked for.
    f.link->clear();
    ASSERT_TRUE(d.list(mock::INTERNAL_STORAGE, "/DCIM"));
    EXPECT_EQ(f.link->count(op::GET_OBJECT_HANDLES), 0u);
    // Either command may be used to read the objects, so the sum is checked and not one of them.
    EXPECT_GT(f.link->count(op::GET_OBJECT_INFO) + f.link->count(op::GET_OBJECT_PROP_LIST), 0u);
    auto file = d.count_items(mock::INTERNAL_STORAGE, "/DCIM/a.jpg");
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().is(error::Error::Variant::InvalidArgument));
    EXPECT_EQ(file.error().message(), "“/DCIM/a.jpg” is a file, not a folder");
}
