// The simulated source of phones: a list of plugged candidates, each optionally
// backed by a simulated phone, that the device manager scans and opens like USB.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "mock/phone.hpp"

namespace qx::mock {

// The candidate of the simulated phone, and of the charging-only phone a fixture
// may plug beside it.
inline constexpr const char* PHONE_ID = "mock-1";
inline constexpr const char* CHARGING_ID = "mock-charging";
// The process id of the owner set by a fixture or a busy command.
inline constexpr uint32_t OWNER_PID = 4242;

struct Slot {
    backend::Candidate candidate;
    // A candidate without a phone cannot be opened.
    std::optional<MockPhone> phone;
};

// The callbacks registered through watch, shared with the watch handles.
struct Watchers {
    std::mutex mutex;
    std::vector<std::pair<uint64_t, backend::Signal>> list;
};

// Keeps one registration; dropping it removes the callbacks registered under its id.
class MockWatch final : public backend::Watch {
  public:
    MockWatch(std::shared_ptr<Watchers> watchers, uint64_t id) : watchers_(std::move(watchers)), id_(id) {}
    ~MockWatch() override;

    uint64_t id() const { return id_; }

  private:
    std::shared_ptr<Watchers> watchers_;
    uint64_t id_;
};

// The charging-only candidate "mock-charging".
backend::Candidate charging_candidate();

class MockBackend final : public backend::Backend {
  public:
    static std::shared_ptr<MockBackend> new_();

    Result<std::vector<backend::Candidate>> scan() override;
    Result<std::unique_ptr<transport::Transport>> open(const backend::Candidate& candidate) override;
    Result<std::unique_ptr<backend::Watch>> watch(backend::Signal signal) override;

    // Plugs the phone as an MTP candidate built from its configuration.
    void plug(const std::string& id, const MockPhone& phone);
    // Replaces any slot with the candidate's id by a new slot at the end.
    void plug_candidate(backend::Candidate candidate, std::optional<MockPhone> phone);
    // Removes the slots with that id and disconnects their phones.
    void unplug(const std::string& id);
    // Sets or clears the owner of the first slot with that id.
    void set_owner(const std::string& id, std::optional<error::Owner> owner);
    // Calls every watcher once, in registration order, with no lock held.
    void notify();

    MockBackend() = default;

  private:
    std::mutex slots_mutex_;
    std::vector<Slot> slots_;
    std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();
    std::atomic<uint64_t> next_watch_id_{0};
};

} // namespace qx::mock
