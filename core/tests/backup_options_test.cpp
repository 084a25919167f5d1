/*
 * Checks how backup options are read from JSON, and the rules that decide which files and folders
 * a backup takes and what a storage's folder is called. The options tests pass text through the
 * JSON reader and compare the whole result, or the exact error. The selection tests call plain
 * functions with tables of names and paths, where each near miss stands beside a match to mark the
 * edge of a rule. No test here touches the disk or a device.
 */
#include "backup/options.hpp"
#include "backup/selection.hpp"

#include <gtest/gtest.h>

using qx::backup::BackupOptions;
using qx::backup::ExcludeRule;

namespace {

// Parses the whole text with the options reader. The result holds either options or an error, so
// it must be checked before it is dereferenced.
qx::json::Read<BackupOptions> read_options(std::string_view text) {
    return qx::json::parse_with(text, &BackupOptions::from_json);
}

// The id is the same for every storage made here, as the naming cases vary only the description
// and whether the storage is removable.
qx::device::Storage storage(std::string description, bool removable) {
    qx::device::Storage s;
    s.id = 65537;
    s.description = std::move(description);
    s.removable = removable;
    return s;
}

} // namespace

// An empty object, an empty array, and null for the optional members all mean the defaults.
// Unknown members are passed over.
TEST(BackupOptions, Defaults) {
    auto o = read_options("{}");
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(*o, BackupOptions{});
    EXPECT_FALSE(o->storages.has_value());
    EXPECT_TRUE(o->exclude.empty());
    EXPECT_TRUE(o->standard_exclusions);
    EXPECT_FALSE(o->scan_only);
    EXPECT_TRUE(o->keep_replaced);
    EXPECT_FALSE(o->name.has_value());
    EXPECT_EQ(*read_options("[]"), BackupOptions{});
    EXPECT_EQ(*read_options(R"({"storages":null,"name":null,"other":[1]})"), BackupOptions{});
}

// Each wanted value differs from its default, so a member the reader skipped would make the
// comparison fail. 4294967295 is the largest id that fits 32 bits.
TEST(BackupOptions, ReadsEveryMember) {
    BackupOptions want;
    want.storages = std::vector<uint32_t>{65537, 4294967295u};
    want.exclude = {{65537, "/DCIM"}, {2, "/Music/x"}};
    want.standard_exclusions = false;
    want.scan_only = true;
    want.keep_replaced = false;
    want.name = "Kim";
    auto o = read_options(
        R"({"name":"Kim","storages":[65537,4294967295],"exclude":[[65537,"/DCIM"],{"path":"/Music/x","storage_id":2,"x":0}],)"
        R"("standard_exclusions":false,"scan_only":true,"keep_replaced":false})");
    ASSERT_TRUE(o.has_value()) << o.error().message();
    EXPECT_EQ(*o, want);
    // The array form goes by position: storages, exclude, standard_exclusions, scan_only,
    // keep_replaced, name. Moving a member would change what such an array means.
    auto a = read_options(R"([[65537,4294967295],[[65537,"/DCIM"],[2,"/Music/x"]],false,true,false,"Kim"])");
    ASSERT_TRUE(a.has_value()) << a.error().message();
    EXPECT_EQ(*a, want);
    // An empty list of storages is not the same as no list: the first is present and empty, the
    // second is absent.
    auto empty = read_options(R"({"storages":[]})");
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(empty->storages.has_value());
    EXPECT_TRUE(empty->storages->empty());
}

// Unlike the manifest, the options refuse a repeated member, and do so at the end of its second
// name: column 18 in {"name":"a","name":"b"}. The id 4294967296 is one too large for 32 bits.
// Options as an array may have fewer than six elements but not more, while an exclude rule needs
// both of its two.
TEST(BackupOptions, ReaderMessages) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"scan_only":1})", "invalid type: integer `1`, expected a boolean at line 1 column 14"},
        {R"({"exclude":[{"storage_id":1}]})", "missing field `path` at line 1 column 28"},
        {R"({"exclude":[{"path":"/a"}]})", "missing field `storage_id` at line 1 column 25"},
        {R"({"exclude":[[1]]})", "invalid length 1, expected struct ExcludeRule with 2 elements at line 1 column 15"},
        {R"({"exclude":["x"]})", "invalid type: string \"x\", expected struct ExcludeRule at line 1 column 15"},
        {R"({"exclude":[{"storage_id":1,"path":"/a","path":"/b"}]})", "duplicate field `path` at line 1 column 46"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {R"({"storages":[-1]})", "invalid value: integer `-1`, expected u32 at line 1 column 15"},
        {R"({"storages":[4294967296]})", "invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {"null", "invalid type: null, expected struct BackupOptions at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected struct BackupOptions at line 1 column 4"},
        {R"([null,[],true,false,true,null,7])",
         "invalid length 7, expected struct BackupOptions with 6 elements at line 1 column 32"},
    };
    for (const auto& c : cases) {
        auto o = read_options(c.text);
        ASSERT_FALSE(o.has_value()) << c.text;
        EXPECT_EQ(o.error().message(), c.message) << c.text;
    }
}

TEST(BackupOptions, RuleArrayReadsLikeTheObject) {
    auto a = qx::json::parse_with(R"([65537,"/DCIM"])", &ExcludeRule::from_json);
    auto o = qx::json::parse_with(R"({"storage_id":65537,"path":"/DCIM"})", &ExcludeRule::from_json);
    ASSERT_TRUE(a && o);
    EXPECT_EQ(*a, *o);
    EXPECT_EQ(*a, (ExcludeRule{65537, "/DCIM"}));
}

// Trashed and pending files go by how the name starts, dash included, so ".trashed" alone is kept.
// Part files go by the ending, which may be the whole name. Case doesn't matter.
TEST(BackupSelection, StandardFileExclusions) {
    const char* excluded[] = {
        ".trashed-1700000000-IMG.jpg", ".Pending-x", "photo.QXPART", ".DS_Store", "Thumbs.db", ".qxpart", ".TRASHED-1"};
    const char* kept[] = {".trashed", "trashed-x", ".qxpart.txt", "thumbs.db.bak", "IMG.jpg", "", ".pending"};
    for (const char* n : excluded) EXPECT_TRUE(qx::backup::standard_file_excluded(n)) << n;
    for (const char* n : kept) EXPECT_FALSE(qx::backup::standard_file_excluded(n)) << n;
}

// The Android data and obb folders are left out only at the top of a storage, so the same pair
// below Download is kept. Other folders go by name at any depth, in any case: "Cache" matches but
// "caches" doesn't. Slashes at the end of the path change nothing.
TEST(BackupSelection, StandardFolderExclusions) {
    struct Case {
        const char* path;
        const char* name;
        bool excluded;
    };
    const Case cases[] = {
        {"/Android/data", "data", true},
        {"/android/OBB/", "OBB", true},
        {"/Android/obb", "obb", true},
        {"/Android/data//", "data", true},
        {"/Android/media", "media", false},
        {"/Download/Android/data", "data", false},
        {"/x/Cache", "Cache", true},
        {"/LOST.DIR", "LOST.DIR", true},
        {"/a/b/.Trash-1000", ".Trash-1000", true},
        {"/DCIM/.thumbnails", ".thumbnails", true},
        {"/System Volume Information", "System Volume Information", true},
        {"/$RECYCLE.BIN", "$RECYCLE.BIN", true},
        {"/.android_secure", ".android_secure", true},
        {"/caches", "caches", false},
        {"/.trashy", ".trashy", false},
        {"/.trash-", ".trash-", true},
        {"/DCIM", "DCIM", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::backup::standard_folder_excluded(c.path, c.name), c.excluded) << c.path;
}

// A folder counts as under itself, and matching stops at whole path parts, so "/DCIM2/a.jpg" isn't
// under "/DCIM". A folder that is empty or only slashes covers the whole storage. Leading and
// trailing slashes on the folder don't matter, nor does case, even outside ASCII.
TEST(BackupSelection, Under) {
    struct Case {
        const char* path;
        const char* folder;
        bool under;
    };
    const Case cases[] = {
        {"/DCIM/Camera/a.jpg", "DCIM", true},
        {"/dcim", "/DCIM/", true},
        {"/DCIM2/a.jpg", "/DCIM", false},
        {"/anything/at/all", "/", true},
        {"/x", "", true},
        {"/x", "//", true},
        {"/DCIM/Camera", "DCIM/Camera/", true},
        {"/DCIM", "/DCIM/Camera", false},
        {"/ÄRGER/x", "/ärger", true},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::backup::under(c.path, c.folder), c.under) << c.path << " " << c.folder;
}

// The path is cut at its last slash, so "/DCIM/" gives "/DCIM" and not "/". The answer is never
// empty: with nothing before the slash, or no slash, it is "/".
TEST(BackupSelection, ParentOf) {
    struct Case {
        const char* path;
        const char* parent;
    };
    const Case cases[] = {
        {"/DCIM/Camera/a.jpg", "/DCIM/Camera"},
        {"/a.jpg", "/"},
        {"/DCIM/", "/DCIM"},
        {"a.jpg", "/"},
        {"", "/"},
        {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::backup::parent_of(c.path), c.parent) << c.path;
}

// Blanks at the ends are trimmed, a no-break space among them, and an empty result falls back to a
// name that depends on whether the storage is removable. A fixed storage with "internal" in its
// description, in any case, gets the one name "Internal storage". The rest is made fit for a
// folder name: "a/b" becomes "a_b", and ".." becomes "_".
TEST(BackupSelection, StorageFolderName) {
    struct Case {
        const char* description;
        bool removable;
        const char* name;
    };
    const Case cases[] = {
        {"  SanDisk  ", true, "SanDisk"},
        {"", true, "SD card"},
        {" \u00A0", true, "SD card"},
        {"Internal storage", true, "Internal storage"},
        {"Internal shared storage", false, "Internal storage"},
        {"MY INTERNAL", false, "Internal storage"},
        {"", false, "Internal storage"},
        {"Phone", false, "Phone"},
        {"a/b", false, "a_b"},
        {"..", false, "_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::backup::storage_folder_name(storage(c.description, c.removable)), c.name) << c.description;
}
