// Job requests read from JSON, job titles, and the snapshot's JSON text.
#include <gtest/gtest.h>

#include <string>

#include "queue/request.hpp"
#include "queue/snapshot.hpp"
#include "transfer/report.hpp"

namespace qx::queue {
namespace {

// Gives a refused request's message as plain text. A request that parses yields "accepted"
// instead, so a case wrongly let through shows up as a text mismatch, and error() is never called
// on a result that holds a value.
std::string request_read_error(std::string_view text) {
    auto r = JobRequest::parse(text);
    if (r) return "accepted";
    return r.error().message();
}

// Columns count from 1 and point at the last character read when the fault was noticed. A missing
// field is only known at the closing brace: `{"paths":[]}` has 12 characters, hence column 12. A
// duplicate is known as soon as its second key ends, and a wrong value at the value's own end.
TEST(QueueRequest, RefusedRequestsNameTheFaultAndItsPlace) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Some rows sit on a boundary. 4294967296 is 2^32, one more than a u32 holds. The handles and
    // storage_ids rows report a length of 1 against two paths, at the end of the shorter array. In
    // the trailing characters row the space after the brace is skipped, so column 38 is the x.
    const Case cases[] = {
        {R"({"paths":[]})", "missing field `type` at line 1 column 12"},
        {R"({"type":"move"})",
         "unknown variant `move`, expected one of `download`, `upload`, `import`, `backup` at line 1 column 14"},
        {R"({"type":"download","storage_id":1,"destination":"/d"})", "missing field `paths` at line 1 column 53"},
        {R"({"type":"download","paths":[],"destination":"/d"})", "missing field `storage_id` at line 1 column 49"},
        {R"({"type":"upload","storage_id":1,"destination":"/d"})", "missing field `sources` at line 1 column 51"},
        {R"({"type":"import","destination":"/d"})", "missing field `state_file` at line 1 column 36"},
        {R"({"type":"backup"})", "missing field `destination` at line 1 column 17"},
        {R"({"type":"download","storage_id":1,"paths":[],"paths":[],"destination":"/d"})",
         "duplicate field `paths` at line 1 column 52"},
        {R"({"type":"backup","type":"backup","destination":"/d"})", "duplicate field `type` at line 1 column 23"},
        {R"([1])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
        {R"("download")",
         "invalid type: string \"download\", expected internally tagged enum JobRequest at line 1 column 10"},
        {R"({"type":"download","storage_id":1,"paths":[],"destination":"/d","options":null})",
         "invalid type: null, expected struct TransferOptions at line 1 column 78"},
        {R"({"type":"upload","sources":[],"storage_id":1,"destination":"/d","options":{"collision":"merge"}})",
         "unknown variant `merge`, expected one of `skip`, `replace`, `keep_both` at line 1 column 94"},
        {R"({"type":"download","storage_id":4294967296,"paths":[],"destination":"/d"})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 42"},
        {R"({"type":"download","storage_id":1,"paths":"/DCIM","destination":"/d"})",
         "invalid type: string \"/DCIM\", expected a sequence at line 1 column 49"},
        {R"({"type":"import","state_file":"/s","destination":"/d","options":{"layout":"by_year"}})",
         "unknown variant `by_year`, expected one of `flat`, `by_month`, `by_day` at line 1 column 83"},
        {R"({"type":"backup","destination":"/d"} x)", "trailing characters at line 1 column 38"},
        {R"({"type":"download","storage_id":1,"paths":["/a","/a"],"handles":[7],"destination":"/d"})",
         "invalid length 1, expected one handle for each path at line 1 column 67"},
        {R"({"type":"download","storage_id":1,"paths":[],"handles":[-1],"destination":"/d"})",
         "invalid value: integer `-1`, expected u32 at line 1 column 58"},
        {R"({"type":"download","storage_id":1,"paths":["/a","/b"],"storage_ids":[1],"destination":"/d"})",
         "invalid length 1, expected one storage for each path at line 1 column 71"},
    };
    // The request text is printed on failure, since the message alone wouldn't tell which row
    // broke.
    for (const auto& c : cases) EXPECT_EQ(request_read_error(c.text), c.message) << c.text;
}

// Both texts must read to the same request: the second has its keys in another order with the type
// in the middle, an empty options object and an unknown key, "note", which is ignored. The storage
// id 65537 needs 17 bits; cut to 16 it would read as 1.
TEST(QueueRequest, OptionsDefaultWhenLeftOutOrEmpty) {
    for (const char* text :
         {R"({"type":"download","storage_id":65537,"paths":["/DCIM"],"destination":"/d"})",
          R"({"destination":"/d","paths":["/DCIM"],"type":"download","options":{},"storage_id":65537,"note":"x"})"}) {
        auto r = JobRequest::parse(text);
        ASSERT_TRUE(r.has_value()) << text;
        EXPECT_EQ(r->kind(), JobKind::Download);
        // Comparing whole requests also checks that the fields the JSON doesn't name hold their
        // defaults. The parentheses around the expected value are needed, because the macro would
        // otherwise split its arguments at the commas inside the braces.
        EXPECT_EQ(*r, (JobRequest{DownloadRequest{65537, {"/DCIM"}, "/d", {}}})) << text;
    }
    auto skip = JobRequest::parse(
        R"({"type":"download","storage_id":1,"paths":[],"destination":"/d","options":{"collision":"skip"}})");
    ASSERT_TRUE(skip.has_value());
    // Starting from default options and changing one field shows that naming "collision" leaves
    // the other options at their defaults.
    transfer::TransferOptions expected;
    expected.collision = transfer::Collision::Skip;
    EXPECT_EQ(std::get<DownloadRequest>(skip->value).options, expected);
}

TEST(QueueRequest, EveryKindReadsItsFields) {
    auto upload =
        JobRequest::parse(R"({"type":"upload","sources":["/home/a.jpg"],"storage_id":2,"destination":"/DCIM"})");
    ASSERT_TRUE(upload.has_value());
    // The expected value is positional: sources, storage, destination, options, then the journal.
    // Reordering the struct's members would break these initialisers or change what they mean.
    EXPECT_EQ(*upload, (JobRequest{UploadRequest{{"/home/a.jpg"}, 2, "/DCIM", {}}}));
    auto journaled = JobRequest::parse(
        R"({"type":"upload","sources":["/home/a.jpg"],"storage_id":2,"destination":"/DCIM","journal":"/s/sends.json"})");
    ASSERT_TRUE(journaled.has_value());
    EXPECT_EQ(*journaled, (JobRequest{UploadRequest{{"/home/a.jpg"}, 2, "/DCIM", {}, "/s/sends.json"}}));

    auto imp = JobRequest::parse(
        R"({"type":"import","state_file":"/s/imports.json","destination":"/p",)"
        R"("options":{"storage_id":null,"folders":["DCIM"],"layout":"by_month","collision":"skip","include_hidden":true}})");
    ASSERT_TRUE(imp.has_value());
    import::ImportOptions io;
    // The list given replaces the default folders and isn't added to them. Fields not set on io,
    // such as delete_after, must come out of the JSON at their defaults, and the null storage_id
    // must equal one that was never set.
    io.folders = {"DCIM"};
    io.layout = import::Layout::ByMonth;
    io.collision = transfer::Collision::Skip;
    io.include_hidden = true;
    EXPECT_EQ(*imp, (JobRequest{ImportRequest{"/s/imports.json", "/p", io}}));

    auto backup = JobRequest::parse(R"({"type":"backup","destination":"/b"})");
    ASSERT_TRUE(backup.has_value());
    EXPECT_EQ(*backup, (JobRequest{BackupRequest{"/b", {}}}));

    // Handles beside the paths, a null one naming its item by the path alone.
    auto handles = JobRequest::parse(
        R"({"type":"download","storage_id":7,"paths":["/a","/a","/b"],"handles":[12,null,13],"destination":"/d"})");
    ASSERT_TRUE(handles.has_value());
    // The list itself is optional and so is each element, so a null inside it keeps its position:
    // the second "/a" has no handle while "/b" still gets 13.
    EXPECT_EQ(std::get<DownloadRequest>(handles->value).handles,
              (std::vector<std::optional<uint32_t>>{12, std::nullopt, 13}));
    auto no_handles =
        JobRequest::parse(R"({"type":"download","storage_id":7,"paths":["/a"],"handles":null,"destination":"/d"})");
    ASSERT_TRUE(no_handles.has_value());
    // A null in place of the whole list reads as no list at all, which differs from a list holding
    // a null.
    EXPECT_EQ(*no_handles, (JobRequest{DownloadRequest{7, {"/a"}, "/d", {}, std::nullopt}}));

    // The storage of each path, for a copy from several storages; without
    // them every path lies on "storage_id".
    auto storages = JobRequest::parse(
        R"({"type":"download","storage_id":7,"paths":["/a","/b"],"storage_ids":[7,9],"destination":"/d"})");
    ASSERT_TRUE(storages.has_value());
    const auto& spread = std::get<DownloadRequest>(storages->value);
    EXPECT_EQ(spread.storage_ids, (std::vector<uint32_t>{7, 9}));
    // Index 1 picks 9 from storage_ids, although the request's own storage_id is 7.
    EXPECT_EQ(spread.storage_of(1), 9u);
    EXPECT_EQ(std::get<DownloadRequest>(no_handles->value).storage_of(0), 7u);

    // The array form: the kind, then the fields in declared order.
    auto arr = JobRequest::parse(R"(["download",7,["/a"],"/d"])");
    ASSERT_TRUE(arr.has_value());
    // Options come last in the array form and may be left off, which gives their defaults.
    EXPECT_EQ(*arr, (JobRequest{DownloadRequest{7, {"/a"}, "/d", {}}}));
    // The kind isn't counted among the elements, so an array holding nothing else has length 0.
    EXPECT_EQ(request_read_error(R"(["backup"])"),
              "invalid length 0, expected struct variant JobRequest::Backup with 2 elements at line 1 column 10");
}

TEST(QueueRequest, ImportOptionsDefaults) {
    import::ImportOptions o = import::ImportOptions::default_();
    EXPECT_EQ(o.storage_id, std::nullopt);
    // The order of the folders is part of the comparison.
    EXPECT_EQ(o.folders, (std::vector<std::string>{"DCIM", "Pictures", "Movies", "Download", "Screenshots"}));
    EXPECT_EQ(o.layout, import::Layout::Flat);
    EXPECT_EQ(o.collision, transfer::Collision::KeepBoth);
    EXPECT_FALSE(o.include_hidden);
    EXPECT_FALSE(o.delete_after);
    // The options are parsed here without a request around them, so the column counts from their
    // own first brace: the second "layout" ends at 25.
    auto dup = json::parse_with(R"({"layout":"flat","layout":"by_day"})", &import::ImportOptions::from_json);
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().message(), "duplicate field `layout` at line 1 column 25");
}

TEST(QueueSnapshot, Titles) {
    struct Case {
        JobRequest request;
        const char* title;
    };
    auto dl = [](std::vector<std::string> paths) { return JobRequest{DownloadRequest{1, std::move(paths), "/d", {}}}; };
    auto ul = [](std::vector<std::string> sources) {
        return JobRequest{UploadRequest{std::move(sources), 1, "/", {}}};
    };
    backup::BackupOptions scan;
    scan.scan_only = true;
    // A single path is titled by its last component, with a trailing slash ignored; "/" and a path
    // ending in ".." have no such name and give an empty title. Any other number of paths, zero
    // included, gives a count. A backup's title depends on scan_only.
    const Case cases[] = {
        {dl({"/DCIM/Camera/"}), "Camera"},
        {dl({"/DCIM/Camera"}), "Camera"},
        {dl({"/"}), ""},
        {dl({"photo.jpg"}), "photo.jpg"},
        {dl({"/a", "/b"}), "2 items"},
        {dl({}), "0 items"},
        {ul({"/home/me/a.jpg"}), "a.jpg"},
        {ul({"/home/me/Pictures/"}), "Pictures"},
        {ul({"/"}), ""},
        {ul({"/home/.."}), ""},
        {ul({"/a", "/b", "/c"}), "3 items"},
        {JobRequest{ImportRequest{"/s", "/d", {}}}, "New photos and videos"},
        {JobRequest{BackupRequest{"/b", {}}}, "Backup"},
        {JobRequest{BackupRequest{"/b", scan}}, "Looking for new files"},
    };
    for (const auto& c : cases) EXPECT_EQ(job_title(c.request), c.title) << c.title;
}

TEST(QueueSnapshot, JsonText) {
    JobSnapshot s;
    // The largest 64-bit unsigned value. Passed through a double it would round up to
    // 18446744073709551616, so the exact digits show that the id stays an integer.
    s.id = 18446744073709551615ULL;
    s.kind = JobKind::Backup;
    // The tab and quotes must be escaped, and the byte 0xff, which is never valid UTF-8, must come
    // out as the replacement character.
    s.title = "Tab\there \"quoted\" \xff";
    s.state = JobState::Running;
    // The last member is left empty and has no key in the expected text.
    s.progress = {1, 2, 3, 4, "é.jpg", std::string("copying"), {}};
    EXPECT_EQ(s.to_json(),
              R"({"id":18446744073709551615,"kind":"backup","title":"Tab\there \"quoted\" �","state":"running",)"
              R"("progress":{"bytes_done":1,"bytes_total":2,"files_done":3,"files_total":4,"current":"é.jpg",)"
              R"("phase":"copying"},"report":null,"error":null})");

    // The same snapshot is reused from here on, so the id, title and progress counts carry over
    // into the later texts.
    s.kind = JobKind::Import;
    s.state = JobState::Completed;
    // Without a phase its key disappears, whereas an absent report or error is still written as
    // null.
    s.progress.phase.reset();
    // nlohmann::json sorts object keys, so the report's text begins with "already_imported"
    // whatever order they are given in here. The snapshot's own keys keep a fixed order that isn't
    // alphabetical.
    s.report = std::make_shared<const nlohmann::json>(
        nlohmann::json{{"transfer", transfer::TransferReport{}.to_json()}, {"found", 3}, {"already_imported", 1}});
    EXPECT_EQ(
        s.to_json(),
        R"({"id":18446744073709551615,"kind":"import","title":"Tab\there \"quoted\" �","state":"completed",)"
        R"("progress":{"bytes_done":1,"bytes_total":2,"files_done":3,"files_total":4,"current":"é.jpg"},)"
        R"("report":{"already_imported":1,"found":3,"transfer":{"bytes":0,"failed":[],"files":[]}},"error":null})");

    s.state = JobState::Failed;
    // The report from the step before has to be dropped, or it would be written beside the error.
    s.report.reset();
    s.error = std::make_shared<const nlohmann::json>(qx::error::Error::disconnected().to_json());
    EXPECT_EQ(s.to_json(),
              R"({"id":18446744073709551615,"kind":"import","title":"Tab\there \"quoted\" �","state":"failed",)"
              R"("progress":{"bytes_done":1,"bytes_total":2,"files_done":3,"files_total":4,"current":"é.jpg"},)"
              R"("report":null,"error":{"code":5,"kind":"disconnected","message":"The phone was disconnected"}})");
    // An empty list is still an array, not null.
    EXPECT_EQ(to_json(std::vector<JobSnapshot>{}), "[]");
}

TEST(QueueSnapshot, StateNames) {
    const std::pair<JobState, const char*> names[] = {
        {JobState::Queued, "queued"},       {JobState::Running, "running"}, {JobState::Paused, "paused"},
        {JobState::Completed, "completed"}, {JobState::Failed, "failed"},   {JobState::Cancelled, "cancelled"},
    };
    for (const auto& [state, name] : names) {
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(state_name(state), name);
        // This leans on the enum's order: the states from Completed onwards must be exactly those
        // is_final accepts. A new unfinished state belongs before Completed, and is only checked
        // once it has a row above.
        EXPECT_EQ(is_final(state), state >= JobState::Completed);
    }
}

} // namespace
} // namespace qx::queue
