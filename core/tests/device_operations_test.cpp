// New folders, deletes, renames, moves and copies against the simulated phone.
#include <gtest/gtest.h>

#include "device_support_test.hpp"
#include "mock/phone.hpp"
#include "ptp/codes.hpp"

using namespace qx;
using device::Device;
using device::Entry;
using mock::INTERNAL_STORAGE;
using mock::SD_CARD_STORAGE;
using qx::testing::Answer;
using qx::testing::Link;
using qx::testing::SentCommand;

namespace op = ptp::codes::op;

namespace {

// Joins a simulated phone to a link that records commands and can alter answers. Tests fill the
// phone and set the link's hooks before open(), since a hook such as edit_device_info acts on what
// is read while opening.
struct OperationsFixture {
    mock::MockPhone phone = mock::MockPhone::sample();
    std::shared_ptr<Link> link = std::make_shared<Link>();
    Device open() { return qx::testing::open_mock(phone, link); }
};

// Gives a success a text of its own, so a call that should have failed shows up as a mismatch
// instead of asking a successful result for its error.
std::string message_of(const auto& result) { return result ? std::string("(success)") : result.error().message(); }

} // namespace

TEST(DeviceMkdir, CreatesEveryMissingFolder) {
    OperationsFixture f;
    f.phone.add_folder(INTERNAL_STORAGE, "A");
    Device d = f.open();
    auto c = d.mkdir(INTERNAL_STORAGE, "/A/B/C");
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(c->path, "/A/B/C");
    EXPECT_EQ(c->name, "C");
    EXPECT_TRUE(c->is_folder);
    EXPECT_EQ(c->kind, "folder");
    // A exists already, so only B and C are sent.
    EXPECT_EQ(f.link->count(op::SEND_OBJECT_INFO), 2u);
    const auto sent = f.link->commands();
    std::vector<std::vector<uint32_t>> parents;
    for (const SentCommand& s : sent)
        if (s.code == op::SEND_OBJECT_INFO) parents.push_back(s.params);
    ASSERT_EQ(parents.size(), 2u);
    const uint32_t a = d.stat(INTERNAL_STORAGE, "/A")->handle;
    const uint32_t b = d.stat(INTERNAL_STORAGE, "/A/B")->handle;
    // The parameters are the storage and the parent's handle: B is created under A, then C under
    // the handle B has just been given.
    EXPECT_EQ(parents[0], (std::vector<uint32_t>{INTERNAL_STORAGE, a}));
    EXPECT_EQ(parents[1], (std::vector<uint32_t>{INTERNAL_STORAGE, b}));
    EXPECT_EQ(c->parent, b);

    f.link->clear();
    // No leading slash and one at the end still name the same folder. Since it exists, it is
    // returned as it is and nothing is sent.
    auto again = d.mkdir(INTERNAL_STORAGE, "A/B/C/");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle, c->handle);
    EXPECT_EQ(again->path, "/A/B/C");
    EXPECT_EQ(f.link->count(op::SEND_OBJECT_INFO), 0u);

    auto root = d.mkdir(INTERNAL_STORAGE, "/");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, device::root_entry(INTERNAL_STORAGE));
}

TEST(DeviceMkdir, MatchesCaseBlindAndRefusesFilesAndBadNames) {
    OperationsFixture f;
    (void)f.phone.add_file(INTERNAL_STORAGE, "a", {1}, 1700000000);
    Device d = f.open();
    auto made = d.mkdir(INTERNAL_STORAGE, "/dcim/New");
    ASSERT_TRUE(made) << made.error().message();
    // The existing folder is matched without regard to case and keeps the phone's spelling, so
    // /dcim/New turns into /DCIM/New. Handle 9 is DCIM in the sample phone.
    EXPECT_EQ(made->path, "/DCIM/New");
    EXPECT_EQ(made->parent, 9u);

    struct Case {
        const char* path;
        int code;
        const char* message;
    };
    // Code 15 stands for a file in the way and 14 for an unusable name. In "/a/b" the walk stops
    // at the file "a", so "b" is never tried. A name of two spaces counts as unusable, just like
    // "..".
    const Case cases[] = {
        {"/a/b", 15, "A file named \u201Ca\u201D already exists"},
        {"/DCIM/..", 14, "\u201C..\u201D can't be used as a name"},
        {"/DCIM/  ", 14, "\u201C  \u201D can't be used as a name"},
    };
    for (const Case& c : cases) {
        f.link->clear();
        auto r = d.mkdir(INTERNAL_STORAGE, c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().code(), c.code);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(f.link->count(op::SEND_OBJECT_INFO), 0u);
    }
    // A PTP string stores its length, closing null included, in one byte. These 255 characters
    // plus the null make 256, one more than fits.
    const std::string long_name(255, 'x');
    auto too_long = d.mkdir(INTERNAL_STORAGE, "/DCIM/" + long_name);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(), "That name is too long");
}

TEST(DeviceMkdir, WithoutAHandleInTheAnswerFindsTheNewFolder) {
    // The phone creates the folder but names no handle in its answer: the folder
    // is found by its exact name, and handle 0 never becomes a parent.
    OperationsFixture f;
    f.link->edit_response = [](const SentCommand& c, uint16_t&, std::vector<uint32_t>& params) {
        // The answer normally carries storage, parent and new handle; keeping two of them cuts off
        // the handle alone. The folder itself is still created on the phone.
        if (c.code == op::SEND_OBJECT_INFO) params.resize(2);
    };
    Device d = f.open();
    // Live is missing too, so it is first a result and then the parent of 2024. A handle of 0
    // taken from the first answer would show up in the second request.
    auto made = d.mkdir(INTERNAL_STORAGE, "/Music/Live/2024");
    ASSERT_TRUE(made) << made.error().message();
    const auto live = d.stat(INTERNAL_STORAGE, "/Music/Live");
    ASSERT_TRUE(live);
    EXPECT_NE(live->handle, 0u);
    EXPECT_EQ(made->parent, live->handle);
    EXPECT_EQ(made->path, "/Music/Live/2024");
    for (const SentCommand& c : f.link->commands()) {
        if (c.code == op::SEND_OBJECT_INFO) {
            EXPECT_NE(c.params[1], 0u);
        }
        if (c.code == op::GET_OBJECT_INFO) {
            EXPECT_NE(c.params[0], 0u);
        }
    }
    auto listed = d.stat(INTERNAL_STORAGE, "/Music/Live/2024");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->handle, made->handle);
}

TEST(DeviceMkdir, ANewFolderThePhoneDoesNotReportIsAnError) {
    OperationsFixture f;
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        // Answering here keeps the request from the simulated phone: the response says success,
        // but no folder exists and no handle is named. Returning nullopt lets the other commands
        // through.
        if (c.code == op::SEND_OBJECT_INFO) return Answer{{}, 0x2001, {c.params[0], c.params[1]}};
        return std::nullopt;
    };
    Device d = f.open();
    auto r = d.mkdir(INTERNAL_STORAGE, "/Music/Ghost/Inner");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), 8);
    EXPECT_EQ(r.error().message(),
              "The phone sent an unexpected answer: the phone didn't report the new folder \u201CGhost\u201D");
    // Ghost could not be found, so its handle is unknown and Inner is not attempted.
    EXPECT_EQ(f.link->count(op::SEND_OBJECT_INFO), 1u);
}

TEST(DeviceMkdir, RefusalIsReturnedAndTheParentReadAgain) {
    OperationsFixture f;
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::SEND_OBJECT_INFO) return Answer{{}, 0x200C, {}};
        return std::nullopt;
    };
    Device d = f.open();
    auto r = d.mkdir(INTERNAL_STORAGE, "/Music/Full");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "The phone is full");
    f.link->clear();
    ASSERT_TRUE(d.list(INTERNAL_STORAGE, "/Music"));
    // One fresh GetObjectHandles shows that the listing of /Music was not answered from the cache:
    // after a refused creation the parent is read from the phone again.
    EXPECT_EQ(f.link->count(op::GET_OBJECT_HANDLES), 1u);
}

TEST(DeviceDelete, OneRequestAndNeverTheStorage) {
    OperationsFixture f;
    Device d = f.open();
    for (const char* root : {"/", ""}) {
        auto r = d.delete_(INTERNAL_STORAGE, root);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "The storage itself can't be deleted");
    }
    // Both spellings of the root are refused before any request goes out. The commands of the
    // opening are not part of this count.
    EXPECT_EQ(f.link->total(), 0u);

    ASSERT_TRUE(d.delete_(INTERNAL_STORAGE, "/DCIM"));
    EXPECT_EQ(f.link->count(op::DELETE_OBJECT), 1u);
    // Handle 9 is DCIM, and a single DeleteObject for it takes everything below along; the
    // contents are not deleted one by one.
    EXPECT_EQ(f.link->commands().back().params, (std::vector<uint32_t>{9, 0}));
    auto gone = d.stat(INTERNAL_STORAGE, "/DCIM/Camera");
    ASSERT_FALSE(gone);
    // The error names the first part of the path that is missing, /DCIM, and not the full path
    // that was asked for.
    EXPECT_EQ(gone.error().message(), "\u201C/DCIM\u201D wasn't found");

    auto missing = d.delete_(INTERNAL_STORAGE, "/nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 1);
}

TEST(DeviceRename, ChecksInOrder) {
    OperationsFixture f;
    (void)f.phone.add_file(INTERNAL_STORAGE, "DCIM/a.jpg", {1}, 1700000000);
    (void)f.phone.add_file(INTERNAL_STORAGE, "DCIM/B.JPG", {1}, 1700000000);
    Device d = f.open();

    struct Case {
        const char* path;
        const char* name;
        const char* message; // nullptr: success
        size_t sent;         // SetObjectPropValue requests
    };
    // The name is checked before the path is looked up, so "a/b" is reported even for a missing
    // file. An unchanged name succeeds without a request. "b.jpg" clashes with B.JPG because case
    // is ignored, but a.jpg to A.JPG is the entry itself and goes through.
    const Case cases[] = {
        {"/nothing", "a/b", "\u201Ca/b\u201D can't be used as a name", 0},
        {"/nothing", "x", "\u201C/nothing\u201D wasn't found", 0},
        {"/", "x", "The storage can't be renamed", 0},
        {"/DCIM/a.jpg", "a.jpg", nullptr, 0},
        {"/DCIM/a.jpg", "b.jpg", "\u201Cb.jpg\u201D already exists", 0},
        {"/DCIM/a.jpg", "A.JPG", nullptr, 1},
        {"/DCIM/A.JPG", "c.jpg", nullptr, 1},
    };
    // The rows share one phone and their order matters: the last one starts from A.JPG, the name
    // the row before it has set.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " -> " + c.name);
        f.link->clear();
        auto r = d.rename(INTERNAL_STORAGE, c.path, c.name);
        if (c.message) {
            EXPECT_EQ(message_of(r), c.message);
        } else {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->name, c.name);
            EXPECT_EQ(r->path, std::string("/DCIM/") + c.name);
            EXPECT_EQ(r->kind, "image");
        }
        EXPECT_EQ(f.link->count(op::SET_OBJECT_PROP_VALUE), c.sent);
    }
    auto renamed = d.stat(INTERNAL_STORAGE, "/DCIM/c.jpg");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "c.jpg");
}

TEST(DeviceRename, NeedsSetObjectPropValue) {
    OperationsFixture f;
    // 0x9804 is SetObjectPropValue. Without it in the phone's list of operations, rename() fails
    // and sends no such request.
    f.link->edit_device_info = [](ptp::datasets::DeviceInfo& info) { std::erase(info.operations, 0x9804); };
    Device d = f.open();
    auto r = d.rename(INTERNAL_STORAGE, "/Documents/notes.txt", "n.txt");
    EXPECT_EQ(message_of(r), "The phone doesn't support renaming");
    EXPECT_EQ(f.link->count(op::SET_OBJECT_PROP_VALUE), 0u);
}

TEST(DeviceMoveCopy, IntoItselfClashesAndResults) {
    OperationsFixture f;
    f.phone.add_storage(SD_CARD_STORAGE, "SD card", 64000000000ULL, true);
    f.phone.add_folder(SD_CARD_STORAGE, "DCIM/Camera");
    // The path of this folder begins with the text "/DCIM" without lying inside DCIM, which a
    // plain prefix comparison would mistake for moving a folder into itself.
    f.phone.add_folder(INTERNAL_STORAGE, "DCIMX");
    (void)f.phone.add_file(INTERNAL_STORAGE, "a.jpg", {1}, 1700000000);
    (void)f.phone.add_file(INTERNAL_STORAGE, "Pictures/A.JPG", {1}, 1700000000);
    (void)f.phone.add_file(INTERNAL_STORAGE, "Pictures/b.jpg", {1}, 1700000000);
    Device d = f.open();

    struct Case {
        const char* label;
        uint16_t operation;
        const char* source;
        uint32_t dest_storage;
        const char* dest;
        const char* message; // nullptr: success
    };
    // The rows build on each other: "prefix without slash" moves /DCIM to /DCIMX/DCIM, and the
    // last row copies it from there. "dcim" is resolved to /DCIM before the check, and a.jpg
    // clashes with A.JPG whatever the case. Moving b.jpg into the folder it is in already is no
    // clash with itself.
    const Case cases[] = {
        {"into itself", op::MOVE_OBJECT, "/DCIM", INTERNAL_STORAGE, "/DCIM/Camera", "A folder can't go inside itself"},
        {"onto itself", op::COPY_OBJECT, "/DCIM", INTERNAL_STORAGE, "dcim", "A folder can't go inside itself"},
        {"destination a file", op::MOVE_OBJECT, "/DCIM", INTERNAL_STORAGE, "/a.jpg",
         "\u201C/a.jpg\u201D isn't a folder"},
        {"clash", op::COPY_OBJECT, "/a.jpg", INTERNAL_STORAGE, "/pictures",
         "\u201Ca.jpg\u201D in \u201C/Pictures\u201D already exists"},
        {"missing source", op::MOVE_OBJECT, "/none", INTERNAL_STORAGE, "/DCIM", "\u201C/none\u201D wasn't found"},
        {"same folder", op::MOVE_OBJECT, "/Pictures/b.jpg", INTERNAL_STORAGE, "/Pictures", nullptr},
        {"prefix without slash", op::MOVE_OBJECT, "/DCIM", INTERNAL_STORAGE, "/DCIMX", nullptr},
        {"same tree on the SD card", op::COPY_OBJECT, "/DCIMX/DCIM", SD_CARD_STORAGE, "/DCIM/Camera", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        f.link->clear();
        // Looked up before the operation, because after a move the old path no longer leads to the
        // entry whose name and handle are compared below.
        auto source = d.stat(INTERNAL_STORAGE, c.source);
        auto r = d.move_or_copy(c.operation, INTERNAL_STORAGE, c.source, c.dest_storage, c.dest);
        if (c.message) {
            EXPECT_EQ(message_of(r), c.message);
            EXPECT_EQ(f.link->count(c.operation), 0u);
            continue;
        }
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(f.link->count(c.operation), 1u);
        auto dest = d.stat(c.dest_storage, c.dest);
        ASSERT_TRUE(dest);
        EXPECT_EQ(r->storage_id, c.dest_storage);
        EXPECT_EQ(r->parent, dest->handle);
        EXPECT_EQ(r->path, device::join(dest->path, source->name));
        if (c.operation == op::MOVE_OBJECT) {
            // A move keeps the object's handle, while a copy is a new object with its own, which a
            // lookup at the new path must confirm.
            EXPECT_EQ(r->handle, source->handle);
        } else {
            EXPECT_NE(r->handle, source->handle);
            auto copy = d.stat(c.dest_storage, r->path);
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->handle, r->handle);
        }
    }
}

TEST(DeviceMoveCopy, NeedTheirOperations) {
    OperationsFixture f;
    f.link->edit_device_info = [](ptp::datasets::DeviceInfo& info) {
        // 0x1019 is MoveObject and 0x101A is CopyObject. The paths used below do not exist, so
        // getting the "doesn't support" message with no command sent shows that this check comes
        // before any lookup.
        std::erase(info.operations, 0x1019);
        std::erase(info.operations, 0x101A);
    };
    Device d = f.open();
    EXPECT_EQ(message_of(d.move_to(INTERNAL_STORAGE, "/x", INTERNAL_STORAGE, "/y")),
              "The phone doesn't support moving files");
    EXPECT_EQ(message_of(d.copy_to(INTERNAL_STORAGE, "/x", INTERNAL_STORAGE, "/y")),
              "The phone doesn't support copying files");
    EXPECT_EQ(f.link->total(), 0u);
}

TEST(DeviceMoveCopy, ACopyWithoutAHandleGetsZero) {
    OperationsFixture f;
    f.link->edit_response = [](const SentCommand& c, uint16_t&, std::vector<uint32_t>& params) {
        // Drops the new handle from the answer while the copy itself is still made. The result is
        // a success with the right path and handle 0, so callers can't take a copy's handle for
        // granted.
        if (c.code == op::COPY_OBJECT) params.clear();
    };
    Device d = f.open();
    auto r = d.copy_to(INTERNAL_STORAGE, "/Documents/notes.txt", INTERNAL_STORAGE, "/Music");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->handle, 0u);
    EXPECT_EQ(r->path, "/Music/notes.txt");
}
