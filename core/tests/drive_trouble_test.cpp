// The computer's drive in trouble while a job writes to it: a share that
// stops answering or fails, a drive mounted read-only or out of quota, a
// drive unmounted under the job, a run killed while it writes its file index.
// Every job that writes to this computer (a copy, an import, a backup) says
// what happened to the drive by its name, never writes into the bare folder
// an unmounted drive leaves behind, and never leaves its index empty.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "backup_run_support_test.hpp"
#include "fs/drive_watch.hpp"
#include "fs/file_layer.hpp"
#include "import/media.hpp"
#include "transfer/fingerprint.hpp"

namespace qx::testing {
namespace {

using error::Error;

// Whether `p` lies below `root` (or is it).
bool within(const fs::path& p, const fs::path& root) {
    const std::string a = p.lexically_normal().native(), b = root.lexically_normal().native();
    return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

// A drive in front of a folder: once `trouble` is set, asking after any name
// on it fails with `stat_err` (a share that stopped answering), or writing
// fails with `write_err` (a server whose disk fails: reading and listing
// work); once `unmounted` is set, it is gone lazily: its mount point answers
// as a folder of another file system and nothing below it is found.
struct TroubledDrive : qx::fs::FileLayer {
    fs::path mount;
    std::atomic<int> stat_err{0};
    std::atomic<int> write_err{0};
    std::atomic<bool> unmounted{false};

    explicit TroubledDrive(fs::path m) : mount(std::move(m)) {}
    int stat(const char* path, struct stat* st, bool follow) const override {
        if (within(path, mount)) {
            if (const int e = stat_err.load()) {
                errno = e;
                return -1;
            }
            if (unmounted) {
                if (fs::path(path).lexically_normal() != mount.lexically_normal()) {
                    errno = ENOENT;
                    return -1;
                }
                const int r = qx::fs::FileLayer::stat(path, st, follow);
                st->st_dev += 1;
                return r;
            }
        }
        return qx::fs::FileLayer::stat(path, st, follow);
    }
    ssize_t write(int fd, const void* data, size_t size) const override {
        if (const int e = write_err.load()) {
            errno = e;
            return -1;
        }
        return qx::fs::FileLayer::write(fd, data, size);
    }
    int fsync(int fd) const override {
        if (const int e = flush_err.load()) {
            errno = e;
            return -1;
        }
        return qx::fs::FileLayer::fsync(fd);
    }
    int syncfs(int fd) const override {
        if (const int e = flush_err.load()) {
            errno = e;
            return -1;
        }
        return qx::fs::FileLayer::syncfs(fd);
    }
    std::atomic<int> flush_err{0};
    // The kernel set the drive read-only after an error.
    std::atomic<bool> read_only_now{false};
    bool read_only(const char* folder) const override {
        return (read_only_now && within(folder, mount)) || qx::fs::FileLayer::read_only(folder);
    }
};

size_t lines_in(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).native());
    std::sort(out.begin(), out.end());
    return out;
}

void five_photos(BackupBase& b) {
    for (int i = 1; i <= 5; ++i)
        b.add("DCIM/IMG_" + std::to_string(i) + ".jpg", fill(40'000, static_cast<uint8_t>(i)), 1700000000 + i);
}

struct DriveTrouble : BackupFixture {};

// Each trouble of the backup's drive, as the run tells it: by what it is, with
// what to do, and "moved or deleted" only for a folder whose drive answers
// and whose name is gone.
TEST_F(DriveTrouble, ABackupTellsEachTroubleOfItsDriveByWhatItIs) {
    struct Case {
        const char* what;
        int stat_err;
        int write_err;
        bool removed;
        const char* reason;
        const char* words;
        int flush_err = 0;
        bool read_only_now = false;
    };
    const Case cases[] = {
        {"share answers EIO", EIO, 0, false, "drive_error",
         "couldn't be read or written (an input/output error). "
         "Check the drive or its network connection, then back "
         "up again."},
        {"share times out", ETIMEDOUT, 0, false, "drive_error",
         "didn't answer in time. Check the drive or its network connection, then back up again."},
        {"share not connected", ENOTCONN, 0, false, "drive_error",
         "isn't connected any more. Connect it, then back up again."},
        {"share gone (stale)", ESTALE, 0, false, "drive_error",
         "isn't connected any more. Connect it, then back up again."},
        {"only writes fail", 0, EIO, false, "drive_error", "couldn't be read or written (an input/output error)."},
        {"read-only now", 0, EROFS, false, "drive_error",
         "can only be read now. Make it writable or choose another folder, then back up again."},
        {"set read-only after a write failed", 0, EIO, false, "drive_error",
         "can only be read now. Make it writable or choose another folder, then back up again.", 0, true},
        {"set read-only after a flush failed", 0, 0, false, "drive_error",
         "can only be read now. Make it writable or choose another folder, then back up again.", EIO, true},
        {"quota used up", 0, EDQUOT, false, "disk_full", "is used up. Free up space, then back up again."},
        {"disk full", 0, ENOSPC, false, "disk_full", "is full"},
        {"folder deleted", 0, 0, true, "destination_missing", "was moved, deleted or disconnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupBase t;
        five_photos(t);
        TroubledDrive drive(t.dir.path());
        t.folder = t.dir / "Backup";
        t.wrap([&](const device::Entry&) -> std::optional<Error> {
            if (t.calls == 3) {
                drive.stat_err = c.stat_err;
                drive.write_err = c.write_err;
                drive.flush_err = c.flush_err;
                drive.read_only_now = c.read_only_now;
                if (c.removed) fs::remove_all(t.folder);
            }
            return std::nullopt;
        });
        qx::fs::ScopedFileLayer layer(drive);
        auto r = t.run();
        drive.stat_err = 0;
        drive.write_err = 0;
        drive.flush_err = 0;
        drive.read_only_now = false;
        ASSERT_FALSE(r);
        EXPECT_STREQ(r.error().reason(), c.reason) << r.error().message();
        EXPECT_NE(r.error().message().find(c.words), std::string::npos) << r.error().message();
        if (!c.removed) {
            EXPECT_EQ(r.error().message().find("moved"), std::string::npos) << r.error().message();
        }
        // The drive is named as the user knows it, or the computer's disk.
        const auto name = qx::fs::drive_name(t.folder);
        if (std::string_view(c.reason) == "drive_error") {
            EXPECT_TRUE(r.error().message().starts_with(name ? "\u201C" + *name + "\u201D" : "This computer's disk"))
                << r.error().message();
        }
        // A failed flush is met by the index's writer, beside the next copy.
        if (!c.flush_err) EXPECT_LE(t.calls, 3);
    }
}

// A drive unmounted (lazily) under a backup, a copy and an import: each job
// stops naming the drive and writes nothing into the bare mount-point folder.
TEST_F(DriveTrouble, EveryJobStopsWhenItsDriveIsUnmountedUnderIt) {
    five_photos(*this);
    const fs::path mount = dir / "T7";
    fs::create_directories(mount);
    TroubledDrive drive(mount);
    qx::fs::ScopedFileLayer layer(drive);
    auto expect_disconnected = [&](const Error& e) {
        EXPECT_STREQ(e.reason(), "destination_missing") << e.message();
        EXPECT_NE(e.message().find("was disconnected"), std::string::npos) << e.message();
    };

    {
        SCOPED_TRACE("backup");
        folder = mount / "Pixel backup";
        // Unmounted as the third copy ends.
        hooks.copy = [&](const device::Entry& e, const fs::path& t, const transfer::TransferOptions& o,
                         const transfer::Control& c, transfer::Tracker& tr) {
            auto r = real_copy(e, t, o, c, tr);
            if (++calls == 3) drive.unmounted = true;
            return r;
        };
        auto r = run();
        drive.unmounted = false;
        ASSERT_FALSE(r);
        EXPECT_STREQ(r.error().reason(), "destination_missing") << r.error().message();
        EXPECT_EQ(files_in(folder / "Internal storage" / "DCIM").size(), 3u);
    }
    auto& d = *device;
    const auto camera = d.list(mock::INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(camera);
    {
        SCOPED_TRACE("copy");
        const fs::path into = mount / "Copied";
        auto r = d.download_entries(*camera, into, transfer::TransferOptions{}, transfer::Control(),
                                    [&](const transfer::Progress& p) {
                                        if (p.files_done == 2) drive.unmounted = true;
                                    });
        drive.unmounted = false;
        ASSERT_FALSE(r);
        expect_disconnected(r.error());
        EXPECT_EQ(files_in(into).size(), 2u);
    }
    {
        SCOPED_TRACE("import");
        const fs::path into = mount / "Photos";
        import::ImportOptions o;
        auto r = import::import_new(d, dir / "imports.json", into, o, control, [&](const transfer::Progress& p) {
            if (p.phase != "scanning" && p.files_done == 2) drive.unmounted = true;
        });
        drive.unmounted = false;
        ASSERT_FALSE(r);
        expect_disconnected(r.error());
        EXPECT_EQ(files_in(into).size(), 2u);
        // What was not copied is still new to the next import.
        auto again = import::import_new(d, dir / "imports.json", into, o, control, nullptr);
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(files_in(into).size(), 5u);
    }
}

// A copy and an import onto a share that stops answering stop at once, with
// the drive's words rather than the system's.
TEST_F(DriveTrouble, ACopyAndAnImportTellAShareThatStoppedAnswering) {
    five_photos(*this);
    TroubledDrive drive(dir.path());
    auto& d = open();
    const auto camera = d.list(mock::INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(camera);
    qx::fs::ScopedFileLayer layer(drive);
    auto r = d.download_entries(*camera, dir / "Copied", transfer::TransferOptions{}, transfer::Control(),
                                [&](const transfer::Progress& p) {
                                    if (p.files_done == 2) drive.write_err = ETIMEDOUT;
                                });
    drive.write_err = 0;
    ASSERT_FALSE(r);
    EXPECT_STREQ(r.error().reason(), "drive_error");
    EXPECT_NE(r.error().message().find("didn't answer in time. Check the drive or its network connection, then try "
                                       "again."),
              std::string::npos)
        << r.error().message();
    auto i = import::import_new(d, dir / "imports.json", dir / "Photos", import::ImportOptions{}, control,
                                [&](const transfer::Progress& p) {
                                    if (p.phase != "scanning" && p.files_done == 1) drive.write_err = EIO;
                                });
    drive.write_err = 0;
    ASSERT_FALSE(i);
    EXPECT_NE(i.error().message().find("couldn't be read or written"), std::string::npos) << i.error().message();
    EXPECT_LT(files_in(dir / "Photos").size(), 5u);
}

// A copy and an import stopped by a used-up disk quota say so with the
// drive's words: the drive itself has room, and is not called full.
TEST_F(DriveTrouble, ACopyAndAnImportTellAUsedUpQuotaAsTheirShare) {
    five_photos(*this);
    TroubledDrive drive(dir.path());
    auto& d = open();
    const auto camera = d.list(mock::INTERNAL_STORAGE, "/DCIM");
    ASSERT_TRUE(camera);
    qx::fs::ScopedFileLayer layer(drive);
    const auto expect_share = [](const Error& e) {
        EXPECT_STREQ(e.reason(), "disk_full") << e.message();
        EXPECT_TRUE(e.message().starts_with("Your share of ")) << e.message();
        EXPECT_NE(e.message().find(" is used up. Free up space, then try again."), std::string::npos) << e.message();
        EXPECT_EQ(e.message().find("is full"), std::string::npos) << e.message();
    };
    auto r = d.download_entries(*camera, dir / "Copied", transfer::TransferOptions{}, transfer::Control(),
                                [&](const transfer::Progress& p) {
                                    if (p.files_done == 2) drive.write_err = EDQUOT;
                                });
    drive.write_err = 0;
    ASSERT_FALSE(r);
    expect_share(r.error());
    auto i = import::import_new(d, dir / "imports.json", dir / "Photos", import::ImportOptions{}, control,
                                [&](const transfer::Progress& p) {
                                    if (p.phase != "scanning" && p.files_done == 1) drive.write_err = EDQUOT;
                                });
    drive.write_err = 0;
    ASSERT_FALSE(i);
    expect_share(i.error());
}

// A run stopped by its drive's trouble (a drive that fails writes, or whose
// flushes fail while its writes seem to land), by the phone going, or by the
// application quitting under it (its exit once the wait for the stopped job
// ran out, or a scripted quit) leaves its record with what it finished, once
// the drive answers again: the next sheet reads that run, not a first backup.
TEST(BackupStopped, ARunStoppedByItsDriveOrAQuitRecordsWhatItFinished) {
    enum class Stop { StatFails, WritesFail, FlushFails, PhoneGone, Quit };
    struct Case {
        const char* what;
        Stop stop;
        const char* state;
    };
    const Case cases[] = {
        {"the share answers EIO", Stop::StatFails, "stopped"},
        {"only writes fail", Stop::WritesFail, "stopped"},
        {"its journal aborts: writes seem to land, flushes fail", Stop::FlushFails, "stopped"},
        {"the phone is unplugged", Stop::PhoneGone, "stopped"},
        {"the application quits", Stop::Quit, "stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir parent;
        const fs::path folder = parent / "Pixel backup";
        // The run, in a child process for the quit, which never returns.
        auto backup = [&] {
            BackupBase b;
            five_photos(b);
            b.folder = folder;
            b.hooks.record_every = std::chrono::milliseconds(0);
            TroubledDrive drive(parent.path());
            b.wrap([&](const device::Entry&) -> std::optional<Error> {
                if (b.calls != 3) return std::nullopt;
                // The trouble comes once the first two files are on record.
                for (int wait = 0; wait < 1000 && lines_in(b.index_text()) < 2; ++wait) ::usleep(5000);
                switch (c.stop) {
                case Stop::StatFails: drive.stat_err = EIO; break;
                case Stop::WritesFail: drive.write_err = EIO; break;
                case Stop::FlushFails: drive.flush_err = EIO; break;
                case Stop::PhoneGone: return Error::disconnected();
                case Stop::Quit: ::_exit(0);
                }
                return std::nullopt;
            });
            qx::fs::ScopedFileLayer layer(drive);
            auto r = b.run();
            drive.stat_err = 0;
            drive.write_err = 0;
            drive.flush_err = 0;
            EXPECT_FALSE(r);
            // The job counts what its record counts.
            ASSERT_FALSE(b.progress.empty());
            EXPECT_EQ(b.progress.back().files_done, 2u);
        };
        if (c.stop == Stop::Quit) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                backup();
                ::_exit(1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            backup();
        }
        auto manifest = backup::Manifest::load(folder);
        ASSERT_TRUE(manifest && *manifest) << (manifest ? "no record" : manifest.error().message());
        EXPECT_EQ((*manifest)->runs.size(), 1u);
        if ((*manifest)->runs.empty()) continue;
        const backup::Run& run = (*manifest)->runs.back();
        EXPECT_EQ(run.state, c.state);
        EXPECT_EQ(run.found, 5u);
        EXPECT_TRUE(run.stopped.has_value());
        auto records = backup::load_records(folder);
        ASSERT_TRUE(records);
        EXPECT_EQ(records->size(), 2u);
        if (c.stop == Stop::Quit) {
            // Gone at once, the record may not yet count the files whose
            // lines were written meanwhile; it never counts more.
            EXPECT_LE(run.copied, records->size());
            EXPECT_EQ(run.copied_bytes, run.copied * 40'000u);
        } else {
            EXPECT_EQ(run.copied, 2u);
            EXPECT_EQ(run.copied_bytes, 80'000u);
        }
    }
}

// A backup killed (as by kill -9) after its third copy keeps the lines of the
// files it copied. The lines of the files copied last are written (once the
// drive has flushed them) while the next files are read: killed once they
// are there, the index holds all three; killed as the next read begins, it
// may still lack them, but it holds the lines of the first files in their
// order, each with its own file's fingerprint, and none of a file not copied.
TEST(BackupKilled, TheFileIndexKeepsTheLinesOfWhatWasCopied) {
    for (const bool line_written : {true, false}) {
        SCOPED_TRACE(line_written ? "killed after the third line" : "killed as the fourth read begins");
        TempDir parent;
        const fs::path folder = parent / "Pixel backup";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BackupBase b;
            for (int i = 1; i <= 5; ++i)
                b.add("DCIM/IMG_" + std::to_string(i) + ".jpg", fill(10'000, static_cast<uint8_t>(i)), 1700000000 + i);
            b.folder = folder;
            const fs::path own = b.dir.path();
            b.wrap([&](const device::Entry&) -> std::optional<Error> {
                if (b.calls == 4) {
                    for (int wait = 0; line_written && wait < 1000; ++wait) {
                        const std::string text = b.index_text();
                        if (std::count(text.begin(), text.end(), '\n') >= 3) break;
                        ::usleep(5000);
                    }
                    std::error_code ec;
                    fs::remove_all(own, ec);
                    ::raise(SIGKILL);
                }
                return std::nullopt;
            });
            (void)b.run();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        auto records = backup::load_records(folder);
        ASSERT_TRUE(records) << records.error().message();
        if (line_written) EXPECT_EQ(records->size(), 3u);
        EXPECT_LE(records->size(), 3u);
        for (size_t i = 1; i <= records->size(); ++i)
            EXPECT_TRUE(records->contains("Internal storage/DCIM/IMG_" + std::to_string(i) + ".jpg"));
        EXPECT_FALSE(records->contains("Internal storage/DCIM/IMG_4.jpg"));
        for (const auto& [local, record] : *records) {
            const int i = local.back() == 'g' ? local[local.size() - 5] - '0' : 0;
            const Bytes bytes = fill(10'000, static_cast<uint8_t>(i));
            EXPECT_EQ(record.h, transfer::fingerprint_of(10'000, bytes)) << local;
        }
    }
}

} // namespace
} // namespace qx::testing
