// Pulling the cable and plugging it in again, and a phone another process
// holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "usb_e2e_support.hpp"

extern char** environ;

namespace e2e {
namespace {

std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

bool is_added(const json& e) { return e.value("type", "") == "added" && e["device"].value("id", "") == kPhoneId; }
bool is_removed(const json& e) { return e.value("type", "") == "removed" && e.value("id", "") == kPhoneId; }

class UsbPlug : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_bus()) GTEST_SKIP() << "not on the virtual USB bus (run e2e/run-usb-e2e)";
    }
};

// The list is empty after the unplug, so nothing polls: the arrival can only
// come from the hot-plug watch.
TEST_F(UsbPlug, DeviceListReportsRemovalAndArrival) {
    QXManager* manager = nullptr;
    char* err = nullptr;
    ASSERT_EQ(qx_manager_new(&manager, &err), 0);
    Log events;
    Answer watch = ask([&](char**, char** e) { return qx_manager_watch(manager, &Log::callback, &events, e); });
    ASSERT_EQ(watch.status, 0) << watch.text();
    EXPECT_TRUE(events.wait_for(is_added)) << "the phone was never added";

    events.clear();
    unplug();
    EXPECT_TRUE(events.wait_for(is_removed)) << "no removal after the unplug";

    events.clear();
    replug();
    std::optional<json> back = events.wait_for(is_added);
    ASSERT_TRUE(back) << "no arrival after the replug";
    EXPECT_EQ((*back)["device"]["state"], "available");

    ASSERT_EQ(qx_manager_watch(manager, nullptr, nullptr, &err), 0);
    qx_manager_free(manager);
}

// The holder process of the busy case; ends it when dropped.
class Holder {
  public:
    // Starts the holder in `mode` and waits for its word.
    void start(const std::string& mode = "hold", const std::string& word = "claimed\n") {
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "e2e_usb_holder").string();
        std::vector<std::string> args{exe, std::to_string(kVendor), std::to_string(kProduct), "0", mode};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        ASSERT_EQ(rc, 0) << "cannot start " << exe;
        pollfd p{stdout_, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 20000), 1) << "the holder did not answer";
        char buf[16] = {};
        ASSERT_GT(read(stdout_, buf, sizeof buf - 1), 0);
        ASSERT_EQ(std::string(buf), word);
    }

    // Lets go of the interface and waits (bounded) for the process to end.
    void stop() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        if (stdout_ >= 0) ::close(stdout_);
        stdout_ = -1;
        if (pid_ <= 0) return;
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    ~Holder() { stop(); }

  private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    int stdout_ = -1;
};

TEST_F(UsbPlug, APhoneHeldByAnotherProcessIsBusy) {
    Holder holder;
    ASSERT_NO_FATAL_FAILURE(holder.start());
    QXManager* manager = nullptr;
    char* err = nullptr;
    ASSERT_EQ(qx_manager_new(&manager, &err), 0);
    Answer list = devices(manager);
    ASSERT_EQ(list.status, 0) << list.text();
    ASSERT_TRUE(phone_in(list.value)) << list.value.dump();

    QXDevice* device = nullptr;
    Answer busy = ask([&](char**, char** e) { return qx_manager_open(manager, kPhoneId, &device, e); });
    EXPECT_EQ(busy.status, 2) << busy.text();
    EXPECT_EQ(busy.kind(), "busy");
    EXPECT_NE(busy.message().find("using the phone"), std::string::npos) << busy.text();
    EXPECT_EQ(device, nullptr);

    holder.stop();
    Answer free_again = ask([&](char**, char** e) { return qx_manager_open(manager, kPhoneId, &device, e); });
    EXPECT_EQ(free_again.status, 0) << free_again.text();
    qx_device_free(device);
    qx_manager_free(manager);
}

// Another client died in the middle of a download: the phone is still sending
// the rest of that object when the core opens it. The core gets a clean
// session all the same (the stale data is drained or the phone reset).
TEST_F(UsbPlug, APhoneLeftInTheMiddleOfADownloadOpens) {
    write_pattern(storage_root() / "left.bin", 64ull << 20, 19);
    Holder other;
    ASSERT_NO_FATAL_FAILURE(other.start("die-reading", "reading\n"));
    other.stop();

    OpenedPhone phone;
    const auto opening = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(phone.open());
    std::cout << "opened in " << since(opening).count() << " ms\n";
    Answer file =
        ask([&](char** o, char** e) { return qx_device_stat(phone.device, phone.storage, "/left.bin", o, e); });
    ASSERT_EQ(file.status, 0) << file.text();
    EXPECT_EQ(file.value["size"], 64ull << 20);
}

// A client that dies while it sends a file leaves the phone waiting for the
// rest of it: the phone still opens, and lists its root.
TEST_F(UsbPlug, APhoneLeftInTheMiddleOfAnUploadOpens) {
    write_pattern(storage_root() / "kept.bin", 1000, 23);
    Holder other;
    ASSERT_NO_FATAL_FAILURE(other.start("die-writing", "writing\n"));
    other.stop();

    OpenedPhone phone;
    const auto opening = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(phone.open());
    std::cout << "opened in " << since(opening).count() << " ms\n";
    Answer file =
        ask([&](char** o, char** e) { return qx_device_stat(phone.device, phone.storage, "/kept.bin", o, e); });
    ASSERT_EQ(file.status, 0) << file.text();
    EXPECT_EQ(file.value["size"], 1000u);
}

} // namespace
} // namespace e2e
