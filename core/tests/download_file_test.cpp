// One file from the simulated phone: part-file names, resuming, partial reads
// the phone refuses or answers busy, the same-name policies, and files whose
// size reads as 0xFFFFFFFF.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "device/download.hpp"
#include "device/part_file.hpp"
#include "download_support_test.hpp"
#include "fs/file_layer.hpp"
#include "ptp/codes.hpp"

using namespace qx;
using namespace qx::testing;
using device::Entry;
using error::Error;
using transfer::Collision;
using transfer::Outcome;

namespace op = ptp::codes::op;

namespace {

constexpr uint16_t P64 = op::GET_PARTIAL_OBJECT_64;
constexpr uint16_t P32 = op::GET_PARTIAL_OBJECT;
constexpr uint16_t WHOLE = op::GET_OBJECT;

struct Job {
    transfer::Control control;
    std::vector<transfer::Progress> reports;
    transfer::Tracker tracker{[this](const transfer::Progress& p) { reports.push_back(p); }};
};

Result<transfer::FileResult> download(device::Device& d, const Entry& e, const std::filesystem::path& folder,
                                      const transfer::TransferOptions& options = {}, Job* run = nullptr) {
    Job local;
    Job& r = run ? *run : local;
    return d.download_file(e, folder, options, r.control, r.tracker);
}

// The partial reads sent, as (command, offset).
std::vector<std::pair<uint16_t, uint64_t>> reads(const PhoneFixture& f) {
    std::vector<std::pair<uint16_t, uint64_t>> out;
    for (const SentCommand& c : f.link->commands()) {
        if (c.code == P64 || c.code == P32) out.emplace_back(c.code, offset_of(c));
        if (c.code == WHOLE) out.emplace_back(c.code, 0);
    }
    return out;
}

} // namespace

TEST(DownloadPartFileName, NameSizeDateAndSource) {
    Entry e;
    e.name = "IMG_1.jpg";
    e.size = 2048;
    e.modified = 1700000000;
    e.storage_id = 0x00010001;
    e.path = "/DCIM/A/IMG_1.jpg";
    // The last piece tells the source apart: 12 hexadecimal digits.
    auto source_of = [](const std::string& part) {
        EXPECT_TRUE(part.ends_with(".qxpart")) << part;
        const std::string rest = part.substr(0, part.size() - 7);
        const std::string tag = rest.substr(rest.rfind('.') + 1);
        EXPECT_EQ(tag.size(), 12u) << part;
        EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << part;
        return tag;
    };
    const std::string a = device::part_file_name(e);
    EXPECT_TRUE(a.starts_with(".IMG_1.jpg.2048-1700000000.")) << a;
    const std::string tag = source_of(a);
    EXPECT_EQ(device::unsourced_part_file_name(e), ".IMG_1.jpg.2048-1700000000.qxpart");

    Entry same = e;
    EXPECT_EQ(device::part_file_name(same), a);
    Entry other_folder = e;
    other_folder.path = "/DCIM/B/IMG_1.jpg";
    EXPECT_NE(source_of(device::part_file_name(other_folder)), tag);
    Entry other_storage = e;
    other_storage.storage_id = 0x00020001;
    EXPECT_NE(source_of(device::part_file_name(other_storage)), tag);

    e.modified.reset();
    EXPECT_EQ(device::part_file_name(e), ".IMG_1.jpg.2048-0." + tag + ".qxpart");
    e.name = "a/b";
    e.modified = -5;
    EXPECT_EQ(device::part_file_name(e), ".a_b.2048--5." + tag + ".qxpart");
    e.name = "..";
    EXPECT_EQ(device::part_file_name(e), "._.2048--5." + tag + ".qxpart");
}

TEST(DownloadPartFileName, LongNamesAreCutAtACharacterBoundary) {
    const struct {
        std::string name;
        size_t kept;
    } cases[] = {
        {std::string(300, 'a'), 180},
        {"a" +
             [] {
                 std::string s;
                 for (int i = 0; i < 100; ++i) s += "\xE2\x82\xAC";
                 return s;
             }(),
         178}, // euro signs
        {[] {
             std::string s;
             for (int i = 0; i < 75; ++i) s += "\xF0\x9F\x98\x80";
             return s;
         }(),
         180}, // emoji
        {std::string(180, 'b'), 180},
    };
    for (const auto& c : cases) {
        Entry e;
        e.name = c.name;
        e.size = 1;
        const std::string part = device::part_file_name(e);
        EXPECT_TRUE(part.starts_with("." + c.name.substr(0, c.kept) + ".1-0.")) << part;
        EXPECT_EQ(part.size(), 1 + c.kept + 5 + 12 + 7) << part;
    }
}

TEST(DownloadKeepBoth, Names) {
    const struct {
        std::string name;
        std::vector<std::string> taken;
        std::string want;
    } cases[] = {
        {"photo.jpg", {}, "photo.jpg"},
        {"photo.jpg", {"photo.jpg", "photo 2.jpg"}, "photo 3.jpg"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
        {".nomedia", {".nomedia"}, ".nomedia 2"},
        {"README", {"README"}, "README 2"},
        {"trail.", {"trail."}, "trail 2."},
    };
    for (const auto& c : cases) {
        auto taken = [&](const std::string& n) {
            return std::find(c.taken.begin(), c.taken.end(), n) != c.taken.end();
        };
        EXPECT_EQ(device::keep_both_name(c.name, taken), c.want) << c.name;
    }
}

TEST(DownloadFile, ResumesFromThePartFile) {
    const Bytes content = mock::sample_bytes(7, 3000);
    const struct {
        const char* name;
        std::optional<size_t> part; // bytes already in the part file
        bool resume;
        std::vector<std::pair<uint16_t, uint64_t>> want_reads;
        Outcome outcome;
        uint64_t first_done; // bytes_done after the part file was opened
        bool zeroed = false; // the part file's bytes read as zeros
    } cases[] = {
        {"no part file", std::nullopt, true, {{P64, 0}}, Outcome::Copied, 0},
        // The part file's last piece is read back from the phone first.
        {"1000 bytes kept", 1000, true, {{P64, 0}, {P64, 1000}}, Outcome::Resumed, 1000},
        {"complete part file", 3000, true, {{P64, 0}}, Outcome::Resumed, 3000},
        {"1000 bytes kept, zeroed by the drive", 1000, true, {{P64, 0}, {P64, 0}}, Outcome::Copied, 0, true},
        {"complete part file, zeroed by the drive", 3000, true, {{P64, 0}, {P64, 0}}, Outcome::Copied, 0, true},
        {"part file longer than the file", 5000, true, {{P64, 0}}, Outcome::Copied, 0},
        {"resume off", 1000, false, {{P64, 0}}, Outcome::Copied, 0},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        f.add("DCIM/a.bin", content);
        auto& d = f.open();
        const Entry e = f.entry("/DCIM/a.bin");
        TempDir dir;
        const auto part = dir / device::part_file_name(e);
        if (c.part) {
            Bytes kept(content.begin(), content.begin() + static_cast<ptrdiff_t>(std::min<size_t>(*c.part, 3000)));
            kept.resize(*c.part, 0xEE);
            if (c.zeroed) std::fill(kept.begin(), kept.end(), 0);
            write_local(part, kept);
        }
        f.link->clear();
        transfer::TransferOptions o;
        o.resume = c.resume;
        Job run;
        auto r = download(d, e, dir.path(), o, &run);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(reads(f), c.want_reads) << c.name;
        EXPECT_EQ(r->outcome, c.outcome) << c.name;
        EXPECT_EQ(r->bytes, 3000u) << c.name;
        EXPECT_EQ(r->source, "/DCIM/a.bin");
        EXPECT_EQ(r->destination, (dir / "a.bin").native());
        EXPECT_EQ(read_local(dir / "a.bin"), content) << c.name;
        EXPECT_FALSE(exists_local(part)) << c.name;
        ASSERT_FALSE(run.reports.empty());
        if (c.outcome == Outcome::Resumed) {
            EXPECT_EQ(run.reports.front().bytes_done, c.first_done) << c.name;
        }
        EXPECT_EQ(run.reports.back().bytes_done, 3000u) << c.name;
    }
}

// Chunks of a mebibyte or more that come in quickly are followed by larger
// ones, each at most twice the one before and read from where it ended; a
// resumed file grows its chunks the same way. Smaller chunks stay as asked.
TEST(DownloadFile, QuickChunksGrowAndSmallOnesStayAsAsked) {
    const Bytes content = mock::sample_bytes(5, (7 << 20) + 100);
    const struct {
        const char* name;
        uint64_t chunk;
        size_t kept; // bytes already in the part file
    } cases[] = {
        {"a mebibyte", 1 << 20, 0},
        {"a mebibyte, resumed", 1 << 20, 300'000},
        {"64 KiB", 65'536, 0},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        f.add("a.bin", content);
        auto& d = f.open();
        const Entry e = f.entry("/a.bin");
        TempDir dir;
        if (c.kept > 0)
            write_local(dir / device::part_file_name(e),
                        Bytes(content.begin(), content.begin() + static_cast<ptrdiff_t>(c.kept)));
        f.link->clear();
        transfer::TransferOptions o;
        o.chunk_size = c.chunk;
        auto r = download(d, e, dir.path(), o);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(read_local(dir / "a.bin"), content) << c.name;
        auto asked = f.commands(P64);
        ASSERT_FALSE(asked.empty()) << c.name;
        // A resumed file's part file, which nothing tells was on the disk
        // for sure, is read back first.
        if (c.kept > 0) {
            EXPECT_EQ(offset_of(asked.front()), 0u) << c.name;
            EXPECT_EQ(asked.front().params[3], c.kept) << c.name;
            asked.erase(asked.begin());
        }
        uint64_t pos = c.kept;
        uint64_t last = 0;
        for (const SentCommand& read : asked) {
            const uint64_t n = read.params[3];
            EXPECT_EQ(offset_of(read), pos) << c.name;
            if (last == 0)
                EXPECT_EQ(n, c.chunk) << c.name;
            else if (c.chunk < (1 << 20))
                EXPECT_TRUE(n == c.chunk || pos + n == content.size()) << c.name << ": " << n;
            else
                EXPECT_TRUE(n <= 2 * last && (n >= last || pos + n == content.size())) << c.name << ": " << n;
            pos += n;
            last = n;
        }
        EXPECT_EQ(pos, content.size()) << c.name;
        // Chunks of a fixed mebibyte would take 8 requests; a simulated
        // phone answers each well within the half second that lets them grow.
        if (c.chunk >= (1 << 20) && c.kept == 0) {
            EXPECT_LT(asked.size(), 8u) << c.name;
        }
    }
}

// Pieces large and small reach the file in their order, whether they were
// gathered in the buffer or written as they came.
TEST(DownloadLocalWriter, LargeAndSmallPiecesKeepTheirOrder) {
    TempDir dir;
    const Bytes all = mock::sample_bytes(9, 3 * device::LocalWriter::DIRECT_SIZE + 30);
    const size_t cuts[] = {0,
                           10,
                           10 + device::LocalWriter::DIRECT_SIZE,
                           20 + device::LocalWriter::DIRECT_SIZE,
                           20 + 3 * device::LocalWriter::DIRECT_SIZE,
                           all.size()};
    auto w = device::LocalWriter::open(dir / "f", false);
    ASSERT_TRUE(w);
    for (size_t i = 0; i + 1 < std::size(cuts); ++i)
        ASSERT_TRUE(w->write(std::span(all).subspan(cuts[i], cuts[i + 1] - cuts[i])));
    ASSERT_TRUE(w->flush());
    ASSERT_TRUE(w->close());
    EXPECT_EQ(read_local(dir / "f"), all);
}

// A phone file rewritten since its listing was read, with no word from the
// phone, is read from its start: the part file an earlier attempt left holds
// the earlier file's bytes, and the two would make one torn file.
TEST(DownloadFile, AFileChangedSinceItsListingIsNotResumed) {
    const Bytes before = mock::sample_bytes(1, 3000);
    const Bytes after = mock::sample_bytes(2, 3000);
    PhoneFixture f;
    f.link->deaf = true;
    const uint32_t h = f.add("DCIM/a.bin", before);
    auto& d = f.open();
    const Entry e = f.entry("/DCIM/a.bin");
    TempDir dir;
    write_local(dir / device::part_file_name(e), Bytes(before.begin(), before.begin() + 1000));
    {
        auto phone = f.phone.lock();
        phone->edit(h)->content = mock::Content::held(after);
        phone->edit(h)->mtime += 60;
    }
    transfer::TransferOptions o;
    o.delete_after = true;
    auto r = download(d, e, dir.path(), o);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->outcome, Outcome::Copied);
    EXPECT_EQ(read_local(dir / "a.bin"), after);
}

// A part file resumes only the phone file it came from: not another one with
// the same name, size and date, not one named the old way (without its
// source), and never through a symbolic link.
TEST(DownloadFile, PartFileBelongsToItsSource) {
    const Bytes a_bytes = mock::sample_bytes(1, 3000);
    const Bytes b_bytes = mock::sample_bytes(2, 3000);
    enum class Left { OtherFilesPart, UnsourcedPart, LinkAtPartName };
    const struct {
        const char* name;
        Left left;
    } cases[] = {
        {"part file of another phone file", Left::OtherFilesPart},
        {"part file named without its source", Left::UnsourcedPart},
        {"symbolic link at the part file's name", Left::LinkAtPartName},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        f.add("DCIM/A/IMG_0001.jpg", a_bytes, 1700000000);
        f.add("DCIM/B/IMG_0001.jpg", b_bytes, 1700000000);
        auto& d = f.open();
        const Entry a = f.entry("/DCIM/A/IMG_0001.jpg");
        const Entry b = f.entry("/DCIM/B/IMG_0001.jpg");
        TempDir dir;
        const Bytes half_a(a_bytes.begin(), a_bytes.begin() + 1500);
        const auto victim = dir / "victim.txt";
        switch (c.left) {
        case Left::OtherFilesPart: write_local(dir / device::part_file_name(a), half_a); break;
        case Left::UnsourcedPart: write_local(dir / device::unsourced_part_file_name(b), half_a); break;
        case Left::LinkAtPartName:
            write_local(victim, "keep");
            std::filesystem::create_symlink(victim, dir / device::part_file_name(b));
            break;
        }
        f.link->clear();
        auto r = download(d, b, dir.path());
        if (c.left == Left::LinkAtPartName) {
            EXPECT_FALSE(r) << c.name;
            EXPECT_EQ(read_local(victim), (Bytes{'k', 'e', 'e', 'p'})) << c.name;
            EXPECT_FALSE(exists_local(dir / "IMG_0001.jpg")) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(r->outcome, Outcome::Copied) << c.name;
        EXPECT_EQ(read_local(dir / "IMG_0001.jpg"), b_bytes) << c.name;
        EXPECT_EQ(reads(f), (std::vector<std::pair<uint16_t, uint64_t>>{{P64, 0}})) << c.name;
        if (c.left == Left::OtherFilesPart) {
            EXPECT_EQ(read_local(dir / device::part_file_name(a)), half_a) << c.name; // still A's to resume
        } else {
            EXPECT_FALSE(exists_local(dir / device::unsourced_part_file_name(b))) << c.name;
        }
    }
}

TEST(DownloadFile, WithoutPartialReadsThePartFileIsStartedAgain) {
    PhoneFixture f;
    const Bytes content = mock::sample_bytes(3, 4000);
    f.add("a.bin", content);
    f.without({P64, P32});
    auto& d = f.open();
    const Entry e = f.entry("/a.bin");
    TempDir dir;
    write_local(dir / device::part_file_name(e), Bytes(1000, 0xEE));
    auto r = download(d, e, dir.path());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(reads(f), (std::vector<std::pair<uint16_t, uint64_t>>{{WHOLE, 0}}));
    EXPECT_EQ(r->outcome, Outcome::Copied);
    EXPECT_EQ(read_local(dir / "a.bin"), content);
}

TEST(DownloadFile, RefusedPartialReadFallsBackAndIsRemembered) {
    PhoneFixture f;
    const Bytes content = mock::sample_bytes(9, 10 * 1048576 + 123);
    f.add("big.bin", content);
    f.add("other.bin", content);
    f.without({P64});
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == P32 && c.params[1] >= 0x400000) return Answer{std::nullopt, 0x2006, {}};
        return std::nullopt;
    };
    auto& d = f.open();
    transfer::TransferOptions o;
    o.chunk_size = 4194304;
    TempDir dir;
    LogCapture log;
    auto r = download(d, f.entry("/big.bin"), dir.path(), o);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(reads(f), (std::vector<std::pair<uint16_t, uint64_t>>{{P32, 0}, {P32, 0x400000}, {WHOLE, 0}}));
    EXPECT_TRUE(log.contains("GetPartialObject refused at 0x400000"));
    EXPECT_EQ(read_local(dir / "big.bin"), content);

    // A later download from the same phone reads below the limit in chunks and
    // continues with one whole-object read, without asking again.
    f.link->clear();
    auto again = download(d, f.entry("/other.bin"), dir.path(), o);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(reads(f), (std::vector<std::pair<uint16_t, uint64_t>>{{P32, 0}, {WHOLE, 0}}));
    EXPECT_EQ(read_local(dir / "other.bin"), content);
}

TEST(DownloadFile, RefusalAtTheStartFailsTheFileAndTeachesNothing) {
    PhoneFixture f;
    f.add("a.bin", mock::sample_bytes(1, 5000));
    bool refuse = true;
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (refuse && c.code == P64) return Answer{std::nullopt, 0x2006, {}};
        return std::nullopt;
    };
    auto& d = f.open();
    TempDir dir;
    auto r = download(d, f.entry("/a.bin"), dir.path());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Device));
    EXPECT_EQ(r.error().mtp_code(), 0x2006);
    EXPECT_EQ(d.shared()->large_partial_limit.load(), UINT64_MAX);
    refuse = false;
    f.link->clear();
    ASSERT_TRUE(download(d, f.entry("/a.bin"), dir.path()));
    EXPECT_EQ(reads(f), (std::vector<std::pair<uint16_t, uint64_t>>{{P64, 0}}));
}

// Busy and transient answers say "not now", not "never at this offset".
TEST(DownloadFile, BusyAndTransientAnswersLeaveTheLimitsAlone) {
    const Bytes content = mock::sample_bytes(4, 3 * 65536);
    const struct {
        const char* name;
        std::vector<uint16_t> answers; // answers to the read at 65536, in turn
        bool succeeds;
    } cases[] = {
        {"one busy answer", {0x2019}, true},
        {"five busy answers", {0x2019, 0x2019, 0x2019, 0x2019, 0x2019}, true},
        {"six busy answers", {0x2019, 0x2019, 0x2019, 0x2019, 0x2019, 0x2019}, false},
        {"incomplete transfer", {0x2007}, false},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        f.add("a.bin", content);
        size_t answered = 0;
        f.link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == P64 && offset_of(cmd) == 65536 && answered < c.answers.size())
                return Answer{std::nullopt, c.answers[answered++], {}};
            return std::nullopt;
        };
        auto& d = f.open();
        transfer::TransferOptions o;
        o.chunk_size = 65536;
        TempDir dir;
        auto r = download(d, f.entry("/a.bin"), dir.path(), o);
        EXPECT_EQ(bool(r), c.succeeds) << c.name;
        EXPECT_EQ(d.shared()->large_partial_limit.load(), UINT64_MAX) << c.name;
        EXPECT_EQ(f.commands(WHOLE).size(), 0u) << c.name;
        if (!r) {
            // The next attempt resumes at the same offset with the same command.
            f.link->clear();
            auto again = download(d, f.entry("/a.bin"), dir.path(), o);
            ASSERT_TRUE(again) << c.name << ": " << again.error().message();
            EXPECT_EQ(again->outcome, Outcome::Resumed) << c.name;
            // (after the part file's last piece was read back)
            ASSERT_GE(reads(f).size(), 2u) << c.name;
            EXPECT_EQ(reads(f)[0], (std::pair<uint16_t, uint64_t>{P64, 0})) << c.name;
            EXPECT_EQ(reads(f)[1], (std::pair<uint16_t, uint64_t>{P64, 65536})) << c.name;
        }
        EXPECT_EQ(read_local(dir / "a.bin"), content) << c.name;
    }
}

TEST(DownloadFile, SamePolicies) {
    const Bytes content = mock::sample_bytes(2, 500);
    const struct {
        const char* name;
        Collision collision;
        std::optional<Collision> per_file;
        std::vector<std::string> present;
        Outcome outcome;
        std::string destination;
    } cases[] = {
        {"free name", Collision::Skip, std::nullopt, {}, Outcome::Copied, "photo.jpg"},
        {"skip", Collision::Skip, std::nullopt, {"photo.jpg"}, Outcome::Skipped, "photo.jpg"},
        {"replace", Collision::Replace, std::nullopt, {"photo.jpg"}, Outcome::Replaced, "photo.jpg"},
        {"keep both", Collision::KeepBoth, std::nullopt, {"photo.jpg", "photo 2.jpg"}, Outcome::Renamed, "photo 3.jpg"},
        {"per-file choice wins", Collision::Skip, Collision::Replace, {"photo.jpg"}, Outcome::Replaced, "photo.jpg"},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        f.add("DCIM/photo.jpg", content);
        auto& d = f.open();
        const Entry e = f.entry("/DCIM/photo.jpg");
        TempDir dir;
        for (const auto& p : c.present) write_local(dir / p, "old");
        transfer::TransferOptions o;
        o.collision = c.collision;
        o.delete_after = true;
        if (c.per_file) o.per_file["/DCIM/photo.jpg"] = *c.per_file;
        o.per_file["/DCIM/other.jpg"] = Collision::KeepBoth;
        f.link->clear();
        Job run;
        auto r = download(d, e, dir.path(), o, &run);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(r->outcome, c.outcome) << c.name;
        EXPECT_EQ(r->destination, (dir / c.destination).native()) << c.name;
        if (c.outcome == Outcome::Skipped) {
            // Nothing is asked of the phone, nothing is written or deleted.
            EXPECT_EQ(f.link->total(), 0u) << c.name;
            EXPECT_EQ(r->bytes, 0u);
            EXPECT_FALSE(r->removed);
            EXPECT_TRUE(run.reports.empty());
            EXPECT_EQ(read_local(dir / "photo.jpg"), (Bytes{'o', 'l', 'd'}));
            EXPECT_TRUE(f.on_phone("DCIM/photo.jpg"));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        } else {
            EXPECT_EQ(read_local(dir / c.destination), content) << c.name;
            EXPECT_TRUE(r->removed) << c.name;
            EXPECT_FALSE(f.on_phone("DCIM/photo.jpg")) << c.name;
        }
    }
}

TEST(DownloadFile, KeepsThePhoneDate) {
    PhoneFixture f;
    f.add("a.txt", Bytes{'x'}, 1600000000);
    auto& d = f.open();
    TempDir dir;
    ASSERT_TRUE(download(d, f.entry("/a.txt"), dir.path()));
    struct stat st;
    ASSERT_EQ(::stat((dir / "a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    transfer::TransferOptions o;
    o.keep_dates = false;
    o.collision = Collision::Replace;
    ASSERT_TRUE(download(d, f.entry("/a.txt"), dir.path(), o));
    ASSERT_EQ(::stat((dir / "a.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mtim.tv_sec, 1600000000);
}

// A drive mounted through FUSE (exFAT, FAT) answers a date call that leaves
// the access time alone without changing anything: the date still arrives.
TEST(DownloadFile, KeepsThePhoneDateOnADriveThatIgnoresHalfADateCall) {
    struct HalfDateDrive : qx::fs::FileLayer {
        int futimens(int fd, const struct timespec times[2]) const override {
            if (times[0].tv_nsec == UTIME_OMIT || times[1].tv_nsec == UTIME_OMIT) return 0;
            return qx::fs::FileLayer::futimens(fd, times);
        }
    };
    PhoneFixture f;
    f.add("a.txt", Bytes{'x'}, 1600000000);
    auto& d = f.open();
    TempDir dir;
    HalfDateDrive drive;
    qx::fs::ScopedFileLayer layer(drive);
    ASSERT_TRUE(download(d, f.entry("/a.txt"), dir.path()));
    struct stat st;
    ASSERT_EQ(::stat((dir / "a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
}

// A date the local file system holds is kept exactly, before 1970 too; one it
// can't hold (9999 is past ext4's 2446) gives way to the nearest it holds,
// never the time the copy was made. 0 is a phone's "no date": the copy keeps
// its own time, as the import files it under no month.
TEST(DownloadFile, FarDatesAreKeptExactlyOrAsNearAsTheDiskHolds) {
    struct Case {
        const char* what;
        int64_t date;
        bool must_hold; // every local file system of this computer holds it
    };
    const Case cases[] = {
        {"1960-06-01", -302486400, true},    {"2100-01-01", 4102444800, true},    {"9999-12-31", 253402214400, false},
        {"1500-01-01", -14831769600, false}, {"year 30000", 884541340800, false}, {"no date", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhoneFixture f;
        f.add("a.txt", Bytes{'x'});
        auto& d = f.open();
        Entry e = f.entry("/a.txt");
        e.modified = c.date;
        TempDir dir;
        const int64_t before = static_cast<int64_t>(::time(nullptr));
        ASSERT_TRUE(download(d, e, dir.path()));
        const int64_t after = static_cast<int64_t>(::time(nullptr));
        struct stat st;
        ASSERT_EQ(::stat((dir / "a.txt").c_str(), &st), 0);
        const int64_t mtime = st.st_mtim.tv_sec;
        if (c.must_hold) {
            EXPECT_EQ(mtime, c.date);
        } else if (c.date == 0) {
            EXPECT_TRUE(mtime >= before - 1 && mtime <= after + 1) << mtime;
        } else if (c.date > 0) {
            EXPECT_GE(mtime, 2147483647); // 2038-01-19, the nearest any disk of ours holds
            EXPECT_LE(mtime, std::min<int64_t>(c.date, device::LocalWriter::LATEST_DATE));
        } else {
            EXPECT_GE(mtime, device::LocalWriter::EARLIEST_DATE);
            EXPECT_LE(mtime, 315532800); // 1980-01-01
        }
    }
}

TEST(DownloadFile, ShortWholeReadIsRefusedAndThePartFileDropped) {
    PhoneFixture f;
    const uint32_t h = f.add("a.bin", mock::sample_bytes(5, 5000));
    f.phone.lock()->edit(h)->info_size = 6000; // the phone says more than it then sends
    f.without({P64, P32, op::GET_OBJECT_PROP_LIST, op::GET_OBJECT_PROP_VALUE});
    auto& d = f.open();
    Entry e = f.entry("/a.bin");
    ASSERT_EQ(e.size, 6000u);
    TempDir dir;
    auto r = download(d, e, dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "The phone sent an unexpected answer: got 5,000 of 6,000 bytes of “a.bin”");
    EXPECT_FALSE(exists_local(dir / "a.bin"));
    EXPECT_FALSE(exists_local(dir / device::part_file_name(e)));
}

// The whole-object read that follows partial reads takes no more than is left
// of the file: a phone that sends more is refused before it fills the disk.
TEST(DownloadFile, WholeReadAfterPartialReadsTakesNoMoreThanTheFile) {
    PhoneFixture f;
    const uint32_t h = f.add("a.bin", mock::sample_bytes(5, 200000));
    f.phone.lock()->edit(h)->info_size = 150000; // the phone says less than it then sends
    f.without({P64, op::GET_OBJECT_PROP_LIST, op::GET_OBJECT_PROP_VALUE});
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == P32 && c.params[1] >= 65536) return Answer{std::nullopt, 0x2006, {}};
        return std::nullopt;
    };
    auto& d = f.open();
    Entry e = f.entry("/a.bin");
    ASSERT_EQ(e.size, 150000u);
    transfer::TransferOptions o;
    o.chunk_size = 65536;
    TempDir dir;
    auto r = download(d, e, dir.path(), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "The phone sent an unexpected answer: got more than 150,000 bytes of “a.bin”");
    EXPECT_EQ(reads(f), (std::vector<std::pair<uint16_t, uint64_t>>{{P32, 0}, {P32, 65536}, {WHOLE, 0}}));
    EXPECT_FALSE(exists_local(dir / "a.bin"));
    EXPECT_FALSE(exists_local(dir / device::part_file_name(e)));
}

TEST(DownloadFile, EmptyPartialAnswerKeepsThePartFile) {
    PhoneFixture f;
    const uint32_t h = f.add("a.bin", mock::sample_bytes(5, 5000));
    f.phone.lock()->edit(h)->info_size = 6000;
    f.without({op::GET_OBJECT_PROP_LIST, op::GET_OBJECT_PROP_VALUE});
    auto& d = f.open();
    Entry e = f.entry("/a.bin");
    ASSERT_EQ(e.size, 6000u);
    TempDir dir;
    auto r = download(d, e, dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "The phone sent an unexpected answer: the phone sent no data");
    EXPECT_EQ(read_local(dir / device::part_file_name(e)), mock::sample_bytes(5, 5000));
}

// A size of 0xFFFFFFFF says only "4 GiB or more": the download reads the true
// size when it can, and otherwise reads the whole object unbounded and never
// deletes the phone's copy.
TEST(DownloadFile, SizeThatReadsAsFourGigabytes) {
    const Bytes content = mock::sample_bytes(8, 70000);
    for (bool has_prop_value : {false, true}) {
        PhoneFixture f;
        f.add("DCIM/clip.mp4", content);
        if (!has_prop_value) f.without({op::GET_OBJECT_PROP_VALUE});
        auto& d = f.open();
        Entry e = f.entry("/DCIM/clip.mp4");
        e.size = 0xFFFFFFFF;
        TempDir dir;
        // An earlier attempt left the first 100 bytes.
        write_local(dir / device::part_file_name(e), Bytes(content.begin(), content.begin() + 100));
        f.link->clear();
        transfer::TransferOptions o;
        o.delete_after = true;
        o.chunk_size = 65536;
        auto r = download(d, e, dir.path(), o);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(read_local(dir / "clip.mp4"), content);
        EXPECT_EQ(r->bytes, content.size());
        if (has_prop_value) {
            // The true size is known: the part file is resumed and the length checked.
            EXPECT_EQ(r->outcome, Outcome::Resumed);
            EXPECT_FALSE(f.commands(op::GET_OBJECT_PROP_VALUE).empty() && f.commands(op::GET_OBJECT_PROP_LIST).empty());
            EXPECT_EQ(reads(f), (std::vector<std::pair<uint16_t, uint64_t>>{{P64, 0}, {P64, 100}, {P64, 65636}}));
            EXPECT_TRUE(r->removed);
            EXPECT_FALSE(f.on_phone("DCIM/clip.mp4"));
        } else {
            EXPECT_EQ(r->outcome, Outcome::Copied);
            EXPECT_EQ(reads(f), (std::vector<std::pair<uint16_t, uint64_t>>{{WHOLE, 0}}));
            EXPECT_FALSE(r->removed);
            EXPECT_EQ(f.commands(op::DELETE_OBJECT).size(), 0u);
            EXPECT_TRUE(f.on_phone("DCIM/clip.mp4"));
        }
    }
}

// A phone that fills the object info's 32-bit size field with the low 32 bits
// of a larger size (played small: 3000 bytes said to be 1000). The 64-bit
// property tells the size; without it the file may be copied as told, but is
// never deleted from the phone on that word alone.
TEST(DownloadFile, SizeFieldHoldingTheLowBitsOfALargerSize) {
    const Bytes content = mock::sample_bytes(9, 3000);
    const struct {
        const char* name;
        bool has_prop_value;
        uint64_t listed;
        uint64_t copied;
        bool removed;
    } cases[] = {
        {"listed with the field's size", true, 1000, 3000, true},
        {"listed with the property's size", true, 3000, 3000, true},
        {"no property: kept on the phone", false, 1000, 1000, false},
    };
    for (const auto& c : cases) {
        for (uint64_t chunk : {uint64_t{65536}, uint64_t{0}}) {
            PhoneFixture f;
            const uint32_t h = f.add("DCIM/long.mp4", content);
            f.phone.lock()->edit(h)->info_size = 1000;
            if (!c.has_prop_value) f.without({op::GET_OBJECT_PROP_VALUE});
            auto& d = f.open();
            Entry e = f.entry("/DCIM/long.mp4");
            e.size = c.listed;
            TempDir dir;
            transfer::TransferOptions o;
            o.delete_after = true;
            o.chunk_size = chunk;
            auto r = download(d, e, dir.path(), o);
            ASSERT_TRUE(r) << c.name << ": " << r.error().message();
            EXPECT_EQ(r->bytes, c.copied) << c.name;
            EXPECT_EQ(read_local(dir / "long.mp4"), Bytes(content.begin(), content.begin() + c.copied)) << c.name;
            EXPECT_EQ(r->removed, c.removed) << c.name;
            EXPECT_EQ(f.on_phone("DCIM/long.mp4").has_value(), !c.removed) << c.name;
        }
    }
}

// The object as a listing read object by object shows it: the 64-bit size.
TEST(DownloadFile, ObjectTakesTheLargerOfFieldAndProperty) {
    PhoneFixture f;
    const uint32_t h = f.add("DCIM/long.mp4", mock::sample_bytes(9, 3000));
    f.phone.lock()->edit(h)->info_size = 1000;
    auto& d = f.open();
    device::Device::SizeSource source;
    auto e = d.object(h, source);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->size, 3000u);
    EXPECT_EQ(source.info, 1000u);
    EXPECT_TRUE(source.wide);
}

TEST(DownloadFile, CancelBetweenChunksKeepsThePartFile) {
    PhoneFixture f;
    const Bytes content = mock::sample_bytes(6, 4 * 65536);
    f.add("a.bin", content);
    auto& d = f.open();
    const Entry e = f.entry("/a.bin");
    TempDir dir;
    transfer::TransferOptions o;
    o.chunk_size = 65536;
    transfer::Control control;
    transfer::Tracker tracker([&](const transfer::Progress& p) {
        if (p.bytes_done >= 2 * 65536) control.cancel->store(true);
    });
    auto r = d.download_file(e, dir.path(), o, control, tracker);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(error::Error::Variant::Cancelled));
    EXPECT_EQ(read_local(dir / device::part_file_name(e)), Bytes(content.begin(), content.begin() + 2 * 65536));
    EXPECT_FALSE(exists_local(dir / "a.bin"));
}

// A phone that moves a folder without a word either renumbers what it moved
// (a handle it no longer knows) or keeps the numbers and sends nothing for
// them. Either way the folders are read again rather than trusted, and a file
// the phone sent nothing of is said to be no longer where it was.
TEST(DownloadFile, AFolderMovedWithoutAWordIsReadAgain) {
    for (const bool renumbered : {true, false}) {
        SCOPED_TRACE(renumbered ? "renumbered" : "sends nothing");
        PhoneFixture f;
        const Bytes content = mock::sample_bytes(4, 1000);
        f.add("DCIM/Trip/IMG.jpg", content);
        auto& d = f.open();
        auto listed = d.list(mock::INTERNAL_STORAGE, "/DCIM/Trip");
        ASSERT_TRUE(listed && listed->size() == 1);
        if (renumbered) {
            {
                auto state = f.phone.lock();
                state->remove_tree(*state->find(mock::INTERNAL_STORAGE, "DCIM/Trip"));
            }
            f.add("DCIM/Holiday/IMG.jpg", content);
        } else {
            auto state = f.phone.lock();
            state->rename(*state->find(mock::INTERNAL_STORAGE, "DCIM/Trip"), "Holiday");
            f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
                if (c.code == P64 || c.code == P32 || c.code == WHOLE) return Answer{Bytes{}, 0x2001, {}};
                return std::nullopt;
            };
        }
        TempDir dir;
        auto r = download(d, listed->front(), dir.path());
        ASSERT_FALSE(r);
        if (renumbered)
            EXPECT_TRUE(r.error().is(error::Error::Variant::NotFound)) << r.error().message();
        else
            EXPECT_EQ(r.error().message(), "“IMG.jpg” is no longer where it was on the phone: it was moved, renamed "
                                           "or deleted there. Its folder is read again the next time.");
        EXPECT_FALSE(d.list(mock::INTERNAL_STORAGE, "/DCIM/Trip"));
        auto moved = d.list(mock::INTERNAL_STORAGE, "/DCIM/Holiday");
        ASSERT_TRUE(moved) << moved.error().message();
        EXPECT_EQ(moved->size(), 1u);
    }
}

// A phone that falls silent once a file's bytes have arrived, as the copy
// checks the file is still as listed: the copy ends saying the phone didn't
// answer, never that the file changed on the phone, and keeps no file.
TEST(DownloadFile, APhoneSilentAtTheCheckAfterTheReadIsNoChangeOfTheFile) {
    PhoneFixture f;
    const Bytes content = mock::sample_bytes(4, 150000);
    f.add("DCIM/IMG.jpg", content);
    auto& d = f.open();
    const Entry e = f.entry("/DCIM/IMG.jpg");
    bool read = false;
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == ptp::codes::op::GET_PARTIAL_OBJECT_64 || c.code == ptp::codes::op::GET_OBJECT)
            read = true;
        else if (read)
            f.phone.lock()->silent = true;
        return std::nullopt;
    };
    TempDir dir;
    transfer::TransferOptions o;
    transfer::Control control;
    transfer::Tracker tracker(nullptr);
    auto r = d.download_file(e, dir.path(), o, control, tracker);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Variant::Timeout)) << r.error().message();
    EXPECT_FALSE(std::filesystem::exists(dir / "IMG.jpg"));
}

// A file as this connection's listing holds it is read with nothing asked
// before the read: the read and one look at the file after it. A file the
// phone made larger since it was listed (one it was still writing), or
// rewrote at the listed size, is read again with the phone's word first and
// copied whole; one that keeps changing through that read too is said to
// have changed, and nothing of it is kept. An entry the listing doesn't hold
// as it is goes the checked way from the start.
TEST(DownloadFile, AFileAsListedIsReadWithOneLookAfterTheRead) {
    PhoneFixture f;
    f.add("DCIM/a.jpg", mock::sample_bytes(1, 5000));
    const uint32_t grows = f.add("DCIM/b.jpg", mock::sample_bytes(2, 5000));
    const uint32_t rewritten = f.add("DCIM/c.jpg", mock::sample_bytes(3, 5000));
    const uint32_t busy = f.add("DCIM/d.jpg", mock::sample_bytes(5, 5000));
    auto& d = f.open();
    auto listed = d.list(mock::INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(listed && listed->size() == 4);
    const auto codes = [&] {
        std::vector<uint16_t> out;
        for (const SentCommand& c : f.link->commands()) out.push_back(c.code);
        f.link->clear();
        return out;
    };
    TempDir dir;
    f.link->clear();
    ASSERT_TRUE(download(d, (*listed)[0], dir.path()));
    EXPECT_EQ(codes(), (std::vector<uint16_t>{P64, op::GET_OBJECT_PROP_LIST}));
    EXPECT_EQ(read_local(dir / "a.jpg"), mock::sample_bytes(1, 5000));

    const Bytes grown = mock::sample_bytes(2, 9000);
    {
        auto state = f.phone.lock();
        state->edit(grows)->content = mock::Content::held(grown);
        state->edit(grows)->mtime += 60;
        state->edit(rewritten)->content = mock::Content::held(mock::sample_bytes(4, 5000));
        state->edit(rewritten)->mtime += 60;
    }
    auto r = download(d, (*listed)[1], dir.path());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(read_local(dir / "b.jpg"), grown);
    EXPECT_EQ(r->bytes, grown.size());
    // The read by the listing and its look, then the checked way: the
    // phone's word (its property list, and as its size isn't the listing's,
    // its object info and 64-bit size); as that word changed, no size proves
    // the file's length: the storage's size bounds one whole read, the look
    // after it, and one byte asked for past the end the phone sent.
    constexpr uint16_t LIST = op::GET_OBJECT_PROP_LIST, INFO = op::GET_OBJECT_INFO, SIZE = op::GET_OBJECT_PROP_VALUE;
    EXPECT_EQ(codes(), (std::vector<uint16_t>{P64, LIST, LIST, INFO, SIZE, op::GET_STORAGE_INFO, op::GET_OBJECT, INFO,
                                              SIZE, P64}));

    r = download(d, (*listed)[2], dir.path());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(read_local(dir / "c.jpg"), mock::sample_bytes(4, 5000));

    {
        auto state = f.phone.lock();
        state->edit(busy)->changes_while_read = 5000;
        state->edit(busy)->keeps_changing = true;
    }
    auto changed = download(d, (*listed)[3], dir.path());
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), device::changed_on_phone((*listed)[3]).message());
    EXPECT_FALSE(exists_local(dir / "d.jpg"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);

    // Not the listing's word: asked before the read.
    Entry other = f.entry("/DCIM/a.jpg");
    other.modified = *other.modified + 1;
    codes();
    TempDir again;
    EXPECT_TRUE(download(d, other, again.path()));
    EXPECT_EQ(codes().front(), op::GET_OBJECT_PROP_LIST);
}
