// Sending single files: same-name policies against the phone's listing, the
// storage checks, and local files that change while they are sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include "device/upload.hpp"
#include "download_support_test.hpp"
#include "ptp/codes.hpp"
#include "ptp/datasets.hpp"

using namespace qx;
using namespace qx::testing;
using transfer::Collision;
using transfer::Outcome;

namespace op = ptp::codes::op;

namespace {

constexpr uint64_t GB = 1'000'000'000;

Result<transfer::TransferReport> upload(device::Device& d, const std::vector<std::filesystem::path>& sources,
                                        const std::string& dest, const transfer::TransferOptions& o = {},
                                        const transfer::ProgressCallback& progress = nullptr,
                                        transfer::Control control = transfer::Control()) {
    std::vector<std::string> s;
    for (const auto& p : sources) s.push_back(p.native());
    return d.upload_many(s, mock::INTERNAL_STORAGE, dest, o, control, progress);
}

// A local file of that size that takes no room (its bytes read as zeros).
std::filesystem::path sparse(const TempDir& dir, const std::string& name, uint64_t size) {
    const auto p = dir / name;
    write_local(p, "");
    std::filesystem::resize_file(p, size);
    return p;
}

// A storage whose StorageInfo the test writes.
void storage_answer(PhoneFixture& f, ptp::datasets::StorageInfo info) {
    f.link->answer = [info](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::GET_STORAGE_INFO) return Answer{info.encode(), 0x2001, {}};
        if (c.code == op::SEND_OBJECT_INFO) return Answer{std::nullopt, 0x2002, {}}; // nothing is really sent
        return std::nullopt;
    };
}

ptp::datasets::StorageInfo card(uint64_t capacity, uint64_t free, uint16_t access = 0, uint16_t type = 4) {
    ptp::datasets::StorageInfo info;
    info.storage_type = type;
    info.filesystem_type = 2;
    info.access_capability = access;
    info.max_capacity = capacity;
    info.free_space = free;
    info.description = "SD card";
    return info;
}

} // namespace

TEST(UploadFile, SamePolicies) {
    const struct {
        const char* name;
        std::vector<std::string> on_phone;
        std::string local;
        Collision collision;
        Outcome outcome;
        std::string destination;
    } cases[] = {
        {"free name", {"other.jpg"}, "img.jpg", Collision::Skip, Outcome::Copied, "/F/img.jpg"},
        {"skip keeps the phone's spelling", {"IMG.JPG"}, "img.jpg", Collision::Skip, Outcome::Skipped, "/F/IMG.JPG"},
        {"keep both ignores letter case",
         {"photo.jpg", "PHOTO 2.JPG"},
         "photo.jpg",
         Collision::KeepBoth,
         Outcome::Renamed,
         "/F/photo 3.jpg"},
        {"replace", {"IMG.JPG"}, "img.jpg", Collision::Replace, Outcome::Replaced, "/F/img.jpg"},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        for (const auto& n : c.on_phone) f.add("F/" + n, Bytes{'o', 'l', 'd'});
        auto& d = f.open();
        TempDir dir;
        write_local(dir / c.local, "new!");
        transfer::TransferOptions o;
        o.collision = c.collision;
        auto r = upload(d, {dir / c.local}, "/F", o);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        ASSERT_EQ(r->files.size(), 1u) << c.name;
        EXPECT_EQ(r->files[0].outcome, c.outcome) << c.name;
        EXPECT_EQ(r->files[0].destination, c.destination) << c.name;
        EXPECT_EQ(r->files[0].bytes, c.outcome == Outcome::Skipped ? 0u : 4u) << c.name;
        const auto stored = f.on_phone(c.destination.substr(1));
        ASSERT_TRUE(stored) << c.name;
        const Bytes want = c.outcome == Outcome::Skipped ? Bytes{'o', 'l', 'd'} : Bytes{'n', 'e', 'w', '!'};
        EXPECT_EQ(*stored, want) << c.name;
        if (c.outcome == Outcome::Replaced) {
            EXPECT_FALSE(f.on_phone("F/IMG.JPG"));
        }
        if (c.outcome == Outcome::Skipped) {
            EXPECT_EQ(f.commands(op::GET_STORAGE_INFO).size(), 0u);
        }
    }
}

TEST(UploadFile, PerFileChoiceAndReplaceOntoAFolder) {
    PhoneFixture f;
    f.phone.add_folder(mock::INTERNAL_STORAGE, "F/a.txt");
    f.add("F/b.txt", Bytes{'o'});
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "a.txt", "a");
    write_local(dir / "b.txt", "b");
    transfer::TransferOptions o;
    o.collision = Collision::Replace;
    o.per_file[(dir / "b.txt").native()] = Collision::Skip;
    auto r = upload(d, {dir / "a.txt", dir / "b.txt"}, "/F", o);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(r->failed[0].error["message"], "A folder named “a.txt” already exists");
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(r->files[0].outcome, Outcome::Skipped);
}

TEST(UploadFile, StorageChecks) {
    const uint64_t four_gib = uint64_t{1} << 32;
    const struct {
        const char* name;
        ptp::datasets::StorageInfo storage;
        uint64_t size;
        std::string want; // the failure's message
        bool ends_job;
    } cases[] = {
        {"read-only", card(32 * GB, 10 * GB, 1), 10, "That storage is read-only", false},
        {"read-only with deletion", card(32 * GB, 10 * GB, 2), 10, "That storage is read-only", false},
        {"not enough room", card(32 * GB, 100), 101, "The phone is full", true},
        {"free space unknown", card(32 * GB, 0), 5000, "The phone reported an error", false},
        {"4 GiB to a 32 GB card", card(32 * GB, 40 * GB), four_gib,
         "Files over 4 GB can't be copied to this SD card. Its FAT32 format doesn't allow them.", false},
        {"just under 4 GiB to a 32 GB card", card(32 * GB, 40 * GB), four_gib - 1, "The phone reported an error",
         false},
        {"4 GiB to a 64 GB card", card(64 * GB, 40 * GB), four_gib, "The phone reported an error", false},
        {"4 GiB to internal storage", card(32 * GB, 40 * GB, 0, 3), four_gib, "The phone reported an error", false},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        storage_answer(f, c.storage);
        auto& d = f.open();
        TempDir dir;
        const auto file = sparse(dir, "big.bin", c.size);
        write_local(dir / "next.txt", "n");
        auto r = upload(d, {file, dir / "next.txt"}, "/", {});
        if (c.ends_job) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().message(), c.want) << c.name;
            EXPECT_EQ(f.commands(op::SEND_OBJECT_INFO).size(), 0u) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        ASSERT_EQ(r->failed.size(), 2u) << c.name; // the next file is refused by the phone here
        EXPECT_EQ(r->failed[0].error["message"], c.want) << c.name;
        if (c.want == "That storage is read-only") {
            EXPECT_EQ(r->failed[0].error["mtp_code"], 0x200E);
            EXPECT_EQ(r->failed[0].error["mtp_operation"], 0x100C);
        }
    }
}

// The 32-bit size field of ObjectInfo says 0xFFFFFFFF for a file of 4 GiB or
// more; smaller files give their own size.
TEST(UploadFile, SizeFieldOfLargeFiles) {
    const struct {
        uint64_t size;
        uint32_t field;
    } cases[] = {
        {0xFFFFFFFEull, 0xFFFFFFFEu},
        {0xFFFFFFFFull, 0xFFFFFFFFu},
        {4ull << 30, 0xFFFFFFFFu},
        {5ull << 30, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        // The phone refuses the announcement, so nothing is really sent.
        f.link->answer = [](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == op::SEND_OBJECT_INFO) return Answer{std::nullopt, 0x2002, {}};
            return std::nullopt;
        };
        auto& d = f.open();
        TempDir dir;
        auto r = upload(d, {sparse(dir, "big.bin", c.size)}, "/", {});
        ASSERT_TRUE(r) << c.size << ": " << r.error().message();
        const auto sent = f.commands(op::SEND_OBJECT_INFO);
        ASSERT_EQ(sent.size(), 1u) << c.size;
        auto info = ptp::datasets::ObjectInfo::parse(sent[0].data);
        ASSERT_TRUE(info) << c.size;
        EXPECT_EQ(info->size, c.field) << c.size;
        EXPECT_EQ(info->filename, "big.bin");
    }
}

TEST(UploadFile, NotEnoughFreeSpaceEndsTheUploadEvenIfLaterFilesFit) {
    PhoneFixture f;
    f.phone.add_storage(0x00020001, "small", 1000, false);
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "big.bin", Bytes(2000, 1));
    write_local(dir / "small.bin", Bytes(10, 1));
    auto r = d.upload_many({(dir / "big.bin").native(), (dir / "small.bin").native()}, 0x00020001, "/", {},
                           transfer::Control(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::StorageFull));
    EXPECT_EQ(f.commands(op::SEND_OBJECT_INFO).size(), 0u);
}

// Replacing deletes the phone's old copy only when nothing is left that could
// refuse the new one.
TEST(UploadFile, ReplaceKeepsTheOldCopyWhenTheNewOneIsRefused) {
    const struct {
        const char* name;
        std::optional<ptp::datasets::StorageInfo> storage;
        bool remove_local; // the local file vanishes after planning
        uint64_t size;
    } cases[] = {
        {"read-only storage", card(32 * GB, 10 * GB, 1, 3), false, 10},
        {"no room", card(32 * GB, 5, 0, 3), false, 10},
        {"FAT32 card", card(32 * GB, 10 * GB), false, uint64_t{1} << 32},
        {"local file gone", std::nullopt, true, 10},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        f.add("a.bin", Bytes{'o', 'l', 'd'});
        if (c.storage) storage_answer(f, *c.storage);
        auto& d = f.open();
        TempDir dir;
        const auto file = sparse(dir, "a.bin", c.size);
        transfer::TransferOptions o;
        o.collision = Collision::Replace;
        auto r = upload(d, {file}, "/", o, [&](const transfer::Progress& p) {
            if (c.remove_local && p.current == "a.bin") std::filesystem::remove(file);
        });
        EXPECT_EQ(f.commands(op::DELETE_OBJECT).size(), 0u) << c.name;
        EXPECT_EQ(f.on_phone("a.bin"), (Bytes{'o', 'l', 'd'})) << c.name;
        if (r) {
            EXPECT_EQ(r->failed.size(), 1u) << c.name;
        }
    }
}

// A file that changes while it is sent is not reported as copied: the phone's
// copy (neither version of the file) is removed and the file fails; the next
// file goes, the phone answering it in step.
TEST(UploadFile, ALocalFileThatChangesWhileItIsSent) {
    enum class Change { Append, Truncate, RewriteInPlace, RenameOver };
    const struct {
        const char* name;
        bool after_start; // once its bytes started to flow, else before it is opened
        Change change;
        std::string want;
    } cases[] = {
        {"grows before it is opened", false, Change::Append, "The file changed while it was sent"},
        {"grows while it is sent", true, Change::Append, "The file changed while it was sent"},
        {"shrinks", false, Change::Truncate, "The file got shorter while it was sent"},
        {"shrinks while it is sent", true, Change::Truncate, "The file got shorter while it was sent"},
        {"rewritten in place, the same size", true, Change::RewriteInPlace, "The file changed while it was sent"},
        {"replaced by a rename", true, Change::RenameOver, "The file changed while it was sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneFixture f;
        auto& d = f.open();
        TempDir dir;
        const Bytes planned = mock::sample_bytes(1, 3'000'000);
        write_local(dir / "a.bin", planned);
        write_local(dir / "b.txt", "b");
        bool changed = false;
        auto change = [&] {
            if (changed) return;
            changed = true;
            switch (c.change) {
            case Change::Append: {
                std::ofstream out(dir / "a.bin", std::ios::binary | std::ios::app);
                out << "more";
                break;
            }
            case Change::Truncate: std::filesystem::resize_file(dir / "a.bin", 1000); break;
            case Change::RewriteInPlace: {
                // New bytes where some were sent and where some are still to
                // go; the size stays.
                std::fstream out(dir / "a.bin", std::ios::binary | std::ios::in | std::ios::out);
                out.seekp(10);
                out << "new bytes";
                out.seekp(2'500'000);
                out << "new bytes";
                break;
            }
            case Change::RenameOver:
                write_local(dir / "a.bin.new", mock::sample_bytes(2, 3'000'000));
                std::filesystem::rename(dir / "a.bin.new", dir / "a.bin");
                break;
            }
        };
        auto r = upload(d, {dir / "a.bin", dir / "b.txt"}, "/", {}, [&](const transfer::Progress& p) {
            if (p.current != "a.bin") return;
            if (!c.after_start || p.bytes_done > 0) change();
        });
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->failed.size(), 1u);
        EXPECT_EQ(r->failed[0].error["kind"], "io");
        EXPECT_EQ(r->failed[0].error["message"], c.want);
        EXPECT_FALSE(f.on_phone("a.bin"));
        ASSERT_EQ(r->files.size(), 1u);
        EXPECT_EQ(f.on_phone("b.txt"), (Bytes{'b'}));
        auto listing = d.list(mock::INTERNAL_STORAGE, "/");
        ASSERT_TRUE(listing) << listing.error().message();
        ASSERT_EQ(listing->size(), 1u);
        EXPECT_EQ((*listing)[0].name, "b.txt");
    }
}

// Replace keeps the phone's old file until the new one is whole: the new one
// goes under a name of its own and takes the file's name after. A phone that
// keeps it short, or falls silent while it is sent, leaves the old file as it
// was and nothing else; a phone that can't rename has the old one removed
// first, and the failure says so.
TEST(UploadFile, ReplaceKeepsTheOldFileUntilTheNewOneIsWhole) {
    enum class Phone { Whole, StoresShort, FallsSilent };
    const struct {
        const char* name;
        Phone phone;
        bool renames;
        bool old_kept;
        std::string want; // the failure, empty when the file is replaced
    } cases[] = {
        {"whole", Phone::Whole, true, false, ""},
        {"stored short", Phone::StoresShort, true, true,
         "The phone couldn't store “doc.bin”: it kept 163,840 of its 2,000,000 bytes, so the file was removed from the "
         "phone. The phone may be full."},
        {"silent while sent", Phone::FallsSilent, true, true, "The phone didn't answer in time"},
        {"whole, a phone that can't rename", Phone::Whole, false, false, ""},
        {"stored short by a phone that can't rename", Phone::StoresShort, false, false,
         "The phone couldn't store “doc.bin”: it kept 163,840 of its 2,000,000 bytes, so the file was removed from the "
         "phone. The phone may be full. The phone's earlier “doc.bin” was removed first, as this phone can't rename "
         "files."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneFixture f;
        const Bytes old = mock::sample_bytes(9, 1000);
        f.add("Download/doc.bin", old);
        if (!c.renames) f.without({op::SET_OBJECT_PROP_VALUE});
        if (c.phone == Phone::StoresShort) f.phone.lock()->stores_at_most = 163'840;
        auto& d = f.open();
        ASSERT_TRUE(d.list(mock::INTERNAL_STORAGE, "/Download"));
        TempDir dir;
        const Bytes fresh = mock::sample_bytes(3, 2'000'000);
        write_local(dir / "doc.bin", fresh);
        if (c.phone == Phone::FallsSilent) f.phone.lock()->silent_after = 1'000'000;
        transfer::TransferOptions o;
        o.collision = Collision::Replace;
        auto r = upload(d, {dir / "doc.bin"}, "/Download", o);
        std::string failure;
        if (!r) {
            failure = r.error().message();
        } else if (!r->failed.empty()) {
            failure = r->failed[0].error["message"].get<std::string>();
        }
        EXPECT_EQ(failure, c.want);
        if (c.phone == Phone::FallsSilent) {
            f.phone.lock()->silent = false;
            f.phone.lock()->silent_after.reset();
        }
        // Once the phone answers again, it holds the old file or the new one,
        // whole, and nothing half-made.
        auto listing = d.list(mock::INTERNAL_STORAGE, "/Download");
        ASSERT_TRUE(listing) << listing.error().message();
        std::vector<std::string> names;
        for (const auto& e : *listing) names.push_back(e.name);
        if (c.old_kept) {
            EXPECT_EQ(f.on_phone("Download/doc.bin"), old);
            EXPECT_EQ(names, (std::vector<std::string>{"doc.bin"}));
        } else if (c.want.empty()) {
            EXPECT_EQ(f.on_phone("Download/doc.bin"), fresh);
            EXPECT_EQ(names, (std::vector<std::string>{"doc.bin"}));
        } else {
            EXPECT_TRUE(names.empty());
        }
        std::vector<std::string> on_phone;
        for (const auto& [handle, object] : f.phone.lock()->objects())
            if (!object.is_folder) on_phone.push_back(object.name);
        EXPECT_EQ(on_phone.size(), names.size());
    }
}

// A phone that falls silent while a file is sent: the half-made file goes
// once the phone answers again.
TEST(UploadFile, AHalfMadeFileGoesOnceThePhoneAnswersAgain) {
    PhoneFixture f;
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "a.bin", mock::sample_bytes(1, 2'000'000));
    f.phone.lock()->silent_after = 1'000'000;
    auto r = upload(d, {dir / "a.bin"}, "/");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Timeout)) << r.error().message();
    f.phone.lock()->silent = false;
    f.phone.lock()->silent_after.reset();
    auto listing = d.list(mock::INTERNAL_STORAGE, "/");
    ASSERT_TRUE(listing) << listing.error().message();
    EXPECT_TRUE(listing->empty());
    EXPECT_FALSE(f.on_phone("a.bin"));
    EXPECT_FALSE(d.is_gone());
}

TEST(UploadFile, CancelWhileSendingRemovesTheHalfMadeObject) {
    PhoneFixture f;
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "a.bin", mock::sample_bytes(1, 3'000'000));
    transfer::Control control;
    // Cancelled as the file's bytes begin to go out.
    f.link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
        if (cmd.code == op::SEND_OBJECT) control.cancel->store(true);
        return std::nullopt;
    };
    auto r = upload(d, {dir / "a.bin"}, "/", {}, nullptr, control);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Cancelled));
    EXPECT_FALSE(f.on_phone("a.bin"));
    auto listing = d.list(mock::INTERNAL_STORAGE, "/");
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->empty());
}

TEST(UploadFile, UnpluggingEndsTheUpload) {
    PhoneFixture f;
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "a.bin", mock::sample_bytes(1, 3'000'000));
    write_local(dir / "b.bin", Bytes{1});
    auto r = upload(d, {dir / "a.bin", dir / "b.bin"}, "/", {}, [&](const transfer::Progress& p) {
        if (p.bytes_done > 1'000'000) f.phone.disconnect();
    });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Disconnected));
    EXPECT_TRUE(d.is_gone());
}

// A phone whose SendObjectInfo answer names no usable handle (0 stands for the
// whole storage, 0xFFFFFFFF for a storage root): the new file is found by its
// name in its folder, and no command ever names 0 or 0xFFFFFFFF as the object.
TEST(UploadFile, AnAnswerWithoutAHandle) {
    const struct {
        const char* name;
        void (*edit)(std::vector<uint32_t>&);
    } cases[] = {
        {"no parameters", [](std::vector<uint32_t>& p) { p.clear(); }},
        {"two parameters", [](std::vector<uint32_t>& p) { p.resize(std::min<size_t>(p.size(), 2)); }},
        {"handle 0",
         [](std::vector<uint32_t>& p) {
             p.resize(3);
             p[2] = 0;
         }},
        {"handle 0xFFFFFFFF",
         [](std::vector<uint32_t>& p) {
             p.resize(3);
             p[2] = 0xFFFFFFFF;
         }},
    };
    auto no_whole_storage = [](const PhoneFixture& f, const char* name) {
        for (const SentCommand& c : f.link->commands()) {
            if (c.code == op::DELETE_OBJECT) {
                EXPECT_NE(c.params[0], 0u) << name;
                EXPECT_NE(c.params[0], 0xFFFFFFFFu) << name;
            }
            if (c.code == op::SEND_OBJECT_INFO) {
                EXPECT_NE(c.params[1], 0u) << name;
            }
            if (c.code == op::GET_OBJECT_HANDLES) {
                EXPECT_NE(c.params[2], 0u) << name;
            }
        }
    };
    for (const auto& c : cases) {
        auto edit = [&c](const SentCommand& s, uint16_t&, std::vector<uint32_t>& params) {
            if (s.code == op::SEND_OBJECT_INFO) c.edit(params);
        };
        {
            // Folders and files arrive, each reported at its path.
            PhoneFixture f;
            f.link->edit_response = edit;
            auto& d = f.open();
            TempDir dir;
            const Bytes big = mock::sample_bytes(3, 300000);
            write_local(dir / "Trip" / "a.txt", "hello");
            write_local(dir / "Trip" / "b.bin", big);
            auto r = upload(d, {dir / "Trip"}, "/Backup");
            ASSERT_TRUE(r) << c.name << ": " << r.error().message();
            EXPECT_TRUE(r->failed.empty()) << c.name;
            std::vector<std::string> destinations;
            for (const auto& file : r->files) destinations.push_back(file.destination);
            EXPECT_EQ(destinations, (std::vector<std::string>{"/Backup/Trip/a.txt", "/Backup/Trip/b.bin"})) << c.name;
            EXPECT_EQ(f.on_phone("Backup/Trip/a.txt"), (Bytes{'h', 'e', 'l', 'l', 'o'})) << c.name;
            EXPECT_EQ(f.on_phone("Backup/Trip/b.bin"), big) << c.name;
            EXPECT_EQ(f.commands(op::DELETE_OBJECT).size(), 0u) << c.name;
            no_whole_storage(f, c.name);
        }
        {
            // A file that grew while it was sent: the copy found by its name goes.
            PhoneFixture f;
            f.add("keep.txt", Bytes{'k'});
            f.link->edit_response = edit;
            auto& d = f.open();
            TempDir dir;
            write_local(dir / "a.bin", mock::sample_bytes(1, 300000));
            auto r = upload(d, {dir / "a.bin"}, "/", {}, [&](const transfer::Progress& p) {
                if (p.bytes_done == 0) return;
                std::ofstream out(dir / "a.bin", std::ios::binary | std::ios::app);
                out << "more";
            });
            ASSERT_TRUE(r) << c.name << ": " << r.error().message();
            ASSERT_EQ(r->failed.size(), 1u) << c.name;
            EXPECT_EQ(r->failed[0].error["message"], "The file changed while it was sent") << c.name;
            EXPECT_FALSE(f.on_phone("a.bin")) << c.name;
            EXPECT_EQ(f.on_phone("keep.txt"), (Bytes{'k'})) << c.name;
            EXPECT_EQ(f.commands(op::DELETE_OBJECT).size(), 1u) << c.name;
            no_whole_storage(f, c.name);
        }
        {
            // A send cut short by a cancel removes nothing it cannot name.
            PhoneFixture f;
            f.add("keep.txt", Bytes{'k'});
            f.link->edit_response = edit;
            auto& d = f.open();
            TempDir dir;
            write_local(dir / "a.bin", mock::sample_bytes(1, 3'000'000));
            transfer::Control control;
            // Cancelled as the file's bytes begin to go out.
            f.link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
                if (cmd.code == op::SEND_OBJECT) control.cancel->store(true);
                return std::nullopt;
            };
            auto r = upload(d, {dir / "a.bin"}, "/", {}, nullptr, control);
            ASSERT_FALSE(r) << c.name;
            EXPECT_TRUE(r.error().is(error::Error::Variant::Cancelled)) << c.name;
            EXPECT_EQ(f.on_phone("keep.txt"), (Bytes{'k'})) << c.name;
            EXPECT_EQ(f.commands(op::DELETE_OBJECT).size(), 0u) << c.name;
            no_whole_storage(f, c.name);
        }
    }
}

// A phone that accepts a file without naming a handle and then does not list
// it: the file fails instead of being reported as copied.
TEST(UploadFile, ANewFileThePhoneDoesNotList) {
    PhoneFixture f;
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::SEND_OBJECT_INFO) return Answer{std::nullopt, 0x2001, {mock::INTERNAL_STORAGE, 0xFFFFFFFF}};
        if (c.code == op::SEND_OBJECT) return Answer{std::nullopt, 0x2001, {}};
        return std::nullopt;
    };
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "a.txt", "a");
    auto r = upload(d, {dir / "a.txt"}, "/");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->files.empty());
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(r->failed[0].error["kind"], "protocol");
    EXPECT_EQ(r->failed[0].error["message"],
              "The phone sent an unexpected answer: the phone didn't report the new file \u201Ca.txt\u201D");
    EXPECT_EQ(f.commands(op::DELETE_OBJECT).size(), 0u);
}

// A phone that is full but states no free space answers "sent" and keeps only
// the start of a file: its own size of the new object, asked once per file,
// tells. The short object is removed and the file fails with a sentence that
// says so; the files the phone kept whole are copied.
TEST(UploadFile, AFileThePhoneStoresShortFails) {
    PhoneFixture f;
    f.phone.lock()->stores_at_most = 163'840;
    auto& d = f.open();
    TempDir dir;
    write_local(dir / "big.bin", mock::sample_bytes(3, 2'000'000));
    write_local(dir / "small.bin", mock::sample_bytes(4, 1000));
    auto r = upload(d, {dir / "big.bin", dir / "small.bin"}, "/Download");
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(r->failed[0].source, (dir / "big.bin").native());
    EXPECT_EQ(
        r->failed[0].error["message"],
        "The phone couldn't store “big.bin”: it kept 163,840 of its 2,000,000 bytes, so the file was removed from "
        "the phone. The phone may be full.");
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(r->files[0].destination, "/Download/small.bin");
    EXPECT_EQ(r->files[0].outcome, Outcome::Copied);
    EXPECT_FALSE(f.on_phone("Download/big.bin"));
    EXPECT_EQ(f.on_phone("Download/small.bin"), mock::sample_bytes(4, 1000));
    // One request after each send tells its size (and date): the object's
    // property list.
    const std::vector<SentCommand> all = f.link->commands();
    size_t sends = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].code != op::SEND_OBJECT) continue;
        ++sends;
        ASSERT_LT(i + 1, all.size());
        EXPECT_EQ(all[i + 1].code, op::GET_OBJECT_PROP_LIST);
    }
    EXPECT_EQ(sends, 2u);
    EXPECT_EQ(f.commands(op::GET_OBJECT_PROP_VALUE).size(), 0u);
    // The listing shows what the phone holds.
    auto listed = d.list(mock::INTERNAL_STORAGE, "/Download");
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "small.bin");
}
