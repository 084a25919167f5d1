// The heap cells behind the interface's opaque handles.
#pragma once

#include <memory>
#include <optional>

#include "device/device.hpp"
#include "manager/device_manager.hpp"
#include "mock/fixture.hpp"
#include "queue/queue.hpp"

// A device manager; a simulated one also holds the simulated backend and phone
// that mock commands act on.
struct QXManager {
    qx::manager::DeviceManager manager;
    std::optional<qx::mock::Simulation> simulation;
};

// One reference to an opened phone.
struct QXDevice {
    qx::device::Device device;
};

// A job queue. Calls work on their own reference, so a snapshot callback that
// frees the queue while a call on it is under way leaves the call a live
// queue; the queue stops when the last reference goes.
struct QXQueue {
    std::shared_ptr<qx::queue::TransferQueue> queue;
};
