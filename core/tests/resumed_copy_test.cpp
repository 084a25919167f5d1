// A copy sent again after the phone came back (a restart numbers every
// object afresh) keeps its same-name rule: it counts the files its first run
// copied as copied, and tells them from other files of the same name by what
// it recorded, never by the name alone. Both ways: to this computer and to
// the phone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "device/upload.hpp"
#include "download_support_test.hpp"

namespace qx::testing {
namespace {

namespace fs = std::filesystem;

using transfer::Outcome;

std::vector<device::Entry> files_of(device::Device& d, const std::string& folder) {
    auto listed = d.list(mock::INTERNAL_STORAGE, folder);
    if (!listed) ADD_FAILURE() << listed.error().message();
    return listed ? *listed : std::vector<device::Entry>{};
}

TEST(ResumedCopy, KeepsItsRuleAndCountsItsOwnFilesAsCopied) {
    PhoneFixture f;
    const Bytes a(10, 1), b(20, 2), c(30, 3), z(40, 4);
    f.add("/Docs/a.txt", a);
    f.add("/Docs/b.txt", b);
    f.add("/Docs/c.txt", c);
    f.add("/Docs/z.txt", z);
    device::Device& d = f.open();
    TempDir dir;
    const auto out = dir / "out";
    write_local(out / "a.txt", "someone else's a"); // there before the copy

    transfer::TransferOptions o;
    o.collision = transfer::Collision::KeepBoth;
    o.copy = "the user's copy";
    transfer::Control control;
    // The first run copies a.txt (beside the other a.txt) and b.txt, then the
    // phone goes away.
    std::vector<device::Entry> first;
    for (const auto& e : files_of(d, "/Docs"))
        if (e.name == "a.txt" || e.name == "b.txt") first.push_back(e);
    auto r1 = d.download_entries(first, out, o, control, nullptr);
    ASSERT_TRUE(r1) << r1.error().message();
    ASSERT_EQ(r1->files.size(), 2u);

    // Meanwhile another z.txt, older and different, reaches the folder; and the
    // phone comes back with its objects numbered afresh.
    write_local(out / "z.txt", std::string("someone else's z"));
    std::vector<uint32_t> old_handles;
    for (const auto& e : files_of(d, "/Docs")) old_handles.push_back(e.handle);
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, Bytes>>{{"a", a}, {"b", b}, {"c", c}, {"z", z}}) {
        f.phone.phone_removes(mock::INTERNAL_STORAGE, "/Docs/" + name + ".txt");
        f.add("/Docs/" + name + ".txt", bytes);
    }
    d.invalidate_all();
    const std::vector<device::Entry> again = files_of(d, "/Docs");
    ASSERT_EQ(again.size(), 4u);
    for (const auto& e : again)
        EXPECT_EQ(std::find(old_handles.begin(), old_handles.end(), e.handle), old_handles.end()) << e.name;

    // The copy sent again with the same rule and the same copy.
    const size_t reads_before =
        f.link->count(ptp::codes::op::GET_PARTIAL_OBJECT_64) + f.link->count(ptp::codes::op::GET_OBJECT);
    transfer::Progress last;
    auto r2 = d.download_entries(again, out, o, control, [&](const transfer::Progress& p) { last = p; });
    ASSERT_TRUE(r2) << r2.error().message();
    ASSERT_EQ(r2->files.size(), 4u);
    std::map<std::string, std::pair<Outcome, std::string>> got;
    for (const auto& file : r2->files) got[file.source] = {file.outcome, fs::path(file.destination).filename()};
    EXPECT_EQ(got["/Docs/a.txt"], std::pair(Outcome::Renamed, std::string("a 2.txt")));
    EXPECT_EQ(got["/Docs/b.txt"], std::pair(Outcome::Copied, std::string("b.txt")));
    EXPECT_EQ(got["/Docs/c.txt"], std::pair(Outcome::Copied, std::string("c.txt")));
    EXPECT_EQ(got["/Docs/z.txt"], std::pair(Outcome::Renamed, std::string("z 2.txt")));
    EXPECT_EQ(read_local(out / "z 2.txt"), z);
    const std::string theirs = "someone else's z";
    EXPECT_EQ(read_local(out / "z.txt"), Bytes(theirs.begin(), theirs.end()));
    EXPECT_FALSE(exists_local(out / "a 3.txt"));
    EXPECT_FALSE(exists_local(out / "b 2.txt"));
    EXPECT_EQ(last.files_done, 4u);
    // Only the two files not copied before are read from the phone.
    EXPECT_EQ(f.link->count(ptp::codes::op::GET_PARTIAL_OBJECT_64) + f.link->count(ptp::codes::op::GET_OBJECT) -
                  reads_before,
              2u);

    // A file of the first run changed on the disk since is no longer the
    // copy's: the rule applies to it.
    write_local(out / "b.txt", "edited");
    auto r3 = d.download_entries({again[1]}, out, o, control, nullptr);
    ASSERT_TRUE(r3) << r3.error().message();
    ASSERT_EQ(r3->files.size(), 1u);
    EXPECT_EQ(r3->files[0].outcome, Outcome::Renamed);
}

// The phone restarts: every object of the folder comes back as it was, under
// a new handle.
void restart_folder(mock::MockPhone& phone, const std::string& folder) {
    std::vector<std::tuple<std::string, mock::Content, int64_t>> kept;
    {
        auto state = phone.lock();
        const auto parent = state->find(mock::INTERNAL_STORAGE, folder);
        ASSERT_TRUE(parent);
        for (uint32_t h : state->children(*parent)) {
            const mock::Object* o = state->get(h);
            kept.emplace_back(o->name, o->content, o->mtime);
        }
    }
    for (const auto& [name, content, mtime] : kept) {
        phone.phone_removes(mock::INTERNAL_STORAGE, folder + "/" + name);
        ASSERT_TRUE(phone.add_content(mock::INTERNAL_STORAGE, folder + "/" + name, content, mtime));
    }
}

TEST(ResumedCopy, AnUploadKeepsItsRuleAndCountsItsOwnFilesAsSent) {
    PhoneFixture f;
    const Bytes theirs_a(7, 9);
    f.add("/Download/a.txt", theirs_a, 1600000000); // there before the copy
    device::Device& d = f.open();
    TempDir dir;
    const Bytes a(10, 1), b(20, 2), c(30, 3), z(40, 4);
    write_local(dir / "a.txt", a);
    write_local(dir / "b.txt", b);
    write_local(dir / "c.txt", c);
    write_local(dir / "z.txt", z);
    const std::vector<std::string> all = {(dir / "a.txt").native(), (dir / "b.txt").native(), (dir / "c.txt").native(),
                                          (dir / "z.txt").native()};

    transfer::TransferOptions o;
    o.collision = transfer::Collision::KeepBoth;
    o.copy = "the user's upload";
    transfer::Control control;
    // The first run sends a.txt (beside the other a.txt) and b.txt, then the
    // phone goes away.
    auto r1 = d.upload_many({all[0], all[1]}, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
    ASSERT_TRUE(r1) << r1.error().message();
    ASSERT_EQ(r1->files.size(), 2u);
    EXPECT_EQ(r1->files[0].destination, "/Download/a 2.txt");

    // Meanwhile another z.txt, as large as ours but older and different,
    // reaches the folder; and the phone comes back with its objects numbered
    // afresh.
    ASSERT_TRUE(f.phone.add_file(mock::INTERNAL_STORAGE, "/Download/z.txt", Bytes(40, 8), 1600000000));
    restart_folder(f.phone, "/Download");
    d.invalidate_all();

    // The upload sent again with the same rule and the same copy.
    const size_t sends_before = f.link->count(ptp::codes::op::SEND_OBJECT);
    transfer::Progress last;
    auto r2 = d.upload_many(all, mock::INTERNAL_STORAGE, "/Download", o, control,
                            [&](const transfer::Progress& p) { last = p; });
    ASSERT_TRUE(r2) << r2.error().message();
    ASSERT_EQ(r2->files.size(), 4u);
    std::map<std::string, std::pair<Outcome, std::string>> got;
    for (const auto& file : r2->files) got[fs::path(file.source).filename()] = {file.outcome, file.destination};
    EXPECT_EQ(got["a.txt"], std::pair(Outcome::Renamed, std::string("/Download/a 2.txt")));
    EXPECT_EQ(got["b.txt"], std::pair(Outcome::Copied, std::string("/Download/b.txt")));
    EXPECT_EQ(got["c.txt"], std::pair(Outcome::Copied, std::string("/Download/c.txt")));
    EXPECT_EQ(got["z.txt"], std::pair(Outcome::Renamed, std::string("/Download/z 2.txt")));
    EXPECT_EQ(last.files_done, 4u);
    // Only the two files not sent before are sent.
    EXPECT_EQ(f.link->count(ptp::codes::op::SEND_OBJECT) - sends_before, 2u);
    EXPECT_EQ(f.on_phone("/Download/a.txt"), theirs_a);
    EXPECT_EQ(f.on_phone("/Download/z.txt"), Bytes(40, 8));
    EXPECT_EQ(f.on_phone("/Download/z 2.txt"), z);
    EXPECT_FALSE(f.on_phone("/Download/a 3.txt"));
    EXPECT_FALSE(f.on_phone("/Download/b 2.txt"));

    // A file in the place of one the copy sent, of the same name and size
    // but another date, is someone else's: and a file of the copy changed on
    // this computer since is another file. The rule applies to both.
    f.phone.phone_removes(mock::INTERNAL_STORAGE, "/Download/b.txt");
    ASSERT_TRUE(f.phone.add_file(mock::INTERNAL_STORAGE, "/Download/b.txt", Bytes(20, 7), 1600000000));
    write_local(dir / "c.txt", Bytes(30, 5));
    d.invalidate_all();
    auto r3 = d.upload_many({all[1], all[2]}, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
    ASSERT_TRUE(r3) << r3.error().message();
    ASSERT_EQ(r3->files.size(), 2u);
    EXPECT_EQ(r3->files[0].destination, "/Download/b 2.txt");
    EXPECT_EQ(r3->files[1].destination, "/Download/c 2.txt");
    EXPECT_EQ(f.on_phone("/Download/b.txt"), Bytes(20, 7));
    EXPECT_EQ(f.on_phone("/Download/b 2.txt"), b);

    // A job of another copy knows nothing of these files.
    o.copy = "another copy";
    auto r4 = d.upload_many({all[3]}, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
    ASSERT_TRUE(r4) << r4.error().message();
    ASSERT_EQ(r4->files.size(), 1u);
    EXPECT_EQ(r4->files[0].destination, "/Download/z 3.txt");
}

// The phone takes a file whole and goes away before it answers: the job
// counted nothing of that file, and the copy sent again finds it whole under
// its name. Read back, its bytes tell it from another file of that name and
// size, which the same-name rule meets as any other.
TEST(ResumedCopy, AnUploadCountsAFileThePhoneTookWholeBeforeItWentAway) {
    for (const bool theirs_meanwhile : {false, true}) {
        SCOPED_TRACE(theirs_meanwhile ? "another file of that name meanwhile" : "nothing else meanwhile");
        PhoneFixture f;
        device::Device* d = &f.open();
        TempDir dir;
        const Bytes a(10, 1), b(3 * 1024 * 1024 + 5, 2);
        write_local(dir / "a.txt", a);
        write_local(dir / "b.txt", b);
        const std::vector<std::string> all = {(dir / "a.txt").native(), (dir / "b.txt").native()};

        transfer::TransferOptions o;
        o.collision = transfer::Collision::KeepBoth;
        o.copy = "the user's upload";
        transfer::Control control;
        int sends = 0;
        f.link->lose_answer = [&](const SentCommand& c) {
            return c.code == ptp::codes::op::SEND_OBJECT && ++sends == 2;
        };
        auto r1 = d->upload_many(all, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
        ASSERT_FALSE(r1 && r1->files.size() == 2u);
        ASSERT_EQ(f.on_phone("/Download/b.txt"), b);
        f.link->lose_answer = nullptr;

        if (theirs_meanwhile) {
            // Someone else's b.txt, as large, takes the name.
            f.phone.phone_removes(mock::INTERNAL_STORAGE, "/Download/b.txt");
            Bytes other = b;
            other[other.size() - 1] = 7;
            ASSERT_TRUE(f.phone.add_file(mock::INTERNAL_STORAGE, "/Download/b.txt", other, 1600000000));
        }
        d = &f.open();
        const size_t sends_before = f.link->count(ptp::codes::op::SEND_OBJECT);
        auto r2 = d->upload_many(all, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
        ASSERT_TRUE(r2) << r2.error().message();
        ASSERT_EQ(r2->files.size(), 2u);
        EXPECT_EQ(r2->files[1].outcome, theirs_meanwhile ? Outcome::Renamed : Outcome::Copied);
        EXPECT_EQ(r2->files[1].destination, theirs_meanwhile ? "/Download/b 2.txt" : "/Download/b.txt");
        EXPECT_EQ(f.link->count(ptp::codes::op::SEND_OBJECT) - sends_before, theirs_meanwhile ? 1u : 0u);
        EXPECT_FALSE(theirs_meanwhile ? f.on_phone("/Download/b 3.txt") : f.on_phone("/Download/b 2.txt"));
        EXPECT_EQ(f.on_phone(theirs_meanwhile ? "/Download/b 2.txt" : "/Download/b.txt"), b);
    }
}

// The phone goes away in the middle of a send and keeps what it got of the
// file under the name the send used (as some phones do: a part of its size,
// not even a prefix of the file). Once the phone is back, before the job
// sent again (or a new copy) sends anything, that object goes: the name holds
// the whole file or nothing, and a report never calls the file copied beside
// a broken one. A replace that sent the new file aside is settled the same
// way: its object goes, or, taken whole with the old file gone already,
// takes its name. With a journal, the same holds after the program itself
// was killed in the middle of the send and a new one makes a new copy: the
// notes of the killed one's memory are gone, those of the journal are not.
TEST(ResumedCopy, AnUploadCutOffLeavesTheNameTheWholeFileOrNothing) {
    enum class Cut { MidSend, OldRemoved };
    const struct {
        const char* label;
        transfer::Collision rule;
        Cut cut;
        bool same_copy;
        Outcome outcome;
        size_t sends; // when sent again
        bool killed = false;
    } cases[] = {
        {"a copy sent again", transfer::Collision::KeepBoth, Cut::MidSend, true, Outcome::Copied, 1},
        {"a new copy", transfer::Collision::KeepBoth, Cut::MidSend, false, Outcome::Copied, 1},
        {"a replace sent aside", transfer::Collision::Replace, Cut::MidSend, true, Outcome::Replaced, 1},
        {"a replace cut once the old file was removed", transfer::Collision::Replace, Cut::OldRemoved, true,
         Outcome::Replaced, 0},
        {"killed, then a new copy", transfer::Collision::KeepBoth, Cut::MidSend, false, Outcome::Copied, 1, true},
        {"a replace sent aside, killed", transfer::Collision::Replace, Cut::MidSend, false, Outcome::Replaced, 1, true},
        {"a replace killed once the old file was removed", transfer::Collision::Replace, Cut::OldRemoved, false,
         Outcome::Replaced, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PhoneFixture f;
        const bool replaces = c.rule == transfer::Collision::Replace;
        if (replaces) f.add("/Download/big.bin", Bytes(1000, 9));
        device::Device* d = &f.open();
        TempDir dir;
        const Bytes big = mock::sample_bytes(5, 3'000'000);
        write_local(dir / "big.bin", big);
        const std::vector<std::string> sources = {(dir / "big.bin").native()};
        transfer::TransferOptions o;
        o.collision = c.rule;
        o.copy = "the user's upload";
        const fs::path journal = dir / "state" / "sends.json";
        if (c.killed) o.journal = journal.native();
        transfer::Control control;

        Result<transfer::TransferReport> cut = fail(error::Error::cancelled());
        if (c.cut == Cut::MidSend) {
            cut = d->upload_many(sources, mock::INTERNAL_STORAGE, "/Download", o, control,
                                 [&](const transfer::Progress& p) {
                                     if (p.bytes_done > 1'000'000) f.phone.disconnect();
                                 });
        } else {
            f.link->lose_answer = [](const SentCommand& cmd) { return cmd.code == ptp::codes::op::DELETE_OBJECT; };
            cut = d->upload_many(sources, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
            f.link->lose_answer = nullptr;
        }
        ASSERT_FALSE(cut && cut->failed.empty());
        if (c.cut == Cut::MidSend) {
            // What the phone kept of the file: part of its size, other bytes.
            auto state = f.phone.lock();
            ASSERT_TRUE(state->reservation);
            mock::Object* half = state->edit(state->reservation->handle);
            state->reservation.reset();
            ASSERT_TRUE(half);
            EXPECT_EQ(half->name, replaces ? "big.bin.part" : "big.bin");
            half->incomplete = false;
            half->content = mock::Content::held(mock::sample_bytes(8, 1'200'000));
        }
        if (c.killed) device::forget_unended_sends();

        d = &f.open();
        if (!c.same_copy) o.copy = "a new copy";
        const size_t sends_before = f.link->count(ptp::codes::op::SEND_OBJECT);
        auto again = d->upload_many(sources, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
        ASSERT_TRUE(again) << again.error().message();
        ASSERT_EQ(again->files.size(), 1u);
        EXPECT_TRUE(again->failed.empty());
        EXPECT_EQ(again->files[0].outcome, c.outcome);
        EXPECT_EQ(again->files[0].destination, "/Download/big.bin");
        EXPECT_EQ(f.link->count(ptp::codes::op::SEND_OBJECT) - sends_before, c.sends);
        EXPECT_TRUE(f.on_phone("/Download/big.bin") == big);
        std::vector<std::string> names;
        for (const auto& e : files_of(*d, "/Download")) names.push_back(e.name);
        EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
        if (c.killed) {
            // Settled and sent: nothing is left to note, and the journal,
            // which names files of this computer, is the user's alone.
            const Bytes text = read_local(journal);
            const nlohmann::json noted = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
            EXPECT_TRUE(noted.is_object() && noted.contains("sends") && noted["sends"].empty())
                << std::string(text.begin(), text.end());
            struct stat st {};
            ASSERT_EQ(::stat(journal.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}

// The program is killed in the middle of a send into the phone, which keeps
// part of the file under its name; its journal names the send. When the
// phone opens in the next run, before anything lists the folder or sends,
// what the send left is settled: a part goes, the whole file stays; the
// journal is left with nothing to note.
TEST(ResumedCopy, WhatAKilledRunsSendLeftIsSettledWhenThePhoneOpens) {
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "the phone took the whole file" : "the phone kept a part");
        PhoneFixture f;
        device::Device* d = &f.open();
        TempDir dir;
        const Bytes big = mock::sample_bytes(5, 3'000'000);
        write_local(dir / "big_up.bin", big);
        transfer::TransferOptions o;
        o.copy = "the user's upload";
        const fs::path journal = dir / "state" / "uploads-under-way.json";
        o.journal = journal.native();
        transfer::Control control;
        auto cut = d->upload_many({(dir / "big_up.bin").native()}, mock::INTERNAL_STORAGE, "/Download", o, control,
                                  [&](const transfer::Progress& p) {
                                      if (p.bytes_done > 1'000'000) f.phone.disconnect();
                                  });
        ASSERT_FALSE(cut && cut->failed.empty());
        {
            auto state = f.phone.lock();
            ASSERT_TRUE(state->reservation);
            mock::Object* half = state->edit(state->reservation->handle);
            state->reservation.reset();
            ASSERT_TRUE(half);
            half->incomplete = false;
            half->content = mock::Content::held(whole ? big : mock::sample_bytes(8, 1'200'000));
        }
        device::forget_unended_sends(); // the killed run's memory

        d = &f.open();
        ASSERT_TRUE(d->settle_sends(journal.native()));
        std::vector<std::string> names;
        for (const auto& e : files_of(*d, "/Download")) names.push_back(e.name);
        EXPECT_EQ(names, whole ? std::vector<std::string>{"big_up.bin"} : std::vector<std::string>{});
        EXPECT_EQ(f.on_phone("/Download/big_up.bin").has_value(), whole);
        const Bytes text = read_local(journal);
        const nlohmann::json noted = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        EXPECT_TRUE(noted.is_object() && noted.contains("sends") && noted["sends"].empty())
            << std::string(text.begin(), text.end());
    }
}

// A copy sent again after the phone restarted meets an object of the name,
// size and date to the second of a file it sent: its own, or another's that
// took its place. Only the file's bytes, read back, count it as sent; without
// a restart the object it made is known by its handle, with nothing read.
TEST(ResumedCopy, AnUploadSentAgainCountsOnlyItsOwnBytesAsSent) {
    const struct {
        const char* label;
        bool restart;
        bool theirs;
    } cases[] = {
        {"sent again without a restart", false, false},
        {"after a restart, its own file", true, false},
        {"after a restart, another's file in its place", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PhoneFixture f;
        device::Device& d = f.open();
        TempDir dir;
        const Bytes b(20, 2);
        write_local(dir / "b.txt", b);
        const std::vector<std::string> sources = {(dir / "b.txt").native()};
        transfer::TransferOptions o;
        o.collision = transfer::Collision::KeepBoth;
        o.copy = "the user's upload";
        transfer::Control control;
        auto first = d.upload_many(sources, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
        ASSERT_TRUE(first && first->files.size() == 1u);
        if (c.theirs) {
            int64_t date = 0;
            {
                auto state = f.phone.lock();
                date = state->get(*state->find(mock::INTERNAL_STORAGE, "/Download/b.txt"))->mtime;
            }
            f.phone.phone_removes(mock::INTERNAL_STORAGE, "/Download/b.txt");
            ASSERT_TRUE(f.phone.add_file(mock::INTERNAL_STORAGE, "/Download/b.txt", Bytes(20, 7), date));
        }
        if (c.restart) restart_folder(f.phone, "/Download");
        d.invalidate_all();

        const size_t sends_before = f.link->count(ptp::codes::op::SEND_OBJECT);
        const size_t reads_before = f.link->count(ptp::codes::op::GET_PARTIAL_OBJECT_64);
        auto again = d.upload_many(sources, mock::INTERNAL_STORAGE, "/Download", o, control, nullptr);
        ASSERT_TRUE(again) << again.error().message();
        ASSERT_EQ(again->files.size(), 1u);
        EXPECT_EQ(again->files[0].destination, c.theirs ? "/Download/b 2.txt" : "/Download/b.txt");
        EXPECT_EQ(f.link->count(ptp::codes::op::SEND_OBJECT) - sends_before, c.theirs ? 1u : 0u);
        EXPECT_EQ(f.link->count(ptp::codes::op::GET_PARTIAL_OBJECT_64) - reads_before, c.restart ? 1u : 0u);
        EXPECT_EQ(f.on_phone(c.theirs ? "/Download/b 2.txt" : "/Download/b.txt"), b);
    }
}

} // namespace
} // namespace qx::testing
