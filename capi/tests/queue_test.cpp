// Job queues and pending imports through the C interface, over the simulated
// phone; queues and snapshots that outlive their handles.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support.hpp"

namespace {

using qxtest::Collector;
using qxtest::message_of;
using qxtest::Mock;
using qxtest::Phone;
using qxtest::Text;

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-queue-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // A queue freed from its own callback lets its worker finish on its own,
    // so the worker may still be writing here: remove what can be removed
    // and never throw from the destructor.
    ~TempDir() {
        std::error_code error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::remove_all(path_, error);
            if (!error) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const char* name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string download_request(const TempDir& dir, const char* path = "/Download/boarding-pass.pdf") {
    return std::string(R"({"type":"download","storage_id":65537,"paths":[")") + path + R"("],"destination":")" +
           dir.path().string() + "\"}";
}

// Waits, by asking the queue, until its job list holds `needle`.
bool wait_jobs(QXQueue* queue, const std::string& needle) {
    for (int k = 0; k < 2000; ++k) {
        Text out;
        if (qx_queue_jobs(queue, out.slot(), nullptr) == 0 && out.str().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Queue, EmptyQueueAndUnknownIds) {
    Mock mock;
    Phone phone(mock.get());
    QXQueue* queue = nullptr;
    ASSERT_EQ(qx_queue_new(phone.get(), nullptr, nullptr, &queue, nullptr), 0);
    Text out;
    ASSERT_EQ(qx_queue_jobs(queue, out.slot(), nullptr), 0);
    EXPECT_EQ(out.str(), "[]");
    EXPECT_EQ(qx_queue_cancel(queue, 0), 0);
    EXPECT_EQ(qx_queue_pause(queue, 42), 0);
    EXPECT_EQ(qx_queue_resume(queue, 0), 0);
    qx_queue_clear_finished(queue);
    qx_queue_free(queue);
}

TEST(Queue, JobsRunWithoutACallback) {
    Mock mock;
    Phone phone(mock.get());
    TempDir dir;
    QXQueue* queue = nullptr;
    ASSERT_EQ(qx_queue_new(phone.get(), nullptr, nullptr, &queue, nullptr), 0);
    // The queue keeps the phone open after the device handle is gone.
    qx_device_free(phone.release());
    uint64_t id = 0;
    Text err;
    ASSERT_EQ(qx_queue_add(queue, download_request(dir).c_str(), &id, err.slot()), 0) << err.str();
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(wait_jobs(queue, R"("state":"completed")"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "boarding-pass.pdf"));
    qx_queue_clear_finished(queue);
    Text out;
    ASSERT_EQ(qx_queue_jobs(queue, out.slot(), nullptr), 0);
    EXPECT_EQ(out.str(), "[]");
    qx_queue_free(queue);
}

TEST(Queue, SnapshotsAndBadRequests) {
    Mock mock;
    Phone phone(mock.get());
    TempDir dir;
    Collector snapshots;
    QXQueue* queue = nullptr;
    ASSERT_EQ(qx_queue_new(phone.get(), &Collector::callback, &snapshots, &queue, nullptr), 0);
    ASSERT_EQ(qx_queue_pause(queue, 0), 0);

    struct Case {
        const char* request;
        const char* begins;
    };
    const Case cases[] = {
        {nullptr, "The request is missing"},
        {"\xFF", "The request isn't UTF-8"},
        {R"({"type":"teleport"})", "request: unknown variant `teleport`"},
        {R"({"type":"download","storage_id":1,"paths":[]})", "request: missing field `destination` at line 1 column "},
        {R"({"type":"download"} x)", "request: trailing characters at line 1 column "},
    };
    for (const auto& c : cases) {
        Text err;
        uint64_t id = 99;
        EXPECT_EQ(qx_queue_add(queue, c.request, &id, err.slot()), 14);
        EXPECT_EQ(id, 99u);
        EXPECT_EQ(message_of(err.str()).rfind(c.begins, 0), 0u) << err.str();
    }
    EXPECT_TRUE(snapshots.texts().empty());

    uint64_t id = 0;
    ASSERT_EQ(qx_queue_add(queue, download_request(dir).c_str(), &id, nullptr), 0);
    // The queued snapshot came on this thread before the return.
    ASSERT_FALSE(snapshots.texts().empty());
    EXPECT_EQ(
        snapshots.texts()[0].rfind(R"({"id":1,"kind":"download","title":"boarding-pass.pdf","state":"queued",)", 0), 0u)
        << snapshots.texts()[0];
    EXPECT_TRUE(snapshots.wait_for(R"("state":"completed")"));
    qx_queue_free(queue);
}

// A snapshot callback may free its own queue, on the delivery thread or on the
// thread of the call that caused the snapshot; snapshots may still come after
// qx_queue_free. None of it may crash or hang.
TEST(Queue, CallbacksOutliveTheirQueue) {
    struct Ctx {
        std::mutex mutex;
        std::condition_variable cv;
        QXQueue* queue = nullptr;
        const char* free_on = nullptr; // the state whose snapshot frees the queue
        bool freed = false;
        std::string last;
    };
    auto on_snapshot = [](void* context, const char* json) {
        auto* ctx = static_cast<Ctx*>(context);
        std::lock_guard lock(ctx->mutex);
        ctx->last = json;
        if (!ctx->freed && std::string(json).find(ctx->free_on) != std::string::npos) {
            qx_queue_free(ctx->queue);
            ctx->freed = true;
        }
        ctx->cv.notify_all();
    };
    // Snapshots may come after the queue was freed, so these contexts live
    // as long as the process (and are never destroyed under a late worker).
    static Ctx* const contexts = new Ctx[3];
    const char* const states[3] = {R"("state":"queued")", R"("state":"running")", R"("state":"completed")"};
    for (int k = 0; k < 3; ++k) {
        TempDir dir; // outlives the phone and its worker
        Mock mock;
        Phone phone(mock.get());
        Ctx& ctx = contexts[k];
        ctx.free_on = states[k];
        ASSERT_EQ(qx_queue_new(phone.get(), on_snapshot, &ctx, &ctx.queue, nullptr), 0);
        ASSERT_EQ(qx_queue_add(ctx.queue, download_request(dir).c_str(), nullptr, nullptr), 0);
        std::unique_lock lock(ctx.mutex);
        EXPECT_TRUE(ctx.cv.wait_for(lock, std::chrono::seconds(20), [&] { return ctx.freed; })) << states[k];
    }

    // Freed by its owner while a job runs: the job ends cancelled or
    // completed, and its last snapshot still reaches the callback.
    Mock mock(R"({"speed":2000000})");
    Phone phone(mock.get());
    TempDir dir;
    Collector snapshots;
    QXQueue* queue = nullptr;
    ASSERT_EQ(qx_queue_new(phone.get(), &Collector::callback, &snapshots, &queue, nullptr), 0);
    ASSERT_EQ(qx_queue_add(queue, download_request(dir, "/DCIM").c_str(), nullptr, nullptr), 0);
    ASSERT_TRUE(snapshots.wait_for(R"("state":"running")"));
    qx_queue_free(queue);
    EXPECT_TRUE(snapshots.wait_for(R"("state":"cancelled")") || snapshots.count(R"("state":"completed")") > 0);
}

// A slow phone with one large file, so that a job is still running while the
// test acts on it.
constexpr const char* SLOW_PHONE = R"({"speed":1000000,"files":[{"path":"/Download/big.bin","size":40000000}]})";

// The names of the files in a folder.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST(Queue, DisconnectInTheMiddleOfADownload) {
    Mock mock(SLOW_PHONE);
    Phone phone(mock.get());
    TempDir dir;
    Collector snapshots;
    QXQueue* queue = nullptr;
    ASSERT_EQ(qx_queue_new(phone.get(), &Collector::callback, &snapshots, &queue, nullptr), 0);
    ASSERT_EQ(qx_queue_add(queue, download_request(dir, "/Download/big.bin").c_str(), nullptr, nullptr), 0);
    // Unplugged once the part file has received bytes.
    bool receiving = false;
    for (int k = 0; k < 2000 && !receiving; ++k) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.is_regular_file() && e.file_size() > 0) receiving = true;
        if (!receiving) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(receiving);
    mock.command(R"({"cmd":"unplug"})");

    ASSERT_TRUE(snapshots.wait_for(R"("state":"failed")"));
    for (const auto& text : snapshots.texts()) {
        if (text.find(R"("state":"failed")") != std::string::npos) {
            EXPECT_NE(text.find(R"("error":{"code":5,"kind":"disconnected")"), std::string::npos) << text;
        }
    }
    // Only the part file stays, for a later resume.
    const auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].ends_with(".qxpart")) << names[0];
    EXPECT_NE(names[0], "big.bin");
    qx_queue_free(queue);
}

TEST(Queue, PauseResumeAndCancelAnswerOneWhenAJobChanged) {
    Mock mock(SLOW_PHONE);
    Phone phone(mock.get());
    TempDir dir;
    Collector snapshots;
    QXQueue* queue = nullptr;
    ASSERT_EQ(qx_queue_new(phone.get(), &Collector::callback, &snapshots, &queue, nullptr), 0);
    // The large download keeps the worker busy; the second job waits its turn.
    ASSERT_EQ(qx_queue_add(queue, download_request(dir, "/Download/big.bin").c_str(), nullptr, nullptr), 0);
    ASSERT_TRUE(snapshots.wait_for(R"("title":"big.bin","state":"running")"));
    uint64_t waiting = 0;
    ASSERT_EQ(qx_queue_add(queue, download_request(dir).c_str(), &waiting, nullptr), 0);

    struct Step {
        int32_t (*call)(QXQueue*, uint64_t);
        const char* label;
        int32_t answer;
        const char* state; // the snapshot delivered before the return
    };
    const Step steps[] = {
        {qx_queue_pause, "pause", 1, "paused"},
        {qx_queue_pause, "pause again", 0, nullptr},
        {qx_queue_resume, "resume", 1, "queued"},
        {qx_queue_resume, "resume again", 0, nullptr},
        {qx_queue_cancel, "cancel", 1, "cancelled"},
        {qx_queue_cancel, "cancel again", 0, nullptr},
        {qx_queue_pause, "pause a cancelled job", 0, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        const size_t before = snapshots.texts().size();
        EXPECT_EQ(step.call(queue, waiting), step.answer);
        const auto texts = snapshots.texts();
        if (!step.state) continue;
        ASSERT_GT(texts.size(), before);
        const std::string expected =
            R"({"id":2,"kind":"download","title":"boarding-pass.pdf","state":")" + std::string(step.state) + "\"";
        bool delivered = false;
        for (size_t i = before; i < texts.size(); ++i) delivered |= texts[i].rfind(expected, 0) == 0;
        EXPECT_TRUE(delivered) << expected;
    }
    // Every job at once: the running download is paused and resumed.
    EXPECT_EQ(qx_queue_pause(queue, 0), 1);
    EXPECT_EQ(qx_queue_resume(queue, 0), 1);
    // The worker may call back until its download has ended, and the
    // collector lives on this stack: end the download first.
    qx_queue_cancel(queue, 0);
    EXPECT_TRUE(snapshots.wait_for(R"("title":"big.bin","state":"cancelled")"));
    qx_queue_free(queue);
}

TEST(Import, PendingMedia) {
    Mock mock;
    Phone phone(mock.get());
    TempDir dir;
    const std::string state = dir.file("imports.json");
    auto pending = [&](const char* options) {
        Text out, err;
        EXPECT_EQ(qx_import_pending(phone.get(), state.c_str(), options, out.slot(), err.slot()), 0) << err.str();
        size_t n = 0;
        const std::string json = out.str();
        for (size_t at = json.find("\"handle\""); at != std::string::npos; at = json.find("\"handle\"", at + 1)) ++n;
        return n;
    };
    const size_t all = pending(nullptr);
    EXPECT_GT(all, 0u);
    EXPECT_EQ(pending("   "), all);
    EXPECT_EQ(pending("\xFF"), all);
    EXPECT_EQ(pending("\xE3\x80\x80"), all) << "Unicode white space is blank";
    EXPECT_EQ(pending(R"({"folders":["DCIM"]})"), 3u);
    EXPECT_EQ(pending(R"([null,["DCIM"]])"), 3u);

    ASSERT_EQ(qx_import_mark_imported(phone.get(), state.c_str(),
                                      R"([[65537,"/DCIM/Camera/PXL_20231114_221320123.jpg",180000,1700000000]])",
                                      nullptr, nullptr),
              0);
    EXPECT_EQ(pending(R"({"folders":["DCIM"]})"), 2u);

    Text out, err;
    EXPECT_EQ(qx_import_pending(phone.get(), state.c_str(), R"({"layout":"weekly"})", out.slot(), err.slot()), 14);
    EXPECT_EQ(message_of(err.str()).rfind("options: unknown variant `weekly`", 0), 0u) << err.str();
    // Options come before the state file.
    EXPECT_EQ(qx_import_pending(phone.get(), nullptr, R"(["x"])", out.slot(), err.slot()), 14);
    EXPECT_EQ(message_of(err.str()).rfind("options: ", 0), 0u) << err.str();
    EXPECT_EQ(qx_import_pending(phone.get(), nullptr, nullptr, out.slot(), err.slot()), 14);
    EXPECT_EQ(message_of(err.str()), "The state file is missing");
}

} // namespace
