// Jobs run by the real engines against the simulated phone: the report or
// error each kind ends with.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "device_support_test.hpp"
#include "mock/phone.hpp"
#include "queue/queue.hpp"
#include "json/writer.hpp"

namespace qx::queue {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
constexpr uint32_t STORAGE = mock::INTERNAL_STORAGE;

struct Finals {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<JobSnapshot> finals;

    JobSnapshot wait(uint64_t id) {
        std::unique_lock lock(mutex);
        JobSnapshot out;
        cv.wait_for(lock, 30s, [&] {
            for (const auto& s : finals)
                if (s.id == id) {
                    out = s;
                    return true;
                }
            return false;
        });
        return out;
    }
};

class QueueEnginesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        phone_.add_storage(STORAGE, "Internal shared storage", 1'000'000'000, false);
        ASSERT_TRUE(phone_.add_synthetic_file(STORAGE, "DCIM/Camera/a.jpg", 5, 1, 1710504000).has_value());
        ASSERT_TRUE(phone_.add_synthetic_file(STORAGE, "DCIM/Camera/b.mp4", 7, 2, 1710504100).has_value());
        device_.emplace(testing::open_mock(phone_, std::make_shared<testing::Link>()));
        dir_ = stdfs::path(::testing::TempDir()) /
               ("queue_engines_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
        auto finals = finals_;
        auto callback = std::make_shared<const Callback>([finals](const JobSnapshot& s) {
            if (!is_final(s.state)) return;
            std::lock_guard lock(finals->mutex);
            finals->finals.push_back(s);
            finals->cv.notify_all();
        });
        auto q = TransferQueue::new_(*device_, callback);
        ASSERT_TRUE(q.has_value());
        queue_.emplace(std::move(*q));
    }
    void TearDown() override {
        queue_.reset();
        stdfs::remove_all(dir_);
    }

    mock::MockPhone phone_ = mock::MockPhone::new_();
    std::optional<device::Device> device_;
    stdfs::path dir_;
    std::shared_ptr<Finals> finals_ = std::make_shared<Finals>();
    std::optional<TransferQueue> queue_;
};

TEST_F(QueueEnginesTest, DownloadCompletesWithTheTransferReport) {
    const std::string dest = (dir_ / "out").string();
    uint64_t id = queue_->add(JobRequest{DownloadRequest{STORAGE, {"/DCIM/Camera/a.jpg"}, dest, {}}});
    JobSnapshot s = finals_->wait(id);
    ASSERT_EQ(s.state, JobState::Completed) << s.to_json();
    EXPECT_EQ(json::dump(*s.report), R"({"bytes":5,"failed":[],"files":[{"bytes":5,"destination":")" + dest +
                                         R"(/a.jpg","original_name":null,"outcome":"copied","removed":false,)"
                                         R"("source":"/DCIM/Camera/a.jpg"}]})");
    EXPECT_EQ(s.progress.files_done, 1u);
    EXPECT_EQ(s.error, nullptr);
}

TEST_F(QueueEnginesTest, DownloadOfAMissingPathFailsBeforeCopying) {
    const std::string dest = (dir_ / "out").string();
    uint64_t id =
        queue_->add(JobRequest{DownloadRequest{STORAGE, {"/DCIM/nothing.jpg", "/DCIM/Camera/a.jpg"}, dest, {}}});
    JobSnapshot s = finals_->wait(id);
    ASSERT_EQ(s.state, JobState::Failed);
    EXPECT_EQ(s.report, nullptr);
    ASSERT_NE(s.error, nullptr);
    EXPECT_EQ((*s.error)["kind"], "not_found");
    EXPECT_FALSE(stdfs::exists(dir_ / "out" / "a.jpg"));
}

// One copy of items on two storages is one job: each path is looked up on
// its own storage.
TEST_F(QueueEnginesTest, DownloadTakesEachItemFromItsOwnStorage) {
    phone_.add_storage(mock::SD_CARD_STORAGE, "SD card", 1'000'000'000, true);
    ASSERT_TRUE(phone_.add_synthetic_file(mock::SD_CARD_STORAGE, "DCIM/Trip/c.jpg", 9, 3, 1710504200).has_value());
    const std::string dest = (dir_ / "out").string();
    DownloadRequest request{STORAGE, {"/DCIM/Camera/a.jpg", "/DCIM/Trip/c.jpg"}, dest, {}};
    request.storage_ids = std::vector<uint32_t>{STORAGE, mock::SD_CARD_STORAGE};
    JobSnapshot s = finals_->wait(queue_->add(JobRequest{request}));
    ASSERT_EQ(s.state, JobState::Completed) << s.to_json();
    EXPECT_EQ(s.progress.files_done, 2u);
    EXPECT_EQ(stdfs::file_size(dir_ / "out" / "a.jpg"), 5u);
    EXPECT_EQ(stdfs::file_size(dir_ / "out" / "c.jpg"), 9u);
}

TEST_F(QueueEnginesTest, ImportCompletesWithItsReport) {
    ImportRequest request{(dir_ / "imports.json").string(), (dir_ / "Photos").string(), {}};
    uint64_t id = queue_->add(JobRequest{request});
    JobSnapshot s = finals_->wait(id);
    ASSERT_EQ(s.state, JobState::Completed) << s.to_json();
    std::string text = json::dump(*s.report);
    EXPECT_TRUE(text.starts_with(R"({"already_imported":0,"found":2,"transfer":{"bytes":12,)")) << text;
    EXPECT_EQ(s.title, "New photos and videos");

    uint64_t again = queue_->add(JobRequest{request});
    JobSnapshot s2 = finals_->wait(again);
    ASSERT_EQ(s2.state, JobState::Completed);
    EXPECT_EQ(json::dump(*s2.report),
              R"({"already_imported":2,"found":2,"transfer":{"bytes":0,"failed":[],"files":[]}})");
}

TEST_F(QueueEnginesTest, UploadAndBackupJobsReachTheirEngines) {
    const stdfs::path local = dir_ / "up.txt";
    { std::ofstream(local) << "hello"; }
    uint64_t up = queue_->add(JobRequest{UploadRequest{{local.string()}, STORAGE, "/Documents", {}}});
    JobSnapshot s = finals_->wait(up);
    ASSERT_EQ(s.state, JobState::Completed) << s.to_json();
    EXPECT_EQ((*s.report)["bytes"], 5);

    backup::BackupOptions scan;
    scan.scan_only = true;
    uint64_t bk = queue_->add(JobRequest{BackupRequest{(dir_ / "Backup").string(), scan}});
    JobSnapshot b = finals_->wait(bk);
    ASSERT_TRUE(is_final(b.state));
    EXPECT_EQ(b.title, "Looking for new files");
    if (b.state == JobState::Completed) {
        EXPECT_TRUE(b.report->contains("transfer"));
        EXPECT_TRUE(b.report->contains("found"));
    } else {
        ADD_FAILURE() << b.to_json();
    }
}

// A snapshot callback may use the phone of its own job: every progress snapshot
// is delivered with the phone's session lock free, also the ones made while a
// file's bytes stream in or out (a download in pieces, an upload in one
// transaction).
TEST_F(QueueEnginesTest, SnapshotCallbacksMayCallTheSamePhoneDuringTransfers) {
    ASSERT_TRUE(phone_.add_synthetic_file(STORAGE, "DCIM/big.bin", 3'000'000, 3, 1710504000).has_value());
    const stdfs::path local = dir_ / "up.bin";
    { std::ofstream(local) << std::string(3'000'000, 'u'); }

    struct Calls {
        std::mutex mutex;
        std::condition_variable taken;
        int taken_count = 0; // mid-transfer snapshots the callback has begun on
        int progress = 0;
        int stuck = 0;
    };
    auto calls = std::make_shared<Calls>();
    auto finals = finals_;
    device::Device device = *device_;
    auto callback = std::make_shared<const Callback>([calls, finals, device](const JobSnapshot& s) {
        if (is_final(s.state)) {
            std::lock_guard lock(finals->mutex);
            finals->finals.push_back(s);
            finals->cv.notify_all();
            return;
        }
        if (s.progress.bytes_done == 0 || s.progress.bytes_done == s.progress.bytes_total) return;
        {
            std::lock_guard lock(calls->mutex);
            ++calls->taken_count;
            calls->taken.notify_all();
            if (calls->stuck > 0) return; // one stuck call tells enough
        }
        // Asked on another thread so that a fault shows as a stuck call, not a
        // hung test.
        auto listed = std::async(std::launch::async, [device] { return device.storages().has_value(); });
        const bool answered = listed.wait_for(20s) == std::future_status::ready;
        std::lock_guard lock(calls->mutex);
        ++calls->progress;
        if (!answered) ++calls->stuck;
    });
    // A clock that moves a second at every look lets every progress report
    // through the throttle, also those made while bytes stream.
    TransferQueue::Hooks hooks;
    hooks.clock = [seconds = std::make_shared<std::atomic<int64_t>>(0)] {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds->fetch_add(1)));
    };
    // Newer progress replaces progress still waiting for the delivery thread,
    // so on a busy machine every snapshot made while bytes stream could be
    // replaced by the last one. Each job therefore holds at its first report
    // made while bytes stream until the callback has taken that snapshot; the
    // callback's phone call then waits for the transfer, as it would in use.
    hooks.runner = [calls](const device::Device& device, const JobRequest& request, const transfer::Control& control,
                           const transfer::ProgressCallback& progress) {
        int taken_before;
        {
            std::lock_guard lock(calls->mutex);
            taken_before = calls->taken_count;
        }
        bool held = false;
        transfer::ProgressCallback holding = [&](const transfer::Progress& p) {
            progress(p);
            if (held || p.bytes_done == 0 || p.bytes_done == p.bytes_total) return;
            held = true;
            std::unique_lock lock(calls->mutex);
            calls->taken.wait_for(lock, 60s, [&] { return calls->taken_count > taken_before; });
        };
        return run_job(device, request, control, holding);
    };
    auto q = TransferQueue::new_(*device_, callback, std::move(hooks));
    ASSERT_TRUE(q.has_value());

    transfer::TransferOptions small_chunks;
    small_chunks.chunk_size = 1'000'000;
    const std::vector<JobRequest> requests = {
        JobRequest{DownloadRequest{STORAGE, {"/DCIM/big.bin"}, (dir_ / "out").string(), small_chunks}},
        JobRequest{UploadRequest{{local.string()}, STORAGE, "/Documents", {}}},
    };
    for (const JobRequest& request : requests) {
        uint64_t id = q->add(request);
        JobSnapshot s = finals_->wait(id);
        EXPECT_EQ(s.state, JobState::Completed) << s.to_json();
    }
    std::lock_guard lock(calls->mutex);
    EXPECT_GE(calls->progress, static_cast<int>(requests.size())); // one for each job at least
    EXPECT_EQ(calls->stuck, 0);
}

// Whole files under a folder: those a job left complete, not its part files
// nor a backup's own records.
uint64_t whole_files(const stdfs::path& folder) {
    uint64_t n = 0;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory() && it->path().filename() == ".vantorell") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() != ".qxpart") ++n;
    }
    return n;
}

// A phone that falls silent ends every kind of job the queue runs, as it ends
// a copy: within the time a few unanswered requests take (not a wait per file
// left), with the phone's silence as the reason, and with a count of files
// done that counts only the files that are whole where they went.
TEST_F(QueueEnginesTest, APhoneThatFallsSilentEndsEveryKindOfJob) {
    constexpr int FILES = 6;
    constexpr uint64_t SIZE = 200'000;
    for (int i = 0; i < FILES; ++i)
        ASSERT_TRUE(phone_
                        .add_synthetic_file(STORAGE, "DCIM/Silent/IMG_" + std::to_string(i) + ".jpg", SIZE,
                                            static_cast<uint8_t>(i), 1710504000 + i)
                        .has_value());
    const stdfs::path local = dir_ / "local";
    stdfs::create_directories(local);
    std::vector<std::string> sources;
    for (int i = 0; i < FILES; ++i) {
        sources.push_back((local / ("up_" + std::to_string(i) + ".bin")).string());
        std::ofstream(sources.back()) << std::string(SIZE, static_cast<char>('a' + i));
    }
    // Whole files of the upload on the phone.
    auto uploaded = [&] {
        auto state = phone_.lock();
        uint64_t n = 0;
        for (int i = 0; i < FILES; ++i) {
            auto h = state->find(STORAGE, "/Uploads/up_" + std::to_string(i) + ".bin");
            if (h && state->get(*h)->size() == SIZE) ++n;
        }
        return n;
    };
    import::ImportOptions photos;
    photos.folders = {"/DCIM/Silent"};
    backup::BackupOptions everything;
    backup::BackupOptions scan;
    scan.scan_only = true;
    transfer::TransferOptions small_chunks;
    small_chunks.chunk_size = 65536;

    struct Case {
        const char* name;
        JobRequest request;
        // Silent from the start, else halfway through the second file.
        bool silent_at_once;
        std::function<uint64_t()> whole;
    };
    const std::vector<Case> cases = {
        {"copy from the phone",
         JobRequest{DownloadRequest{STORAGE, {"/DCIM/Silent"}, (dir_ / "copy").string(), small_chunks}}, false,
         [&] { return whole_files(dir_ / "copy"); }},
        {"import", JobRequest{ImportRequest{(dir_ / "imports.json").string(), (dir_ / "Photos").string(), photos}},
         false, [&] { return whole_files(dir_ / "Photos"); }},
        {"backup", JobRequest{BackupRequest{(dir_ / "Backup").string(), everything}}, false,
         [&] { return whole_files(dir_ / "Backup"); }},
        {"upload", JobRequest{UploadRequest{sources, STORAGE, "/Uploads", small_chunks}}, false, uploaded},
        {"backup count", JobRequest{BackupRequest{(dir_ / "Counted").string(), scan}}, true, [] { return 0; }},
        {"copy of a folder, silent from the start",
         JobRequest{DownloadRequest{STORAGE, {"/DCIM"}, (dir_ / "walked").string(), small_chunks}}, true,
         [] { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool at_once = c.silent_at_once;
        {
            auto state = phone_.lock();
            state->silent_waited = {};
            state->silent = at_once;
            // Halfway through the second file.
            if (!at_once) state->silent_after = SIZE + SIZE / 2;
        }
        const uint64_t id = queue_->add(c.request);
        const JobSnapshot s = finals_->wait(id);
        std::chrono::milliseconds waited;
        {
            // The phone answers again, having dropped what it held for the host.
            auto state = phone_.lock();
            waited = state->silent_waited;
            state->silent = false;
            state->silent_after.reset();
            state->outbox.clear();
            state->read_offset = 0;
            state->inbound.reset();
        }

        ASSERT_EQ(s.state, JobState::Failed) << s.to_json();
        ASSERT_NE(s.error, nullptr);
        EXPECT_EQ((*s.error)["kind"], "timeout") << s.to_json();
        EXPECT_EQ((*s.error)["message"], "The phone didn't answer in time");
        EXPECT_GT(waited.count(), 0) << "the phone fell silent while the job ran";
        EXPECT_LE(waited, std::chrono::milliseconds(180'000))
            << "waited " << waited.count() << " ms for a silent phone";
        const uint64_t whole = c.whole();
        EXPECT_EQ(s.progress.files_done, whole);
        if (!at_once) {
            EXPECT_GE(whole, 1u);
            EXPECT_LT(whole, uint64_t{FILES}) << "the phone fell silent before the last file";
        }
    }
}

} // namespace
} // namespace qx::queue
