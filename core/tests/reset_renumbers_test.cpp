// A phone reset and opened in a new session may name its objects by other
// handles than before. A handle learnt before the reset never acts on another
// object: neither an upload's half-made file removed once the phone answers
// again, nor a delete, rename, move or copy by a handle from a listing read
// before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backup_run_support_test.hpp"
#include "compare/same_bytes.hpp"
#include "device/look_alike.hpp"
#include "device/upload.hpp"
#include "download_support_test.hpp"
#include "ptp/codes.hpp"
#include "transfer/fingerprint.hpp"

using namespace qx;
using namespace qx::testing;

namespace {

namespace op = ptp::codes::op;

Result<transfer::TransferReport> upload(device::Device& d, const std::filesystem::path& source) {
    return d.upload_many({source.native()}, mock::INTERNAL_STORAGE, "/", {}, transfer::Control(), nullptr);
}

// The phone falls silent halfway through an upload of a.bin, so the half-made
// a.bin can't be removed then; once it answers again it is reset and opened
// anew, and, where it renumbers from 1, a.bin's old handle then names
// keep.bin.
struct ResetPhone {
    PhoneFixture f;
    TempDir dir;
    Bytes keep = mock::sample_bytes(7, 3'000);

    device::Device& cut_upload(bool renumbers) {
        f.add("keep.bin", keep);
        auto& d = f.open();
        write_local(dir / "a.bin", mock::sample_bytes(1, 2'000'000));
        f.phone.lock()->silent_after = 1'000'000;
        auto r = upload(d, dir / "a.bin");
        EXPECT_FALSE(r);
        // The phone made a file of its own meanwhile.
        f.add("photo.jpg", mock::sample_bytes(9, 800));
        auto state = f.phone.lock();
        state->silent = false;
        state->silent_after.reset();
        state->renumbers_on_reset = renumbers;
        return d;
    }
};

// A copy of big.bin cut by a phone that falls silent leaves the session out
// of step; once the phone answers again it answers late, so that the next
// command resets it, and it then numbers its objects anew.
void cut_and_renumber_on_reset(PhoneFixture& f, device::Device& d, const std::filesystem::path& out) {
    const device::Entry big = f.entry("/big.bin");
    f.phone.lock()->silent_after = 1'000'000;
    (void)d.download_entries({big}, out, {}, transfer::Control(), nullptr);
    auto state = f.phone.lock();
    state->silent = false;
    state->silent_after.reset();
    state->late_answers = 2;
    state->renumbers_on_reset = true;
}

TEST(ResetRenumbers, AHalfMadeUploadIsRemovedOnlyWhereItsHandleStillNamesIt) {
    for (const bool renumbers : {true, false}) {
        SCOPED_TRACE(renumbers ? "renumbers" : "keeps its numbers");
        ResetPhone p;
        LogCapture log;
        auto& d = p.cut_upload(renumbers);
        // The first request after the reset may be refused; the folder reads
        // at the latest on the second.
        auto listing = d.list(mock::INTERNAL_STORAGE, "/");
        if (!listing) listing = d.list(mock::INTERNAL_STORAGE, "/");
        ASSERT_TRUE(listing) << listing.error().message();
        EXPECT_TRUE(log.contains("opening a new session"));
        // keep.bin, which took a.bin's handle, is never deleted.
        EXPECT_EQ(p.f.on_phone("keep.bin"), p.keep);
        EXPECT_TRUE(p.f.on_phone("photo.jpg"));
        std::vector<std::string> names;
        for (const auto& e : *listing) names.push_back(e.name);
        EXPECT_NE(std::find(names.begin(), names.end(), "keep.bin"), names.end());
        if (renumbers) {
            EXPECT_TRUE(log.contains("it is left on the phone"));
        } else {
            // The same handle, folder and name: the half-made file goes.
            EXPECT_EQ(names, (std::vector<std::string>{"keep.bin", "photo.jpg"}));
            EXPECT_FALSE(p.f.on_phone("a.bin"));
            EXPECT_FALSE(log.contains("it is left on the phone"));
        }
    }
}

// Each act by a handle read before the reset: the listing that named it was
// read in the old session, and the act meets the reset on its way.
TEST(ResetRenumbers, AnActByAHandleReadBeforeAResetNeverTouchesAnotherObject) {
    enum class Act { Delete, Rename, Move };
    for (const Act act : {Act::Delete, Act::Rename, Act::Move}) {
        SCOPED_TRACE(static_cast<int>(act));
        ResetPhone p;
        LogCapture log;
        p.f.add("x.bin", mock::sample_bytes(3, 500));
        p.f.phone.add_folder(mock::INTERNAL_STORAGE, "Music");
        device::Device& d = p.f.open();
        const device::Entry x = p.f.entry("/x.bin");
        // Out of step: a download cut by a phone that falls silent.
        p.f.add("big.bin", mock::sample_bytes(4, 2'000'000));
        d.invalidate_all();
        const device::Entry x_again = p.f.entry("/x.bin");
        ASSERT_EQ(x_again.handle, x.handle);
        cut_and_renumber_on_reset(p.f, d, p.dir.path() / "out");
        std::map<std::string, Bytes> before;
        for (const auto& [handle, object] : p.f.phone.lock()->objects())
            if (!object.is_folder) before[object.name] = object.content.read_at(0, object.size());

        Status done = [&]() -> Status {
            switch (act) {
            case Act::Delete: return d.delete_(mock::INTERNAL_STORAGE, "/x.bin", x.handle);
            case Act::Rename: {
                auto r = d.rename(mock::INTERNAL_STORAGE, "/x.bin", "y.bin", x.handle);
                if (!r) return fail(std::move(r.error()));
                return {};
            }
            case Act::Move: {
                auto r = d.move_to(mock::INTERNAL_STORAGE, "/x.bin", mock::INTERNAL_STORAGE, "/Music", x.handle);
                if (!r) return fail(std::move(r.error()));
                return {};
            }
            }
            return {};
        }();
        EXPECT_TRUE(log.contains("opening a new session"));
        // Whatever the act answered, no other file was deleted, renamed or moved.
        std::map<std::string, Bytes> after;
        std::map<std::string, uint32_t> parents;
        auto state = p.f.phone.lock();
        for (const auto& [handle, object] : state->objects())
            if (!object.is_folder) {
                after[object.name] = object.content.read_at(0, object.size());
                parents[object.name] = object.parent;
            }
        for (const auto& [name, bytes] : before) {
            if (name == "x.bin") continue;
            ASSERT_TRUE(after.contains(name)) << name << " is gone";
            EXPECT_EQ(after[name], bytes) << name;
            EXPECT_EQ(parents[name], mock::ROOT) << name << " moved";
        }
        if (!done) {
            EXPECT_TRUE(after.contains("x.bin"));
        }
    }
}

// A copy to this computer by an entry listed before the reset: the handle now
// names another file, which is never read into the copy of this one.
TEST(ResetRenumbers, ACopyByAnEntryListedBeforeAResetNeverReadsAnotherFile) {
    ResetPhone p;
    const Bytes x_bytes = mock::sample_bytes(3, 500);
    p.f.add("x.bin", x_bytes);
    device::Device& d = p.f.open();
    const device::Entry x = p.f.entry("/x.bin");
    p.f.add("big.bin", mock::sample_bytes(4, 2'000'000));
    d.invalidate_all();
    // A file of the same size and date, which takes x.bin's handle.
    p.f.add("y.bin", mock::sample_bytes(5, 500));
    cut_and_renumber_on_reset(p.f, d, p.dir.path() / "out");
    // The reset is met on the way; the folder then lists with the new handles.
    d.invalidate_all();
    auto listing = d.list(mock::INTERNAL_STORAGE, "/");
    ASSERT_TRUE(listing) << listing.error().message();
    ASSERT_EQ(p.f.phone.lock()->find(mock::INTERNAL_STORAGE, "y.bin"), x.handle);
    auto copy = d.download_entries({x}, p.dir.path() / "again", {}, transfer::Control(), nullptr);
    const auto copied = p.dir.path() / "again" / "x.bin";
    if (exists_local(copied)) {
        EXPECT_EQ(read_local(copied), x_bytes);
    }
    if (copy && !exists_local(copied)) {
        EXPECT_EQ(copy->failed.size(), 1u);
    }
}

// After the reset the core drops its listings and says the phone changed, so
// that a window reads its folders again; a handle it gives out then is the
// new session's.
TEST(ResetRenumbers, AResetThatRenumbersIsToldAndFoldersAreReadAgain) {
    ResetPhone p;
    auto& d = p.cut_upload(true);
    EventLog events(d);
    auto first = d.list(mock::INTERNAL_STORAGE, "/");
    ASSERT_TRUE(events.wait_for(1));
    bool told = false;
    for (const auto& e : events.events()) told = told || std::holds_alternative<device::DeviceChanged>(e);
    EXPECT_TRUE(told);
    auto listing = d.list(mock::INTERNAL_STORAGE, "/");
    ASSERT_TRUE(listing) << listing.error().message();
    const auto keep = p.f.phone.lock()->find(mock::INTERNAL_STORAGE, "keep.bin");
    ASSERT_TRUE(keep);
    bool found = false;
    for (const auto& e : *listing)
        if (e.name == "keep.bin") {
            EXPECT_EQ(e.handle, *keep);
            found = true;
        }
    EXPECT_TRUE(found);
}

// An upload job that goes on after the phone was reset and renumbered (a
// file that got shorter while it was sent cut its data phase, and the phone
// didn't answer in step after it): the job's folder is found again by its
// path, so the files after the reset go into it, never into the folder that
// took its old number.
TEST(ResetRenumbers, AnUploadJobGoingOnAfterAResetSendsIntoItsOwnFolder) {
    PhoneFixture f;
    const uint32_t first = f.phone.add_folder(mock::INTERNAL_STORAGE, "First");
    const uint32_t dest = f.phone.add_folder(mock::INTERNAL_STORAGE, "Dest");
    const uint32_t other = f.phone.add_folder(mock::INTERNAL_STORAGE, "Other");
    ASSERT_LT(first, dest);
    ASSERT_LT(dest, other);
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "a.bin", mock::sample_bytes(1, 2'000));
    // Larger than the rest of a data phase the session finishes with zeros.
    { std::ofstream out(dir / "b.bin", std::ios::binary); }
    std::filesystem::resize_file(dir / "b.bin", uint64_t{300} << 20);
    const Bytes c = mock::sample_bytes(3, 3'000);
    write_local(dir / "c.bin", c);
    bool cut = false;
    LogCapture log;
    auto r = d.upload_many({(dir / "a.bin").native(), (dir / "b.bin").native(), (dir / "c.bin").native()},
                           mock::INTERNAL_STORAGE, "/Dest", {}, transfer::Control(), [&](const transfer::Progress& p) {
                               if (cut || p.current != "b.bin" || p.bytes_done <= 2'000) return;
                               cut = true;
                               std::filesystem::resize_file(dir / "b.bin", 1'000);
                               auto state = f.phone.lock();
                               state->late_answers = 1;
                               state->renumbers_on_reset = true;
                           });
    ASSERT_TRUE(cut);
    EXPECT_TRUE(log.contains("opening a new session"));
    // The premise: the folder's old number names another folder now.
    {
        auto state = f.phone.lock();
        const auto* now = state->get(dest);
        ASSERT_TRUE(now);
        EXPECT_TRUE(now->is_folder);
        EXPECT_NE(now->name, "Dest");
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(f.on_phone("/Dest/a.bin"), mock::sample_bytes(1, 2'000));
    EXPECT_EQ(f.on_phone("/Dest/c.bin"), c);
    EXPECT_FALSE(f.on_phone("/Other/c.bin"));
    EXPECT_FALSE(f.on_phone("/First/c.bin"));
    ASSERT_EQ(r->files.size(), 2u);
    EXPECT_EQ(r->files[1].destination, "/Dest/c.bin");
    (void)other;
}

// Photos of one name, size and date in folders A and B, and big.bin: once the
// phone renumbers, A's photo's old handle names B's.
struct Twins {
    ResetPhone p;
    Bytes mine;
    Bytes theirs;
    device::Device& d;
    device::Entry x;

    explicit Twins(size_t size = 500)
        : mine(mock::sample_bytes(3, size)), theirs(mock::sample_bytes(5, size)), d(open()),
          x(p.f.entry("/A/IMG_0001.jpg")) {}

    device::Device& open() {
        p.f.add("A/IMG_0001.jpg", mine);
        p.f.add("B/IMG_0001.jpg", theirs);
        p.f.add("big.bin", mock::sample_bytes(4, 2'000'000));
        return p.f.open();
    }

    // The reset, met at once by a listing of the top folder.
    void reset() {
        cut_and_renumber_on_reset(p.f, d, p.dir.path() / "cut");
        d.invalidate_all();
        EXPECT_TRUE(d.list(mock::INTERNAL_STORAGE, "/"));
        EXPECT_EQ(p.f.phone.lock()->find(mock::INTERNAL_STORAGE, "/B/IMG_0001.jpg"), x.handle);
    }
};

// A copy to this computer by an entry listed before a reset, whose old handle
// now names another folder's file of the same name, size and date: the copy
// is found again by its path and holds this file's bytes, never the other's,
// whether or not its folders were listed again since.
TEST(ResetRenumbers, ACopyNeverTakesASameNamedFileThatTookItsHandle) {
    for (const bool listed_again : {false, true}) {
        SCOPED_TRACE(listed_again ? "its folder listed again after the reset" : "nothing listed again");
        Twins t;
        t.reset();
        if (listed_again) {
            ASSERT_TRUE(t.d.list(mock::INTERNAL_STORAGE, "/A"));
            ASSERT_TRUE(t.d.list(mock::INTERNAL_STORAGE, "/B"));
        }
        const auto to = t.p.dir.path() / "again";
        auto copy = t.d.download_entries({t.x}, to, {}, transfer::Control(), nullptr);
        ASSERT_TRUE(copy) << copy.error().message();
        EXPECT_EQ(copy->files.size(), 1u);
        EXPECT_EQ(read_local(to / "IMG_0001.jpg"), t.mine);
    }
}

// A reset while a file is read, between two of its pieces (the job paused
// meanwhile, and another call meeting the reset): the file's handle now names
// a same-named file of the same size and date. What came before the reset is
// not joined to the other file's bytes: the copy holds this file's bytes.
TEST(ResetRenumbers, AResetWhileAFileIsReadNeverJoinsAnotherFilesBytes) {
    Twins t(300'000);
    transfer::TransferOptions o;
    o.chunk_size = 65'536;
    transfer::Control control;
    std::atomic<bool> paused{false};
    Result<transfer::TransferReport> copy = fail(error::Error::cancelled());
    std::thread job([&] {
        copy = t.d.download_entries({t.x}, t.p.dir.path() / "again", o, control, [&](const transfer::Progress& pr) {
            if (pr.bytes_done > 0 && !paused.exchange(true)) control.pause->store(true);
        });
    });
    while (!paused.load()) std::this_thread::yield();
    t.reset();
    control.pause->store(false);
    job.join();
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(copy->files.size(), 1u);
    EXPECT_TRUE(read_local(t.p.dir.path() / "again" / "IMG_0001.jpg") == t.mine)
        << "the copy holds other bytes than the file's";
}

// The questions that decide whether a file is copied at all read a few of its
// bytes by its handle: whether a file here already holds its bytes, and the
// fingerprint that tells look-alikes apart. By an entry listed before a reset,
// whose handle now names a same-named file of the same size and date, neither
// reads that other file: they can't tell, and nothing is skipped on its word.
TEST(ResetRenumbers, ASkipNeverGoesByTheBytesOfAFileThatTookTheHandle) {
    Twins t;
    t.reset();
    // A file here holding the other file's bytes is not taken for A's copy.
    write_local(t.p.dir / "here.jpg", t.theirs);
    auto same = compare::phone_holds_copy(t.d, t.x, t.p.dir / "here.jpg", transfer::Control());
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_NE(*same, std::optional<bool>(true));
    // Nor is the other file's fingerprint taken for A's.
    auto print = device::head_fingerprint(t.d, t.x, transfer::Control());
    ASSERT_TRUE(print) << print.error().message();
    EXPECT_NE(*print, std::optional<std::string>(transfer::fingerprint_of(500, t.theirs)));
}

// The backup's copies go by the entries its scan listed: a reset between the
// scan and a copy renumbers the phone so that A's photo's old handle names
// B's photo of the same name, size and date. Each is backed up as itself.
TEST(ResetRenumbers, ABackupGoingOnAfterAResetCopiesEachFileAsItself) {
    BackupBase b;
    const Bytes mine = mock::sample_bytes(3, 500);
    const Bytes theirs = mock::sample_bytes(5, 500);
    b.add("A/IMG_0001.jpg", mine);
    b.add("B/IMG_0001.jpg", theirs);
    b.add("big.bin", mock::sample_bytes(4, 2'000'000));
    device::Device& d = b.open();
    const auto a_before = b.phone.lock()->find(mock::INTERNAL_STORAGE, "/A/IMG_0001.jpg");
    bool reset = false;
    b.wrap([&](const device::Entry&) -> std::optional<error::Error> {
        if (!reset) cut_and_renumber_on_reset(b, d, b.dir.path() / "cut");
        reset = true;
        return std::nullopt;
    });
    LogCapture log;
    auto r = b.run();
    ASSERT_TRUE(reset);
    EXPECT_TRUE(log.contains("opening a new session"));
    EXPECT_EQ(b.phone.lock()->find(mock::INTERNAL_STORAGE, "/B/IMG_0001.jpg"), a_before);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(read_local(b.local("Internal storage/A/IMG_0001.jpg")), mine);
    EXPECT_EQ(read_local(b.local("Internal storage/B/IMG_0001.jpg")), theirs);
}

// On the normal road, with no reset, a half-made upload costs what it cost
// before: one DeleteObject, no object info asked to check it.
TEST(ResetRenumbers, WithoutAResetTheHalfMadeUploadIsRemovedWithNoExtraRequest) {
    LogCapture log;
    PhoneFixture f;
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "a.bin", mock::sample_bytes(1, 3'000'000));
    transfer::Control control;
    f.link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
        if (cmd.code == op::SEND_OBJECT) control.cancel->store(true);
        return std::nullopt;
    };
    auto r = d.upload_many({(dir / "a.bin").native()}, mock::INTERNAL_STORAGE, "/", {}, control, nullptr);
    ASSERT_FALSE(r);
    EXPECT_FALSE(f.on_phone("a.bin"));
    EXPECT_EQ(f.link->count(op::DELETE_OBJECT), 1u);
    EXPECT_EQ(f.link->count(op::GET_OBJECT_INFO), 0u);
    EXPECT_FALSE(log.contains("opening a new session"));
}

} // namespace
