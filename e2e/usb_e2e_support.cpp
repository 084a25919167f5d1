/*
 * Helpers that let the tests drive the core through its C API and check the result on disk.
 * Answers from the API arrive as JSON strings, which take parses and frees, while events arrive
 * through Log::callback and wake whoever blocks in Log::wait_for. An OpenedPhone holds the
 * manager, the device and the storage id that the calls need. Environment variables supply the
 * phone's storage folder, the hub's process id, the work folder and the log level.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "usb_e2e_support.hpp"

namespace e2e {

// An unset variable and an empty one look the same to callers.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

fs::path storage_root() { return env("E2E_STORAGE"); }

bool on_bus() { return !env("VUSB_HOST_SOCK").empty() && !storage_root().empty(); }

std::string Answer::text() const {
    return "status " + std::to_string(status) + ", value " + value.dump() + ", error " + error.dump();
}

// Takes ownership of both strings: they are freed here, so the caller must not touch them
// afterwards. A null string leaves its field as Answer initialises it.
Answer take(int32_t status, char* out, char* err) {
    Answer a;
    a.status = status;
    if (out != nullptr) {
        // With exceptions turned off, malformed JSON gives a discarded value instead of throwing,
        // so the string is still freed.
        a.value = json::parse(out, nullptr, false);
        qx_string_free(out);
    }
    if (err != nullptr) {
        a.error = json::parse(err, nullptr, false);
        qx_string_free(err);
    }
    return a;
}

Answer devices(QXManager* manager) {
    char* out = nullptr;
    char* err = nullptr;
    int32_t s = qx_manager_devices(manager, &out, &err);
    return take(s, out, err);
}

std::optional<json> phone_in(const json& list) {
    if (!list.is_array()) return std::nullopt;
    for (const json& d : list)
        if (d.value("id", "") == kPhoneId) return d;
    return std::nullopt;
}

namespace {

// xorshift32: cheap, fixed and different at every offset.
void fill(std::vector<char>& buf, uint32_t& state) {
    // Only whole groups of 4 bytes are filled, so the buffer size should be a multiple of 4. state
    // carries over to the next call, which keeps successive blocks different.
    for (size_t i = 0; i + 4 <= buf.size(); i += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::memcpy(&buf[i], &state, 4);
    }
}

} // namespace

void write_pattern(const fs::path& path, uint64_t size, uint32_t seed) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    // Xorshift never leaves zero, so the lowest bit is forced on. An even seed therefore gives the
    // same pattern as the next odd one: 90 and 91 both start from 91.
    uint32_t state = seed | 1;
    for (uint64_t left = size; left > 0;) {
        fill(buf, state);
        // The last block may be partial: 2.5 MiB is written as 1 MiB, 1 MiB and 0.5 MiB.
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        out.write(buf.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

::testing::AssertionResult same_bytes(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa) return ::testing::AssertionFailure() << "cannot read " << a;
    if (!fb) return ::testing::AssertionFailure() << "cannot read " << b;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    uint64_t offset = 0;
    while (true) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        auto na = fa.gcount(), nb = fb.gcount();
        // Compares the common part first, so a differing byte is reported before a differing
        // length. Files of 10 and 12 bytes with the same first 10 are reported as differing in
        // length at 10.
        size_t n = static_cast<size_t>(std::min(na, nb));
        for (size_t i = 0; i < n; ++i)
            if (ba[i] != bb[i])
                return ::testing::AssertionFailure() << a << " and " << b << " differ at byte " << offset + i;
        if (na != nb)
            return ::testing::AssertionFailure() << a << " and " << b << " differ in length at " << offset + n;
        // Both reads came back empty, so both files ended together; two empty files count as
        // equal.
        if (na == 0) return ::testing::AssertionSuccess();
        offset += n;
    }
}

namespace {

void signal_hub(int sig) {
    std::string pid = env("VUSB_HUB_PID");
    // std::stol throws on an empty string, so this check has to come first.
    ASSERT_FALSE(pid.empty()) << "VUSB_HUB_PID is not set";
    // Success means only that the signal was sent, not that the hub has acted on it.
    ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(pid)), sig), 0);
}

} // namespace

void unplug() { signal_hub(SIGUSR1); }
void replug() { signal_hub(SIGUSR2); }

void Log::callback(void* context, const char* text) {
    auto* log = static_cast<Log*>(context);
    json j = json::parse(text, nullptr, false);
    {
        std::lock_guard<std::mutex> g(log->lock_);
        log->entries_.push_back(std::move(j));
    }
    log->cv_.notify_all();
}

std::vector<json> Log::all() {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
}

// Returns a copy of the oldest matching entry, or nothing once the limit passes. Entries logged
// before the call count too, so an event that beats the wait is not lost. pred runs with the lock
// held and must not call back into the same Log.
std::optional<json> Log::wait_for(const std::function<bool(const json&)>& pred, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(lock_);
    std::optional<json> found;
    cv_.wait_for(g, limit, [&] {
        for (const json& e : entries_)
            if (pred(e)) {
                found = e;
                return true;
            }
        return false;
    });
    return found;
}

void Log::clear() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
}

namespace {

// The core's log on standard error, with the time since the first line, when
// E2E_LOG names the highest level wanted (4: every transaction).
void log_to_stderr(void*, uint8_t level, const char* message) {
    // Set on the first call, so the first line shows a time close to zero.
    static const auto started = std::chrono::steady_clock::now();
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "core %9.3f [%u] %s\n", at, level, message);
}

} // namespace

// A failed assertion returns early from this function only, so callers have to check for fatal
// failures. Handles obtained by then stay in the members for close to release.
void OpenedPhone::open() {
    if (const std::string level = env("E2E_LOG"); !level.empty())
        qx_set_log_callback(&log_to_stderr, nullptr, std::atoi(level.c_str()));
    char* err = nullptr;
    ASSERT_EQ(qx_manager_new(&manager, &err), 0);
    Answer list = devices(manager);
    ASSERT_EQ(list.status, 0) << list.text();
    std::optional<json> phone = phone_in(list.value);
    ASSERT_TRUE(phone) << "the phone is not listed: " << list.value.dump();
    summary = *phone;
    Answer opened = ask([&](char**, char** e) { return qx_manager_open(manager, kPhoneId, &device, e); });
    ASSERT_EQ(opened.status, 0) << opened.text();
    Answer storages = ask([&](char** o, char** e) { return qx_device_storages(device, o, e); });
    ASSERT_EQ(storages.status, 0) << storages.text();
    ASSERT_FALSE(storages.value.empty()) << storages.value.dump();
    // Tests work on the first storage listed.
    storage = storages.value[0]["id"].get<uint32_t>();
}

// Releases the device before the manager that opened it; nulling the handles makes a repeated call
// harmless.
void OpenedPhone::close() {
    if (device != nullptr) {
        qx_device_close(device);
        qx_device_free(device);
        device = nullptr;
    }
    if (manager != nullptr) {
        qx_manager_free(manager);
        manager = nullptr;
    }
}

} // namespace e2e

namespace e2e {

fs::path work_folder(const std::string& name) {
    fs::path base = env("E2E_WORK").empty() ? fs::temp_directory_path() / "vantorell-e2e" : fs::path(env("E2E_WORK"));
    fs::path dir = base / name;
    std::error_code ec;
    // Clears what an earlier run left behind. Errors from the removal are ignored, but
    // create_directories throws if the folder cannot be made.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

} // namespace e2e
