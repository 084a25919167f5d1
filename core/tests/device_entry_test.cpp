/*
 * Checks the rules for phone entries, paths and events on plain values, with no phone or link
 * behind them. Object info and event codes go in as a phone would give them and come out as Entry
 * and DeviceEvent values; entries are then sorted, searched by name and written as JSON. Most
 * rules are held as tables of input and expected result, so a new case is usually one more row.
 * Each test builds its own values and shares no state, so their order doesn't matter.
 */
#include "device/entry.hpp"
#include "device/event.hpp"
#include "device/path.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

using namespace qx::device;

// The folder flag beats everything ("photo.jpg" as a folder is a folder), then a known extension
// beats the format ("x.mp3" with 0x3801 is audio), and the format decides only when the extension
// tells nothing: "a.tar.gz" is other with 0x3000 but video with 0xB982. A leading dot still starts
// an extension, as ".pdf" shows.
TEST(DeviceKind, ByExtensionThenFormat) {
    struct Case {
        const char* name;
        uint16_t format;
        bool folder;
        const char* kind;
    };
    const Case cases[] = {
        {"IMG_1.JPG", 0x3000, false, "image"},    {"clip.TS", 0x3000, false, "video"},
        {"notes", 0x3000, false, "other"},        {"scan", 0x3801, false, "image"},
        {"a.tar.gz", 0x3000, false, "other"},     {"a.tar.gz", 0xB982, false, "video"},
        {".profile", 0x3000, false, "other"},     {".pdf", 0x3000, false, "document"},
        {"song", 0xB985, false, "audio"},         {"trailing.", 0x3009, false, "audio"},
        {"Camera", 0x3001, true, "folder"},       {"photo.jpg", 0x3001, true, "folder"},
        {"Book.EPUB", 0x3000, false, "document"}, {"x.mp3", 0x3801, false, "audio"},
        {"x.unknown", 0x380B, false, "image"},    {"x", 0x300A, false, "video"},
    };
    for (const Case& c : cases) EXPECT_EQ(kind_of(c.name, c.format, c.folder), c.kind) << c.name;
}

// Both "" and "/" stand for the root as a parent, and neither may give a doubled slash.
TEST(DeviceEntry, JoinAndRoot) {
    EXPECT_EQ(join("/", "a"), "/a");
    EXPECT_EQ(join("", "a"), "/a");
    EXPECT_EQ(join("/DCIM", "a.jpg"), "/DCIM/a.jpg");
    Entry root = root_entry(0x10001);
    EXPECT_EQ(root.handle, 0xFFFFFFFFu);
    EXPECT_EQ(root.parent, 0xFFFFFFFFu);
    EXPECT_EQ(root.path, "/");
    EXPECT_TRUE(root.is_folder);
    EXPECT_EQ(root.format, 0x3001);
    EXPECT_EQ(root.kind, "folder");
}

TEST(DeviceEntry, JsonKeepsMemberOrderAndWritesNulls) {
    Entry e;
    e.handle = 7;
    e.storage_id = 0x10001;
    e.parent = 0xFFFFFFFF;
    e.name = "Ä \"q\".jpg";
    e.path = "/Ä \"q\".jpg";
    // More than 32 bits hold, so a size narrowed on its way to the text would show; the negative
    // time below does the same for a lost sign.
    e.size = 5000000000ull;
    e.modified = -5;
    e.format = 0x3801;
    e.kind = "image";
    e.width = 4000;
    EXPECT_EQ(to_json_text(e), "{\"handle\":7,\"storage_id\":65537,\"parent\":4294967295,\"name\":\"Ä \\\"q\\\".jpg\","
                               "\"path\":\"/Ä \\\"q\\\".jpg\",\"is_folder\":false,\"size\":5000000000,\"modified\":-5,"
                               "\"created\":null,\"format\":14337,\"kind\":\"image\",\"width\":4000,\"height\":null,"
                               "\"duration_ms\":null}");
    EXPECT_EQ(to_json_text(std::vector<Entry>{}), "[]");
    const std::string two = to_json_text(std::vector<Entry>{root_entry(1), e});
    // Twenty-two characters reach just past the first handle and its comma, enough to show that
    // the root comes first.
    EXPECT_EQ(two.substr(0, 22), "[{\"handle\":4294967295,");
    // Written entry by entry, the text is the whole tree's, bytes that are
    // not UTF-8 replaced alike.
    Entry bad = e;
    // The byte 0xFF can't occur in UTF-8 and has to be replaced, while the control byte after it
    // is valid but must be escaped; both ways of writing have to agree on each.
    bad.name = "a\xff\x01b";
    const std::vector<Entry> three{root_entry(1), e, bad};
    EXPECT_EQ(to_json_text(three), qx::json::dump(to_json(three)));
    // Text already in the string has to stay in front of what is appended.
    std::string appended = "x";
    append_json_text(appended, three);
    EXPECT_EQ(appended, "x" + to_json_text(three));
}

// Empty pieces and "." vanish, so "DCIM//./Camera/" gives the same two parts as "/DCIM/Camera".
// ".." is kept as a part like any other and never steps up a folder.
TEST(DevicePath, Components) {
    struct Case {
        const char* path;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"", {}},
        {"/", {}},
        {"//", {}},
        {"/./", {}},
        {"DCIM//./Camera/", {"DCIM", "Camera"}},
        {"/DCIM/Camera", {"DCIM", "Camera"}},
        {"/a/../b", {"a", "..", "b"}},
        {"/.hidden/x", {".hidden", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(components(c.path), c.parts) << c.path;
}

// The length limit is 254 UTF-16 units, not bytes or characters: 127 emoji of two units each make
// 254 and pass, though they take 508 bytes in UTF-8, and one more makes 256 and is refused. A name
// of blanks alone is refused, the wide space U+3000 included, but blanks around other text are
// fine.
TEST(DevicePath, CheckName) {
    const std::string emoji = "\U0001F600";
    std::string emoji127, emoji128;
    for (int i = 0; i < 127; ++i) emoji127 += emoji;
    emoji128 = emoji127 + emoji;
    struct Case {
        std::string name;
        std::optional<std::string> message; // none: accepted
    };
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold only "a".
    const std::string nul("a\0b", 3);
    const Case cases[] = {
        {"", "\u201C\u201D can't be used as a name"},
        {"  ", "\u201C  \u201D can't be used as a name"},
        {"\u3000\t", "\u201C\u3000\t\u201D can't be used as a name"},
        {".", "\u201C.\u201D can't be used as a name"},
        {"..", "\u201C..\u201D can't be used as a name"},
        {"a/b", "\u201Ca/b\u201D can't be used as a name"},
        {nul, "\u201C" + nul + "\u201D can't be used as a name"},
        {"...", std::nullopt},
        {" spaced ", std::nullopt},
        {std::string(254, 'a'), std::nullopt},
        {std::string(255, 'a'), "That name is too long"},
        {emoji127, std::nullopt},
        {emoji128, "That name is too long"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto r = check_name(c.name);
        if (!c.message) {
            EXPECT_TRUE(r) << i;
        } else {
            ASSERT_FALSE(r) << i;
            EXPECT_EQ(r.error().code(), 14);
            EXPECT_EQ(r.error().message(), *c.message) << i;
        }
    }
}

// An exact match wins wherever it stands, so "dcim" finds the second child. Only without one is
// case ignored, and then the first in order is taken: "Dcim" fits both and gives the first. The
// result points into the vector itself, so it holds only as long as the vector isn't changed.
TEST(DevicePath, FindChildPrefersExactSpelling) {
    std::vector<Entry> children(3);
    children[0].name = "DCIM";
    children[1].name = "dcim";
    children[2].name = "Camera";
    EXPECT_EQ(find_child(children, "dcim"), &children[1]);
    EXPECT_EQ(find_child(children, "DCIM"), &children[0]);
    EXPECT_EQ(find_child(children, "Dcim"), &children[0]);
    EXPECT_EQ(find_child(children, "CAMERA"), &children[2]);
    EXPECT_EQ(find_child(children, "Camer"), nullptr);
    // Only ASCII letters fold.
    std::vector<Entry> umlaut(1);
    umlaut[0].name = "\u00C4";
    EXPECT_EQ(find_child(umlaut, "\u00E4"), nullptr);
}

// A missing parameter is read as 0 rather than refused. 0x4007 and 0xC801 both become
// ObjectChanged, which keeps the first parameter alone; a code without a type of its own keeps its
// number and all its parameters in Other.
TEST(DeviceEvent, FromPtpCodes) {
    const uint32_t one[] = {5};
    const uint32_t two[] = {1, 2};
    EXPECT_EQ(event_from_ptp(0x4002, {}), DeviceEvent(ObjectAdded{0}));
    EXPECT_EQ(event_from_ptp(0x4002, one), DeviceEvent(ObjectAdded{5}));
    EXPECT_EQ(event_from_ptp(0x4003, one), DeviceEvent(ObjectRemoved{5}));
    EXPECT_EQ(event_from_ptp(0x4004, one), DeviceEvent(StorageAdded{5}));
    EXPECT_EQ(event_from_ptp(0x4005, one), DeviceEvent(StorageRemoved{5}));
    EXPECT_EQ(event_from_ptp(0x4006, one), DeviceEvent(DeviceChanged{}));
    EXPECT_EQ(event_from_ptp(0x4007, one), DeviceEvent(ObjectChanged{5}));
    EXPECT_EQ(event_from_ptp(0x4008, {}), DeviceEvent(DeviceChanged{}));
    EXPECT_EQ(event_from_ptp(0x400C, one), DeviceEvent(StorageChanged{5}));
    EXPECT_EQ(event_from_ptp(0xC801, two), DeviceEvent(ObjectChanged{1}));
    EXPECT_EQ(event_from_ptp(0xC802, two), DeviceEvent(Other{0xC802, {1, 2}}));
    EXPECT_EQ(describe(Other{0xC802, {1, 2}}), "Other { code: 0xc802, params: [0x00000001, 0x00000002] }");
}

TEST(DeviceEntry, FromObjectInfo) {
    qx::ptp::datasets::ObjectInfo info;
    info.storage_id = 0x10001;
    info.format = 0x3001;
    info.association_type = 2;
    info.size = 77;
    // Parent 0 becomes 0xFFFFFFFF, the handle root_entry gives the root, so objects at the top
    // name the root as their parent.
    info.parent = 0;
    info.filename = "Album";
    info.capture_date = "20240102T030405Z";
    Entry e = entry_from_info(9, info);
    EXPECT_EQ(e.handle, 9u);
    EXPECT_EQ(e.parent, 0xFFFFFFFFu);
    EXPECT_FALSE(e.is_folder); // association type 2 is not a folder
    EXPECT_EQ(e.size, 77u);
    EXPECT_EQ(e.created, 1704164645);
    EXPECT_EQ(e.modified, 1704164645); // falls back to the capture date
    // Object info carries a name but no place in the tree, so the path is left empty here.
    EXPECT_EQ(e.path, "");

    info.association_type = 1;
    info.parent = 4;
    info.modification_date = "20240102T030406Z";
    info.width = 10;
    e = entry_from_info(9, info);
    EXPECT_TRUE(e.is_folder);
    // The info still says 77 from above; a folder's size is dropped.
    EXPECT_EQ(e.size, 0u);
    EXPECT_EQ(e.parent, 4u);
    EXPECT_EQ(e.kind, "folder");
    EXPECT_EQ(e.modified, 1704164646);
    EXPECT_EQ(e.width, 10u);
    EXPECT_EQ(e.height, std::nullopt);

    // The association type is still 1 from the folder above, so the kind "image" below shows that
    // it makes no folder without the folder format.
    info.format = 0x3801;
    info.filename = "IMG.JPG";
    info.size = 0xFFFFFFFF;
    info.capture_date = "garbage";
    info.modification_date = "";
    e = entry_from_info(9, info);
    // The largest 32-bit value is passed on as it stands.
    EXPECT_EQ(e.size, 0xFFFFFFFFu);
    EXPECT_EQ(e.kind, "image");
    EXPECT_EQ(e.created, std::nullopt);
    // With neither date readable there is nothing to fall back on, so the time stays empty instead
    // of becoming 0.
    EXPECT_EQ(e.modified, std::nullopt);
}

// The entries are moved into their places where they stand: whatever the
// order's cycles, each ends where listing_order puts it, none lost or doubled.
TEST(DeviceEntry, SortingInPlaceFollowsEveryCycleOfTheOrder) {
    const auto listing = [](std::vector<int> keys) {
        std::vector<Entry> list;
        for (size_t i = 0; i < keys.size(); ++i) {
            Entry e;
            // Adding 1000 gives every key four digits, so the names sort as text just as the keys
            // do as numbers.
            e.name = "n" + std::to_string(1000 + keys[i]);
            e.path = "/a long folder name that no short string holds/" + e.name;
            // Handles number the starting places, so entries with equal names can still be told
            // apart and a swapped, lost or doubled one shows.
            e.handle = static_cast<uint32_t>(i + 1);
            list.push_back(e);
        }
        return list;
    };
    std::vector<int> scattered;
    // 37 and 97 share no factor, so each number from 0 to 96 comes up exactly once, well
    // scattered: 0, 37, 74, 14 and so on.
    for (int i = 0; i < 97; ++i) scattered.push_back((i * 37) % 97);
    const std::vector<std::vector<int>> cases = {
        {}, {1}, {1, 2, 3}, {3, 2, 1}, {2, 3, 1}, {2, 1, 4, 3}, {5, 1, 2, 3, 4}, {2, 2, 1, 1}, scattered,
    };
    for (const std::vector<int>& keys : cases) {
        std::vector<Entry> list = listing(keys);
        std::vector<Entry> expected;
        // listing_order gives, for each place, the index of the entry that belongs there: keys {2,
        // 3, 1} give 2, 0, 1. The expected list is copied out first because sort_listing changes
        // the list itself.
        for (size_t i : listing_order(list)) expected.push_back(list[i]);
        sort_listing(list);
        EXPECT_EQ(list, expected) << keys.size() << " entries";
    }
}

TEST(DeviceEntry, ListingOrder) {
    auto make = [](const char* name, bool folder, uint32_t handle) {
        Entry e;
        e.name = name;
        e.is_folder = folder;
        e.handle = handle;
        return e;
    };
    // Handles follow the starting order, so names that compare equal, such as "Photo.jpg" and
    // "photo.jpg", must come out with the lower handle first. Unlike find_child, the order also
    // folds letters beyond ASCII.
    std::vector<Entry> list = {make("b.txt", false, 1),
                               make("A", true, 2),
                               make("a.txt", false, 3),
                               make("\u00C4.txt", false, 4),
                               make("Photo.jpg", false, 5),
                               make("photo.jpg", false, 6),
                               make("z", true, 7),
                               make("\u03A3\u039F\u03A3", false, 8),
                               make("\u03C3\u03BF\u03C2", false, 9),
                               make("STRASSE", false, 10),
                               make("stra\u00DFe", false, 11)};
    sort_listing(list);
    std::vector<uint32_t> order;
    for (const Entry& e : list) order.push_back(e.handle);
    // Folders first; full lower-casing (ß stays ß, so "strasse" < "straße"); the
    // final sigma makes both Greek names equal, which keep their phone order.
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 7, 3, 1, 5, 6, 10, 11, 4, 8, 9}));
}
