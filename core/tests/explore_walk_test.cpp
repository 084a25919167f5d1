// Walking phone folder trees.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/run.hpp"
#include "device_support_test.hpp"
#include "download_support_test.hpp"
#include "import/media.hpp"
#include "logging/logging.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"
#include "ptp/datasets.hpp"
#include "support/small_stack.hpp"

using namespace qx;
using device::Device;
using device::Entry;
using mock::INTERNAL_STORAGE;
using qx::testing::Answer;
using qx::testing::Link;
using qx::testing::SentCommand;
using qx::testing::TempDir;

namespace {

struct Walked {
    std::vector<std::string> files; // "local folder|name"
    std::vector<std::string> folders;
};

Walked describe(const std::vector<device::WalkFile>& files, const std::vector<std::filesystem::path>& folders) {
    Walked w;
    for (const auto& [entry, local] : files) w.files.push_back(local.string() + "|" + entry.name);
    for (const auto& f : folders) w.folders.push_back(f.string());
    return w;
}

struct WalkFixture {
    mock::MockPhone phone = mock::MockPhone::bare();
    std::shared_ptr<Link> link = std::make_shared<Link>();
    WalkFixture() {
        for (const char* path :
             {"Trip/a.jpg", "Trip/sub/c.jpg", "Trip/b.jpg", "Trip/sub/deeper/d.jpg", "Trip/a:b/e.jpg"})
            (void)phone.add_file(INTERNAL_STORAGE, path, {1, 2}, 1700000000);
    }
};

} // namespace

TEST(ExploreWalk, DepthFirstFoldersBeforeFiles) {
    WalkFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto trip = d.stat(INTERNAL_STORAGE, "/Trip");
    ASSERT_TRUE(trip);
    std::vector<device::WalkFile> files;
    std::vector<std::filesystem::path> folders;
    ASSERT_TRUE(d.walk_into(*trip, "Trip", transfer::Control(), files, folders));
    const Walked w = describe(files, folders);
    EXPECT_EQ(w.files, (std::vector<std::string>{"Trip/a:b|e.jpg", "Trip/sub/deeper|d.jpg", "Trip/sub|c.jpg",
                                                 "Trip|a.jpg", "Trip|b.jpg"}));
    EXPECT_EQ(w.folders, (std::vector<std::string>{"Trip", "Trip/a:b", "Trip/sub", "Trip/sub/deeper"}));
    EXPECT_EQ(files[0].first.path, "/Trip/a:b/e.jpg");

    auto only_files = d.walk(*trip, transfer::Control());
    ASSERT_TRUE(only_files);
    EXPECT_EQ(describe(*only_files, {}).files,
              (std::vector<std::string>{"a:b|e.jpg", "sub/deeper|d.jpg", "sub|c.jpg", "|a.jpg", "|b.jpg"}));
}

TEST(ExploreWalk, CancelEndsTheWalkAtTheNextFolder) {
    WalkFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto trip = d.stat(INTERNAL_STORAGE, "/Trip");
    auto sub = d.stat(INTERNAL_STORAGE, "/Trip/sub");
    ASSERT_TRUE(trip && sub);

    transfer::Control control;
    control.cancel->store(true);
    std::vector<device::WalkFile> files;
    std::vector<std::filesystem::path> folders;
    auto r = d.walk_into(*trip, "", control, files, folders);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Stopped");
    EXPECT_TRUE(folders.empty());

    // Cancelled while the folder "sub" is being read: its listing completes, the
    // walk stops before the next folder, and what was found stays found.
    transfer::Control later;
    d.invalidate_all();
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == ptp::codes::op::GET_OBJECT_HANDLES && c.params[2] == sub->handle) later.cancel->store(true);
        return std::nullopt;
    };
    r = d.walk_into(*trip, "", later, files, folders);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), 7);
    const Walked w = describe(files, folders);
    EXPECT_EQ(w.folders, (std::vector<std::string>{"", "a:b", "sub"}));
    EXPECT_EQ(w.files, (std::vector<std::string>{"a:b|e.jpg"}));
}

TEST(ExploreWalk, AFolderListedInsideItselfIsWalkedOnce) {
    WalkFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto trip = d.stat(INTERNAL_STORAGE, "/Trip");
    auto sub = d.stat(INTERNAL_STORAGE, "/Trip/sub");
    auto deeper = d.stat(INTERNAL_STORAGE, "/Trip/sub/deeper");
    ASSERT_TRUE(trip && sub && deeper);
    auto real = d.handles(INTERNAL_STORAGE, deeper->handle);
    ASSERT_TRUE(real);
    d.invalidate_all();

    // "deeper" lists its grandparent "Trip" and itself among its children.
    std::vector<uint32_t> looping = *real;
    looping.push_back(trip->handle);
    looping.push_back(deeper->handle);
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == ptp::codes::op::GET_OBJECT_HANDLES && c.params[2] == deeper->handle)
            return Answer{qx::testing::handle_array(looping), 0x2001, {}};
        return std::nullopt;
    };
    std::vector<std::string> warnings;
    logging::set_sink(logging::Sink{2, [&](logging::Level, std::string_view m) { warnings.emplace_back(m); }});
    std::vector<device::WalkFile> files;
    std::vector<std::filesystem::path> folders;
    auto r = d.walk_into(*trip, "", transfer::Control(), files, folders);
    logging::set_sink(std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    const Walked w = describe(files, folders);
    EXPECT_EQ(w.folders, (std::vector<std::string>{"", "a:b", "sub", "sub/deeper"}));
    EXPECT_EQ(w.files.size(), 5u);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"skipping /Trip/sub/deeper/Trip: the phone lists this folder twice"}));
}

// Every walk of the core (the copy's above, the tree, the search, the import
// scan and the backup) goes through one walker: a folder the phone lists inside
// itself, or below one of its own folders, is met once, and each walk ends with
// every file once.
TEST(ExploreWalk, EveryWalkMeetsAFolderListedInsideItselfOnce) {
    WalkFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto trip = d.stat(INTERNAL_STORAGE, "/Trip");
    auto deeper = d.stat(INTERNAL_STORAGE, "/Trip/sub/deeper");
    ASSERT_TRUE(trip && deeper);
    auto real = d.handles(INTERNAL_STORAGE, deeper->handle);
    ASSERT_TRUE(real);
    std::vector<uint32_t> looping = *real;
    looping.push_back(trip->handle);
    looping.push_back(deeper->handle);
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == ptp::codes::op::GET_OBJECT_HANDLES && c.params[2] == deeper->handle)
            return Answer{qx::testing::handle_array(looping), 0x2001, {}};
        return std::nullopt;
    };
    // A walk that went round would list folders without end: it is stopped
    // after far more folders than the phone has, and fails.
    size_t listed = 0;
    transfer::Control control;
    const auto count_folders = [&](const SentCommand& c) {
        if (c.code == ptp::codes::op::GET_OBJECT_HANDLES && ++listed > 200) control.cancel->store(true);
    };
    const auto answer = f.link->answer;
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        count_folders(c);
        return answer(c);
    };
    const std::vector<std::string> every_file = {"/Trip/a.jpg", "/Trip/a:b/e.jpg", "/Trip/b.jpg", "/Trip/sub/c.jpg",
                                                 "/Trip/sub/deeper/d.jpg"};
    const auto files_of = [](const std::vector<Entry>& entries) {
        std::vector<std::string> out;
        for (const Entry& e : entries)
            if (!e.is_folder) out.push_back(e.path);
        std::sort(out.begin(), out.end());
        return out;
    };
    d.invalidate_all();
    auto tree = d.tree(INTERNAL_STORAGE, "/Trip", 1000, control);
    ASSERT_TRUE(tree) << tree.error().message();
    EXPECT_EQ(files_of(*tree), every_file);
    EXPECT_EQ(std::count_if(tree->begin(), tree->end(), [](const Entry& e) { return e.is_folder; }), 3);

    d.invalidate_all();
    auto found = d.search(std::nullopt, ".jpg", 1000, control);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(files_of(*found), every_file);

    d.invalidate_all();
    import::ImportOptions media;
    media.folders = {"/Trip"};
    auto scanned = import::scan_media(d, media, control);
    ASSERT_TRUE(scanned) << scanned.error().message();
    EXPECT_EQ(files_of(*scanned), every_file);

    d.invalidate_all();
    qx::testing::TempDir dir;
    backup::BackupOptions options;
    options.scan_only = true;
    auto report = backup::backup(d, dir / "backup", options, control, nullptr);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->found, every_file.size());
}

// A phone that nests folders thousands deep: the walk keeps its place in a list
// of its own, not on the thread's stack, so a small stack is enough.
TEST(DeviceWalk, FoldersNestedThousandsDeepAreWalkedOnASmallStack) {
    constexpr uint32_t first = 0x00100000;
    constexpr uint32_t depth = 5000;
    constexpr uint32_t file = first + depth; // the one file, in the deepest folder
    WalkFixture f;
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        namespace op = ptp::codes::op;
        if (c.code == op::GET_OBJECT_PROP_LIST) return Answer{std::nullopt, 0x2005, {}};
        if (c.code == op::GET_OBJECT_HANDLES && c.params[2] >= first && c.params[2] < file)
            return Answer{qx::testing::handle_array({c.params[2] + 1}), 0x2001, {}};
        if (c.code == op::GET_OBJECT_INFO && c.params[0] >= first && c.params[0] <= file) {
            ptp::datasets::ObjectInfo info;
            info.storage_id = INTERNAL_STORAGE;
            const bool is_file = c.params[0] == file;
            info.format = is_file ? 0x3801 : 0x3001;
            info.size = is_file ? 2 : 0;
            info.parent = c.params[0] - 1;
            info.filename = is_file ? "end.jpg" : "d";
            return Answer{info.encode(), 0x2001, {}};
        }
        return std::nullopt;
    };
    Device d = qx::testing::open_mock(f.phone, f.link);
    Entry top;
    top.handle = first;
    top.storage_id = INTERNAL_STORAGE;
    top.name = "d";
    top.path = "/d";
    top.is_folder = true;

    std::vector<device::WalkFile> files;
    std::vector<std::filesystem::path> folders;
    Status walked;
    ASSERT_TRUE(
        qx::testing::run_on_small_stack([&] { walked = d.walk_into(top, "d", transfer::Control(), files, folders); }));
    ASSERT_TRUE(walked) << walked.error().message();
    ASSERT_EQ(folders.size(), depth);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first.name, "end.jpg");
    EXPECT_EQ(files[0].second, folders.back());
    EXPECT_EQ(std::distance(files[0].second.begin(), files[0].second.end()), static_cast<ptrdiff_t>(depth));
}

// The same-name scan walks a folder before a copy of it asks its questions; the
// copy's own walk then takes the listings the scan read, and asks the phone
// for the files' bytes only.
TEST(ExploreWalk, ACopyAfterTheSameNameScanListsNothingAgain) {
    namespace op = ptp::codes::op;
    WalkFixture f;
    Device d = qx::testing::open_mock(f.phone, f.link);
    auto trip = d.stat(INTERNAL_STORAGE, "/Trip");
    ASSERT_TRUE(trip);
    auto scanned = d.tree(INTERNAL_STORAGE, "/Trip", 100000, transfer::Control());
    ASSERT_TRUE(scanned);
    ASSERT_GT(f.link->count(op::GET_OBJECT_HANDLES), 0u);
    f.link->clear();
    TempDir dir;
    auto copied = d.download_entries({*trip}, dir.path(), {}, transfer::Control(), nullptr);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->files.size(), 5u);
    // Each folder's listing is checked by its handles, one request each.
    EXPECT_EQ(f.link->count(op::GET_OBJECT_HANDLES), 4u);
    // Property lists about one object (depth 0) check a file around its read;
    // none lists a folder's children.
    for (const SentCommand& c : f.link->commands())
        if (c.code == op::GET_OBJECT_PROP_LIST) {
            EXPECT_EQ(c.params.size() > 4 ? c.params[4] : 0u, 0u);
        }
}
