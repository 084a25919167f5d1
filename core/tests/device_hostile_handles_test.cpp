// A phone that lists the handles 0 and 0xFFFFFFFF among a folder's children:
// both stand for "every object" (or a storage root) in PTP commands, so they
// are left out of every listing and never reach a command that changes objects.
#include <gtest/gtest.h>

#include "download_support_test.hpp"
#include "ptp/codes.hpp"
#include "ptp/data.hpp"
#include "ptp/datasets.hpp"

using namespace qx;
using namespace qx::testing;

namespace op = ptp::codes::op;

namespace {

constexpr uint32_t EVERY_OBJECT = 0;
constexpr uint32_t ROOT = 0xFFFFFFFF;

bool names_a_bad_handle(const SentCommand& c) {
    const bool changes = c.code == op::DELETE_OBJECT || c.code == op::MOVE_OBJECT || c.code == op::COPY_OBJECT ||
                         c.code == op::SET_OBJECT_PROP_VALUE;
    return changes && !c.params.empty() && (c.params[0] == EVERY_OBJECT || c.params[0] == ROOT);
}

// /DCIM holds keep.jpg; the phone adds 0 and 0xFFFFFFFF to its children and
// describes both as a file "ghost.jpg" in /DCIM.
struct HostileFixture : PhoneFixture {
    uint32_t dcim = 0;
    uint32_t keep = 0;

    HostileFixture() {
        keep = add("/DCIM/keep.jpg", Bytes{1, 2, 3});
        dcim = *phone.lock()->find(mock::INTERNAL_STORAGE, "/DCIM");
        link->answer = [this](const SentCommand& c) -> std::optional<Answer> {
            if (c.code == op::GET_OBJECT_HANDLES && c.params.size() >= 3 && c.params[2] == dcim) {
                ptp::data::Writer w;
                w.u32_array(std::vector<uint32_t>{EVERY_OBJECT, keep, ROOT});
                return Answer{w.take(), 0x2001, {}};
            }
            if (c.code == op::GET_OBJECT_INFO && (c.params[0] == EVERY_OBJECT || c.params[0] == ROOT)) {
                ptp::datasets::ObjectInfo ghost;
                ghost.storage_id = mock::INTERNAL_STORAGE;
                ghost.format = 0x3801;
                ghost.size = 3;
                ghost.parent = dcim;
                ghost.filename = "ghost.jpg";
                return Answer{ghost.encode(), 0x2001, {}};
            }
            return std::nullopt;
        };
        open();
    }

    void expect_no_bad_handle_sent() {
        for (const SentCommand& c : link->commands())
            EXPECT_FALSE(names_a_bad_handle(c)) << "command 0x" << std::hex << c.code << " with 0x" << c.params[0];
    }
};

} // namespace

TEST(HostileHandles, AreLeftOutOfListingsWithAWarning) {
    LogCapture log;
    HostileFixture f;
    auto listed = f.device->list(mock::INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "keep.jpg");
    EXPECT_TRUE(log.contains("handle 0 or 0xFFFFFFFF")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(f.device->stat(mock::INTERNAL_STORAGE, "/DCIM/ghost.jpg"));
}

// The engines that delete, replace, move or rename never name either handle,
// whatever a user asks for in that folder.
TEST(HostileHandles, NoCommandThatChangesObjectsNamesThem) {
    HostileFixture f;
    device::Device& d = *f.device;
    TempDir dir;

    // An upload that replaces a same-named file.
    const auto local = dir / "ghost.jpg";
    write_local(local, "new");
    transfer::TransferOptions replace;
    replace.collision = transfer::Collision::Replace;
    auto up = d.upload_many({local.native()}, mock::INTERNAL_STORAGE, "/DCIM", replace, transfer::Control(), nullptr);
    ASSERT_TRUE(up) << up.error().message();

    // A download of the folder that removes what it copied.
    transfer::TransferOptions move_off;
    move_off.delete_after = true;
    auto folder = d.stat(mock::INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(folder);
    auto down = d.download_entries({*folder}, dir.path() / "out", move_off, transfer::Control(), nullptr);
    ASSERT_TRUE(down) << down.error().message();

    // Deletes, renames, moves and copies by path.
    (void)d.delete_(mock::INTERNAL_STORAGE, "/DCIM/ghost.jpg");
    (void)d.rename(mock::INTERNAL_STORAGE, "/DCIM/ghost.jpg", "x.jpg");
    (void)d.move_to(mock::INTERNAL_STORAGE, "/DCIM/ghost.jpg", mock::INTERNAL_STORAGE, "/");
    (void)d.copy_to(mock::INTERNAL_STORAGE, "/DCIM/ghost.jpg", mock::INTERNAL_STORAGE, "/");

    f.expect_no_bad_handle_sent();
    // keep.jpg after its copy (besides the file the upload made, after its own).
    size_t keeps = 0;
    for (const SentCommand& c : f.commands(op::DELETE_OBJECT)) keeps += c.params[0] == f.keep;
    EXPECT_EQ(keeps, 1u);
    EXPECT_FALSE(f.on_phone("/DCIM/keep.jpg"));
}
