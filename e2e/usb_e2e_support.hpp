// What the USB end-to-end tests share: the phone on the virtual bus, calls of
// the C interface with their JSON answers, event and job logs that the tests
// wait on (always with a limit), and files with known contents.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qx.h"

namespace e2e {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The phone on the bus: what run-usb-e2e gives the responder.
inline constexpr uint16_t kVendor = 0x18D1;
inline constexpr uint16_t kProduct = 0x4EE1;
// Bus 1, ports 1.3: one nibble per port under the bus byte.
inline constexpr const char* kPhoneId = "usb-01130000-18d1-4ee1";

// The longest any single wait of these tests may take; a fault fails the test
// instead of hanging it.
inline constexpr auto kPatience = 60s;

std::string env(const char* name);
// The folder the responder serves as its storage; empty off the bus.
fs::path storage_root();
// Whether the suite runs on the virtual bus (else every test is skipped).
bool on_bus();

// One C interface call: status, the JSON it wrote (null when none) and the error JSON.
struct Answer {
    int32_t status = -100;
    json value;
    json error;
    std::string text() const; // for failure messages
    // The error's kind and message; empty when there is no error.
    std::string kind() const { return error.is_object() ? error.value("kind", "") : ""; }
    std::string message() const { return error.is_object() ? error.value("message", "") : ""; }
};
Answer take(int32_t status, char* out, char* err);
// Runs a call given its out and error slots (the call finishes before they are read).
template <typename F> Answer ask(F&& call) {
    char* out = nullptr;
    char* err = nullptr;
    int32_t status = call(&out, &err);
    return take(status, out, err);
}

Answer devices(QXManager* manager);
// The phone's summary in a device list; none when the list lacks it.
std::optional<json> phone_in(const json& list);

// Writes `size` bytes of a fixed pseudo-random sequence chosen by `seed`.
void write_pattern(const fs::path& path, uint64_t size, uint32_t seed);
// Whether two files hold the same bytes (the first difference is reported).
::testing::AssertionResult same_bytes(const fs::path& a, const fs::path& b);

// Signals to the hub that owns the bus.
void unplug();
void replug();

// A log of JSON texts from a callback, waited on with a limit.
class Log {
  public:
    static void callback(void* context, const char* text);
    std::vector<json> all();
    // Waits until some entry satisfies `pred`; the entry, or none at the limit.
    std::optional<json> wait_for(const std::function<bool(const json&)>& pred,
                                 std::chrono::milliseconds limit = kPatience);
    void clear();

  private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<json> entries_;
};

// A manager over USB with the phone found and opened, and its first storage.
struct OpenedPhone {
    QXManager* manager = nullptr;
    QXDevice* device = nullptr;
    uint32_t storage = 0;
    json summary; // the phone in the device list before opening

    // Fails the current test (fatally) when the phone cannot be opened.
    void open();
    void close();
    ~OpenedPhone() { close(); }
};

} // namespace e2e

namespace e2e {

// A folder of the computer for the test's copies, fresh per call.
fs::path work_folder(const std::string& name);

// A job queue on an opened phone with its snapshots logged.
struct Queue {
    QXQueue* queue = nullptr;
    Log snapshots;

    void create(QXDevice* device);
    // Adds a job; its id (0 and a test failure when refused).
    uint64_t add(const json& request);
    // The job's last snapshot once it has ended (completed, failed or
    // cancelled); none at the limit.
    std::optional<json> wait_end(uint64_t id, std::chrono::milliseconds limit = kPatience);
    void free();
    ~Queue() { free(); }
};

} // namespace e2e
