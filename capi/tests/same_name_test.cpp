// Two objects with one name in one phone folder (MTP allows it): each is
// copied, imported, renamed, moved and deleted as itself, and gives its own
// thumbnail and media facts, when it is named by its handle, never as the
// first object of that name.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support.hpp"

namespace {

using qxtest::message_of;
using qxtest::Mock;
using qxtest::Phone;
using qxtest::Text;

// The same number as the "storage_id":65537 written out in the JSON requests below: 0x00010001 is
// 65536 + 1.
constexpr uint32_t INTERNAL = 0x00010001;

// Owns one fresh folder for as long as the object lives. Whatever a test writes into it goes with
// it, so paths taken from it must not be used after it is destroyed.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string, not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-same-name-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code error;
        // The error_code overload reports a failed removal through `error` instead of throwing out
        // of the destructor.
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }

    std::string write(const char* name, const std::string& bytes) const {
        const std::filesystem::path file = path_ / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

// A file that can't be opened reads as an empty string, so a copy that was never made shows up as
// a failed comparison with the expected bytes.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The handles of the entries named `name` in a listing, in listing order.
std::vector<uint32_t> handles_named(const std::string& listing, const std::string& name) {
    std::vector<uint32_t> found;
    const std::string key = "{\"handle\":";
    // Each entry is recognised by its opening `{"handle":`, so the handle must be the first
    // member. Searching on from at + 1 finds the next entry, and text without entries gives an
    // empty result.
    for (size_t at = listing.find(key); at != std::string::npos; at = listing.find(key, at + 1)) {
        // The entry is cut at the first closing brace. This holds only while entries contain no
        // nested object and no name contains a brace.
        const size_t end = listing.find('}', at);
        const std::string entry = listing.substr(at, end - at);
        // The quotes on both sides make this a match of the whole name: "my dup.txt" is not taken
        // for "dup.txt". For the number itself, stoul stops at the comma after the digits.
        if (entry.find("\"name\":\"" + name + "\"") != std::string::npos)
            found.push_back(static_cast<uint32_t>(std::stoul(entry.substr(key.size()))));
    }
    return found;
}

// A failed listing is recorded but doesn't stop the test here. The text is then "<NULL>", in which
// handles_named finds nothing, so the callers' checks on the number of handles end the test before
// they index.
std::string list(QXDevice* d, const char* folder) {
    Text out, err;
    EXPECT_EQ(qx_device_list(d, INTERNAL, folder, out.slot(), err.slot()), 0) << err.str();
    return out.str();
}

// Waits, by asking the queue, until its job list holds `needle`.
bool wait_jobs(QXQueue* queue, const std::string& needle) {
    // 2000 rounds with a pause of 10 ms give a job roughly 20 seconds. A job that ends in another
    // state than the awaited one uses up the whole time before false is returned.
    for (int k = 0; k < 2000; ++k) {
        Text out;
        // A failed query counts as "not yet" and is tried again.
        if (qx_queue_jobs(queue, out.slot(), nullptr) == 0 && out.str().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The two pictures differ in text and length, so a thumbnail shows which object it came from. The
// space after \xD8 is also needed: without it the hex escape would run on into the f of "first".
const std::string FIRST_SHOT = "\xFF\xD8 first shot \xFF\xD9";
const std::string SECOND_SHOT = "\xFF\xD8 second shot, another picture \xFF\xD9";
// The two times differ from each other and from the default in Twins, so a time that comes back
// identifies its object.
constexpr int64_t FIRST_SHOT_TIME = 1600000000;
constexpr int64_t SECOND_SHOT_TIME = 1650000000;

// A phone holding two objects of one name in several folders, each pair with
// its own bytes: "first…" is the object added first, "second…" the other.
struct Twins {
    // The fixture refers to files in this folder by path. The tests declare Twins before Mock and
    // Phone, so it is destroyed after them and the files exist as long as the phone does.
    TempDir sources;
    std::string fixture;

    Twins() {
        std::string files;
        // Appends one object to the fixture's list. Calling it twice with one path is what makes a
        // pair, and the order of the calls decides which is the first.
        auto add = [&](const char* path, const char* file, const std::string& bytes, int64_t modified = 1700000000) {
            if (!files.empty()) files += ",";
            // Paths are pasted into the JSON without escaping, so neither the phone path nor the
            // temporary folder's path may contain a quote or a backslash.
            files += std::string(R"({"path":")") + path + R"(","source":")" + sources.write(file, bytes) +
                     R"(","modified":)" + std::to_string(modified) + "}";
        };
        // The second argument is the file's name on this computer. It must be different for each
        // object, or the second of a pair would overwrite the bytes of the first.
        add("Download/dup.txt", "a", "first dup\n");
        add("Download/dup.txt", "b", "second dup, a little longer\n");
        add("Documents/twin.txt", "c", "first twin\n");
        add("Documents/twin.txt", "d", "second twin!\n");
        add("Music/pair.txt", "e", "first pair\n");
        add("Music/pair.txt", "f", "second pair..\n");
        add("DCIM/Camera/IMG_1.jpg", "g", "first photo\n");
        add("DCIM/Camera/IMG_1.jpg", "h", "second photo, other size\n");
        // Pictures the phone gives whole as their thumbnails, made at
        // different times.
        add("Pictures/shot.jpg", "i", FIRST_SHOT, FIRST_SHOT_TIME);
        add("Pictures/shot.jpg", "j", SECOND_SHOT, SECOND_SHOT_TIME);
        fixture = R"({"files":[)" + files + "]}";
    }
};

TEST(SameName, DownloadCopiesEachObjectNamedByItsHandle) {
    Twins twins;
    Mock mock(twins.fixture.c_str());
    Phone phone(mock.get());
    const std::vector<uint32_t> dups = handles_named(list(phone.get(), "/Download"), "dup.txt");
    // Checked with ASSERT because dups[0] and dups[1] are read below.
    ASSERT_EQ(dups.size(), 2u);
    QXQueue* queue = nullptr;
    // The test learns how its jobs go by asking the queue in wait_jobs.
    ASSERT_EQ(qx_queue_new(phone.get(), nullptr, nullptr, &queue, nullptr), 0);

    // The same path is listed twice, and the handle at the same index tells which object is meant.
    // The handles come in as ready JSON text, such as "[5,6]".
    auto request = [](const TempDir& dir, const std::string& handles) {
        return R"({"type":"download","storage_id":65537,"paths":["/Download/dup.txt","/Download/dup.txt"],)"
               R"("handles":)" +
               handles + R"(,"destination":")" + dir.path().string() + "\"}";
    };
    // Both, in either order: each file holds its own object's bytes.
    struct Case {
        uint32_t first, second;
        // `named` is the content expected in dup.txt, `numbered` the content expected in "dup
        // 2.txt".
        const char *named, *numbered;
    };
    // The object listed first gets the plain name. Swapping the handles must therefore swap the
    // contents; if the handles were ignored, at least one of the two cases would fail.
    const Case cases[] = {{dups[0], dups[1], "first dup\n", "second dup, a little longer\n"},
                          {dups[1], dups[0], "second dup, a little longer\n", "first dup\n"}};
    uint64_t job = 0;
    for (const Case& c : cases) {
        // A new folder for each case: with files left from the previous one, the names dup.txt and
        // "dup 2.txt" would already be taken.
        TempDir dir;
        const std::string handles = "[" + std::to_string(c.first) + "," + std::to_string(c.second) + "]";
        Text err;
        ASSERT_EQ(qx_queue_add(queue, request(dir, handles).c_str(), &job, err.slot()), 0) << err.str();
        // The needle ties the state to this job's id, since a finished job of an earlier round
        // would also match "completed". The comma after the id keeps job 1 from matching job 10.
        ASSERT_TRUE(wait_jobs(queue, "{\"id\":" + std::to_string(job) +
                                         R"(,"kind":"download","title":"2 items","state":"completed")"));
        EXPECT_EQ(read(dir.path() / "dup.txt"), c.named);
        EXPECT_EQ(read(dir.path() / "dup 2.txt"), c.numbered);
    }

    // A handle that is not at its path fails the job: nothing else is copied
    // in its place.
    {
        TempDir dir;
        // The first handle is good and only the second is wrong.
        const std::string handles = "[" + std::to_string(dups[0]) + ",999999]";
        ASSERT_EQ(qx_queue_add(queue, request(dir, handles).c_str(), &job, nullptr), 0);
        ASSERT_TRUE(wait_jobs(queue, "{\"id\":" + std::to_string(job) +
                                         R"(,"kind":"download","title":"2 items","state":"failed")"));
        // Even the object with the good handle leaves no dup.txt behind when the other handle
        // fails the job.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "dup.txt"));
    }

    // Without handles a path still names the first object, as before.
    {
        TempDir dir;
        // A null "handles" is accepted and means the same as none. With a single path the job's
        // title is the file's name instead of "2 items".
        const std::string plain =
            R"({"type":"download","storage_id":65537,"paths":["/Download/dup.txt"],"handles":null,)"
            R"("destination":")" +
            dir.path().string() + "\"}";
        ASSERT_EQ(qx_queue_add(queue, plain.c_str(), &job, nullptr), 0);
        ASSERT_TRUE(wait_jobs(queue, "{\"id\":" + std::to_string(job) +
                                         R"(,"kind":"download","title":"dup.txt","state":"completed")"));
        EXPECT_EQ(read(dir.path() / "dup.txt"), "first dup\n");
    }

    // One handle for each path, or the request is refused.
    Text err;
    // Two paths with one handle. "handles" comes last, after the paths it is counted against.
    const std::string short_list = R"({"type":"download","storage_id":65537,"paths":["/a","/b"],"destination":"/tmp",)"
                                   R"("handles":[1]})";
    // The refusal comes from adding itself, with code 14, so there is no job to wait for. The slot
    // for the job's id may be null.
    EXPECT_EQ(qx_queue_add(queue, short_list.c_str(), nullptr, err.slot()), 14);
    EXPECT_EQ(message_of(err.str()).rfind("request: invalid length 1, expected one handle for each path at line 1", 0),
              0u)
        << err.str();
    // Freed by hand while the phone it was made from is still open; Phone closes the device only
    // at the end of the scope.
    qx_queue_free(queue);
}

TEST(SameName, ImportBringsBothPhotosWithTheirOwnBytes) {
    Twins twins;
    Mock mock(twins.fixture.c_str());
    Phone phone(mock.get());
    TempDir dir;
    QXQueue* queue = nullptr;
    ASSERT_EQ(qx_queue_new(phone.get(), nullptr, nullptr, &queue, nullptr), 0);
    // The state file lies beside the destination folder, not in it, and is named again below when
    // the pending photos are asked for.
    const std::string request = R"({"type":"import","state_file":")" + (dir.path() / "imports.json").string() +
                                R"(","destination":")" + (dir.path() / "in").string() +
                                R"(","options":{"folders":["DCIM"]}})";
    Text err;
    ASSERT_EQ(qx_queue_add(queue, request.c_str(), nullptr, err.slot()), 0) << err.str();
    // No id is needed in the needle, as this queue gets only one job.
    ASSERT_TRUE(wait_jobs(queue, R"("state":"completed")"));
    // A set, because it isn't fixed which photo gets the plain name and which the number. If one
    // photo had been copied twice, the set would hold a single text and the comparison would fail.
    const std::set<std::string> imported = {read(dir.path() / "in" / "IMG_1.jpg"),
                                            read(dir.path() / "in" / "IMG_1 2.jpg")};
    EXPECT_EQ(imported, (std::set<std::string>{"first photo\n", "second photo, other size\n"}));
    qx_queue_free(queue);

    // Both are recorded: neither is offered again.
    Text out;
    // The queue is already freed, so what was imported can be known here only through the state
    // file.
    ASSERT_EQ(qx_import_pending(phone.get(), (dir.path() / "imports.json").c_str(), R"({"folders":["DCIM"]})",
                                out.slot(), err.slot()),
              0)
        << err.str();
    // The output is included in the failure message, so an entry offered again can be read there.
    EXPECT_EQ(handles_named(out.str(), "IMG_1.jpg").size(), 0u) << out.str();
}

TEST(SameName, ObjectOperationsChangeTheObjectNamedByItsHandle) {
    Twins twins;
    Mock mock(twins.fixture.c_str());
    Phone phone(mock.get());
    QXDevice* d = phone.get();
    // One pair for each kind of change, so that an operation on one doesn't disturb the
    // expectations for the next.
    const std::vector<uint32_t> dups = handles_named(list(d, "/Download"), "dup.txt");
    const std::vector<uint32_t> twin = handles_named(list(d, "/Documents"), "twin.txt");
    const std::vector<uint32_t> pair = handles_named(list(d, "/Music"), "pair.txt");
    ASSERT_EQ(dups.size(), 2u);
    ASSERT_EQ(twin.size(), 2u);
    ASSERT_EQ(pair.size(), 2u);
    Text out, err;

    // Looking one up.
    ASSERT_EQ(qx_device_stat_object(d, INTERNAL, "/Download/dup.txt", dups[1], out.slot(), err.slot()), 0) << err.str();
    EXPECT_EQ(handles_named(out.str(), "dup.txt"), std::vector<uint32_t>{dups[1]});
    // "second dup, a little longer\n" is 28 bytes and the first text 10, so the size alone tells
    // them apart. The comma in the needle keeps 280 from matching.
    EXPECT_NE(out.str().find(R"("size":28,)"), std::string::npos) << out.str();
    // twin[1] is a real object, but it lies in /Documents: the handle must belong to the path
    // given with it, not merely exist.
    EXPECT_EQ(qx_device_stat_object(d, INTERNAL, "/Download/dup.txt", twin[1], out.slot(), err.slot()), 1)
        << "an object in another folder is not at the path";
    EXPECT_EQ(message_of(err.str()), "\u201C/Download/dup.txt\u201D wasn't found");

    // Renaming the second: the second is the one renamed.
    ASSERT_EQ(qx_device_rename_object(d, INTERNAL, "/Download/dup.txt", dups[1], "second.txt", out.slot(), err.slot()),
              0)
        << err.str();
    // The object keeps its handle through a rename, so dups[1] can still be used to find it under
    // the new name.
    EXPECT_EQ(handles_named(out.str(), "second.txt"), std::vector<uint32_t>{dups[1]});
    std::string listing = list(d, "/Download");
    // The whole vector is compared: exactly one dup.txt is left, and it is the first.
    EXPECT_EQ(handles_named(listing, "dup.txt"), std::vector<uint32_t>{dups[0]});
    EXPECT_EQ(handles_named(listing, "second.txt"), std::vector<uint32_t>{dups[1]});

    // Moving the second.
    ASSERT_EQ(qx_device_move_object(d, INTERNAL, "/Documents/twin.txt", twin[1], INTERNAL, "/Download", out.slot(),
                                    err.slot()),
              0)
        << err.str();
    EXPECT_EQ(handles_named(list(d, "/Documents"), "twin.txt"), std::vector<uint32_t>{twin[0]});
    EXPECT_EQ(handles_named(list(d, "/Download"), "twin.txt"), std::vector<uint32_t>{twin[1]});

    // Copying the second: the copy has the second's size.
    ASSERT_EQ(
        qx_device_copy_object(d, INTERNAL, "/Music/pair.txt", pair[1], INTERNAL, "/Documents", out.slot(), err.slot()),
        0)
        << err.str();
    // "second pair..\n" is 14 bytes and "first pair\n" 11. The copy is judged by its size because
    // it is a new object whose handle isn't known beforehand.
    EXPECT_NE(out.str().find(R"("size":14,)"), std::string::npos) << out.str();

    // Deleting the second; a handle that is not at the path deletes nothing.
    EXPECT_EQ(qx_device_delete_object(d, INTERNAL, "/Music/pair.txt", dups[0], err.slot()), 1);
    // Equal to the list taken at the start: both objects are still there, in the same order.
    EXPECT_EQ(handles_named(list(d, "/Music"), "pair.txt"), pair);
    ASSERT_EQ(qx_device_delete_object(d, INTERNAL, "/Music/pair.txt", pair[1], err.slot()), 0) << err.str();
    EXPECT_EQ(handles_named(list(d, "/Music"), "pair.txt"), std::vector<uint32_t>{pair[0]});
}

TEST(SameName, ThumbnailAndMediaFactsAreThoseOfTheObjectNamedByItsHandle) {
    Twins twins;
    Mock mock(twins.fixture.c_str());
    Phone phone(mock.get());
    QXDevice* d = phone.get();
    const char* path = "/Pictures/shot.jpg";
    const std::vector<uint32_t> shots = handles_named(list(d, "/Pictures"), "shot.jpg");
    const std::vector<uint32_t> dups = handles_named(list(d, "/Download"), "dup.txt");
    ASSERT_EQ(shots.size(), 2u);
    ASSERT_EQ(dups.size(), 2u);

    // Fetches a thumbnail into `bytes` and returns the status. The bytes are copied before the
    // buffer is released, and a null buffer becomes an empty string, so on failure the caller's
    // old content is gone as well.
    auto thumbnail = [&](uint32_t object, std::string& bytes) {
        uint8_t* data = nullptr;
        size_t len = 0;
        Text err;
        const int32_t rc = qx_device_thumbnail_object(d, INTERNAL, path, object, &data, &len, err.slot());
        bytes = data ? std::string(reinterpret_cast<const char*>(data), len) : std::string();
        // Called on every path, including a failed call that left the pointer null.
        qx_bytes_free(data, len);
        return rc;
    };
    // The start of the media facts expected for a time. The fixture gives the time as "modified";
    // it is expected back as "taken" with the source "created".
    auto taken = [](int64_t time) { return R"({"taken":)" + std::to_string(time) + R"(,"taken_source":"created",)"; };

    struct Case {
        const char* what;
        uint32_t object;
        // A reference is enough, since the cases refer to constants that live as long as the
        // program.
        const std::string& thumbnail;
        int64_t taken;
    };
    // Both objects are asked for under the same path, so only the handle can make the answers
    // differ.
    const Case cases[] = {{"the first", shots[0], FIRST_SHOT, FIRST_SHOT_TIME},
                          {"the second", shots[1], SECOND_SHOT, SECOND_SHOT_TIME}};
    for (const Case& c : cases) {
        std::string bytes;
        ASSERT_EQ(thumbnail(c.object, bytes), 0) << c.what;
        EXPECT_EQ(bytes, c.thumbnail) << c.what;
        Text out, err;
        ASSERT_EQ(qx_device_media_info_object(d, INTERNAL, path, c.object, out.slot(), err.slot()), 0)
            << c.what << ": " << err.str();
        // Only the beginning is compared: for the second object the text must start with
        // {"taken":1650000000, and what follows "taken_source" is left open.
        EXPECT_EQ(out.str().rfind(taken(c.taken), 0), 0u) << c.what << ": " << out.str();
    }

    // The path alone still names the first.
    {
        uint8_t* data = nullptr;
        size_t len = 0;
        ASSERT_EQ(qx_device_thumbnail(d, INTERNAL, path, &data, &len, nullptr), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), len), FIRST_SHOT);
        // The buffer is released with the length that was handed out with it.
        qx_bytes_free(data, len);
        Text out;
        ASSERT_EQ(qx_device_media_info(d, INTERNAL, path, out.slot(), nullptr), 0);
        EXPECT_EQ(out.str().rfind(taken(FIRST_SHOT_TIME), 0), 0u) << out.str();
    }

    // An object that is not at the path gives nothing of another's.
    std::string bytes = "untouched";
    Text out, err;
    EXPECT_EQ(thumbnail(dups[1], bytes), 1);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(qx_device_media_info_object(d, INTERNAL, path, dups[1], out.slot(), err.slot()), 1);
    EXPECT_EQ(message_of(err.str()), "\u201C/Pictures/shot.jpg\u201D wasn't found");
    // A failed call leaves the result slot null instead of an empty text.
    EXPECT_TRUE(out.null()) << out.str();

    // A folder has no thumbnail, by its handle as by its path.
    const std::vector<uint32_t> folder = handles_named(list(d, "/"), "Pictures");
    ASSERT_EQ(folder.size(), 1u);
    // Both slots start with values that can't be the answer, so the call itself must have set them
    // to null and 0. The pointer is only a marker and is never released.
    uint8_t* data = reinterpret_cast<uint8_t*>(&bytes);
    size_t len = 99;
    // The missing thumbnail is reported as success with no bytes, unlike an object that isn't at
    // its path, which gives 1.
    ASSERT_EQ(qx_device_thumbnail_object(d, INTERNAL, "/Pictures", folder[0], &data, &len, err.slot()), 0) << err.str();
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0u);
}

TEST(SameName, ObjectFunctionsCheckTheirArguments) {
    // No fixture is needed: apart from the storage root at the end, these calls are expected to
    // fail on their arguments.
    Mock mock;
    Phone phone(mock.get());
    QXDevice* d = phone.get();
    Text out, err;
    // A missing device gives -1, distinct from the 14 of a missing argument. The other arguments
    // are present here, so the device is the only possible cause.
    EXPECT_EQ(qx_device_stat_object(nullptr, INTERNAL, "/x", 1, out.slot(), err.slot()), -1);
    EXPECT_EQ(qx_device_rename_object(nullptr, INTERNAL, "/x", 1, "y", out.slot(), err.slot()), -1);
    EXPECT_EQ(qx_device_move_object(nullptr, INTERNAL, "/x", 1, INTERNAL, "/", out.slot(), err.slot()), -1);
    EXPECT_EQ(qx_device_copy_object(nullptr, INTERNAL, "/x", 1, INTERNAL, "/", out.slot(), err.slot()), -1);
    EXPECT_EQ(qx_device_delete_object(nullptr, INTERNAL, "/x", 1, err.slot()), -1);
    uint8_t* bytes = nullptr;
    size_t len = 0;
    EXPECT_EQ(qx_device_media_info_object(nullptr, INTERNAL, "/x", 1, out.slot(), err.slot()), -1);
    EXPECT_EQ(qx_device_thumbnail_object(nullptr, INTERNAL, "/x", 1, &bytes, &len, err.slot()), -1);
    EXPECT_EQ(qx_device_stat_object(d, INTERNAL, nullptr, 1, out.slot(), err.slot()), 14);
    EXPECT_EQ(message_of(err.str()), "The path is missing");
    // Here the path is present and the name is not. The message names the argument at fault, which
    // shows that each one is checked separately.
    EXPECT_EQ(qx_device_rename_object(d, INTERNAL, "/DCIM", 1, nullptr, out.slot(), err.slot()), 14);
    EXPECT_EQ(message_of(err.str()), "The new name is missing");
    EXPECT_EQ(qx_device_move_object(d, INTERNAL, "/DCIM", 1, INTERNAL, nullptr, out.slot(), err.slot()), 14);
    EXPECT_EQ(message_of(err.str()), "The folder is missing");
    EXPECT_EQ(qx_device_delete_object(d, INTERNAL, nullptr, 1, err.slot()), 14);
    EXPECT_EQ(message_of(err.str()), "The path is missing");
    EXPECT_EQ(qx_device_media_info_object(d, INTERNAL, nullptr, 1, out.slot(), err.slot()), 14);
    EXPECT_EQ(message_of(err.str()), "The path is missing");
    EXPECT_EQ(qx_device_thumbnail_object(d, INTERNAL, nullptr, 1, &bytes, &len, err.slot()), 14);
    EXPECT_EQ(message_of(err.str()), "The path is missing");
    // The length slot is checked after the path, before the phone is asked.
    EXPECT_EQ(qx_device_thumbnail_object(d, INTERNAL, "/x", 1, &bytes, nullptr, err.slot()), 14);
    EXPECT_EQ(message_of(err.str()), "The length slot is missing");
    // The refused call must not have handed out a buffer, because no length could be told with it.
    EXPECT_EQ(bytes, nullptr);
    // The storage root is the object of the root path.
    ASSERT_EQ(qx_device_stat_object(d, INTERNAL, "/", 0xFFFFFFFFu, out.slot(), err.slot()), 0) << err.str();
    EXPECT_EQ(qx_device_stat_object(d, INTERNAL, "/", 1, out.slot(), err.slot()), 1);
}

} // namespace
