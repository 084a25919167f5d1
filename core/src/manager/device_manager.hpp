// The entry object of the phone access core: the list of attached phones, its
// changes, and the phones this process has open.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "device/device.hpp"
#include "error/error.hpp"
#include "manager/summary.hpp"
#include "session/session.hpp"

namespace qx::manager {

// Receives each change of the device list; called from any thread.
using EventCallback = std::function<void(const ManagerEvent&)>;

// The waits of the devices thread. Tests shorten them and watch the thread.
struct Timing {
    // After a USB signal, the wait that folds a burst of signals into one rescan.
    std::chrono::milliseconds debounce{300};
    // The longest wait for a signal; when it passes the list may be polled.
    std::chrono::milliseconds poll{2000};
    // Sleeps the debounce wait; the system's sleep when empty.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Called on the devices thread each time a wait for a signal ended
    // without one, before the thread decides whether to poll.
    std::function<void()> on_quiet;
};

struct State {
    std::vector<DeviceSummary> devices;
    std::map<std::string, std::weak_ptr<device::Shared>> opened;
    std::unique_ptr<backend::Watch> watch;
    std::shared_ptr<std::atomic<bool>> stop;
};

class Inner {
  public:
    Inner(std::shared_ptr<backend::Backend> backend, session::Options options);

    // Scans the backend, rebuilds the list, and reports each change to the
    // callback on this thread. Serialised by the scan lock.
    Result<std::vector<DeviceSummary>> rescan();

    const session::Options options;
    const std::shared_ptr<backend::Backend> backend;

    std::mutex scan_lock;
    std::mutex state_lock;
    State state;
    Timing timing; // behind the state lock
    std::mutex callback_lock;
    std::shared_ptr<const EventCallback> callback;
};

class DeviceManager {
  public:
    static DeviceManager with_options(std::shared_ptr<backend::Backend> backend, session::Options options);
    // Default session options.
    static DeviceManager with_backend(std::shared_ptr<backend::Backend> backend);
    // Over USB with the default session options; touches no phone.
    static DeviceManager default_();

    DeviceManager(DeviceManager&&) noexcept = default;
    DeviceManager& operator=(DeviceManager&& other) noexcept;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;
    // Stops watching; the inner state lives on while threads hold it.
    ~DeviceManager();

    // Rescans and answers the new list.
    Result<std::vector<DeviceSummary>> devices();

    // The phone open under `id`, unless it is gone.
    std::optional<device::Device> opened(const std::string& id);

    // Opens the phone with `id`, or hands out the phone already open under it.
    Result<device::Device> open(const std::string& id);

    // Replaces any watcher: reports every known phone as added (no scan), then
    // starts the hot-plug watch and the "vantorell-devices" thread.
    Status start_watching(std::shared_ptr<const EventCallback> callback);

    // Stops the watch and drops the callback; harmless when not watching.
    void stop_watching();

    // The waits of devices threads started from now on.
    void set_timing(Timing timing);

    const std::shared_ptr<Inner>& inner() const { return inner_; }

  private:
    explicit DeviceManager(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

    std::shared_ptr<Inner> inner_;
};

} // namespace qx::manager
