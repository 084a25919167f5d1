// The phone's change thread: the events of one opened phone wait here, in the
// order they came, to be told to the subscribers of told changes; an object
// event is told once the object it names is read. It runs from the first event
// told until the phone's shared state is gone, so the event thread never waits
// for a phone read.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "device/resolved_event.hpp"

namespace qx::device {

struct Shared;

class EventTeller {
  public:
    // Queues the event (with the place the kept listings gave a removed
    // object when it came) and starts the change thread when it isn't
    // running. Never waits for the phone.
    void tell(const std::weak_ptr<Shared>& shared, DeviceEvent event, std::optional<ObjectPlace> kept);
    // Drops what waits and ends the change thread at its next turn.
    void stop();

  private:
    struct Waiting {
        DeviceEvent event;
        std::optional<ObjectPlace> kept;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Waiting> waiting;
        bool running = false;
        bool stopped = false;
    };
    static void run(const std::shared_ptr<State>& state, const std::weak_ptr<Shared>& shared);

    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace qx::device
