// The simulated phone: one shared object holding a mock::State behind one mutex,
// with a condition variable that wakes event readers. Every holder (backend slot,
// transports, event sources, whoever built it) shares the same phone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "mock/state.hpp"

namespace qx::mock {

class MockTransport;

// The internal storage every simulated phone has, and the SD card a fixture adds.
inline constexpr uint32_t INTERNAL_STORAGE = 0x00010001;
inline constexpr uint32_t SD_CARD_STORAGE = 0x00020001;

struct Shared {
    std::mutex mutex;
    // Signalled (after the mutex is released) when an event is queued and when
    // the phone is disconnected.
    std::condition_variable changed;
    State state;
};

// Refuses a file path that has no component, or a component that is ".", ".."
// or holds a NUL byte: such a file could never be reached by a path. The
// message names the field "path".
Status check_file_path(std::string_view path);

class MockPhone {
  public:
    // The state, held under the phone's mutex for as long as this lives.
    class Locked {
      public:
        Locked(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), lock_(shared_->mutex) {}
        State* operator->() const { return &shared_->state; }
        State& operator*() const { return shared_->state; }

      private:
        std::shared_ptr<Shared> shared_;
        std::unique_lock<std::mutex> lock_;
    };

    // An empty phone: no storages, no objects, unlocked, connected, no events.
    static MockPhone new_(MockConfig config = {});
    // The default phone with the sample storage, folders and files.
    static MockPhone sample();
    // The default phone with one internal storage and ten empty folders.
    static MockPhone bare();

    void add_storage(uint32_t id, std::string name, uint64_t capacity, bool removable);
    // Creates every missing folder along the path; the last folder's handle, 0 for
    // a path without components.
    uint32_t add_folder(uint32_t storage, std::string_view path);
    Result<uint32_t> add_file(uint32_t storage, std::string_view path, ByteString bytes, int64_t mtime);
    Result<uint32_t> add_synthetic_file(uint32_t storage, std::string_view path, uint64_t size, uint8_t seed,
                                        int64_t mtime);
    // Makes the missing parent folders and inserts a new file named by the last
    // component (an existing object of that name stays). Fails, changing nothing,
    // on a path check_file_path refuses and on held content over the limit.
    Result<uint32_t> add_content(uint32_t storage, std::string_view path, Content content, int64_t mtime);
    void set_media(uint32_t storage, std::string_view path, std::optional<int64_t> taken,
                   std::optional<uint32_t> duration_ms);
    // Shows or hides the storages; queues StoreRemoved (locking) or StoreAdded
    // (unlocking) for each storage when the state changes.
    void set_locked(bool locked);
    // add_file, then an ObjectAdded event with the new handle.
    Result<uint32_t> phone_adds_file(uint32_t storage, std::string_view path, ByteString bytes, int64_t mtime);
    // Removes the object at the path and everything below it, then queues an
    // ObjectRemoved event; false, and no event, when the path names nothing.
    bool phone_removes(uint32_t storage, std::string_view path);
    void emit_event(uint16_t code, const std::vector<uint32_t>& params);
    void disconnect();
    // A new connection: numbers it, clears `disconnected` and `events_taken`;
    // every transport and event source of an earlier connection stays dead.
    std::unique_ptr<MockTransport> transport() const;
    Locked lock() const { return Locked(shared_); }

    const std::shared_ptr<Shared>& shared() const { return shared_; }

  private:
    explicit MockPhone(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
};

} // namespace qx::mock
