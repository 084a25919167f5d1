#include "device/device.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "device/collect.hpp"
#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "ptp/container.hpp"
#include "thread/named_thread.hpp"

namespace qx::device {

namespace op = ptp::codes::op;
using error::Error;

// What the event thread and the phone share: the weak back-reference (empty
// while the phone is still opening) and whether the thread has ended and let
// go of the event source.
struct EventThreadState {
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool filled = false;
    std::weak_ptr<Shared> shared;
    bool ended = false;
    std::thread::id thread_id;
};

namespace {

constexpr transport::Duration EVENT_WAIT{500};
constexpr std::chrono::milliseconds EVENT_ERROR_PAUSE{200};
constexpr int MAX_EVENT_ERRORS = 20;
// How long close waits for the event thread to let go of the event source; it
// asks for events with a 500 ms time-out, so it normally ends well within this.
constexpr std::chrono::milliseconds EVENT_THREAD_END_WAIT{2000};

// Waits until the event thread has let go of the event source (and with it its
// hold on the phone's interface), unless this is the event thread itself (a
// subscriber closing its phone). The thread asks for events with a short
// time-out and sees the stop flag after each.
void wait_for_event_thread(EventThreadState& state) {
    std::unique_lock lock(state.mutex);
    if (state.thread_id == std::this_thread::get_id()) return;
    if (!state.ended_cv.wait_for(lock, EVENT_THREAD_END_WAIT, [&] { return state.ended; }))
        logging::warn("the event thread hasn't let go of the phone yet");
}

void event_loop(transport::EventSource& events, EventThreadState& state, const std::atomic<bool>& stop,
                const session::Sleeper& sleep) {
    int failures = 0;
    while (!stop.load()) {
        auto answer = events.next_event(EVENT_WAIT);

        std::shared_ptr<Shared> shared;
        {
            std::lock_guard lock(state.mutex);
            if (!state.filled) {
                // The phone is still opening: nothing is delivered yet.
                if (!answer && answer.error().is(Error::Variant::Disconnected)) return;
                continue;
            }
            shared = state.shared.lock();
        }
        if (!shared || stop.load()) return;

        if (!answer) {
            if (answer.error().is(Error::Variant::Disconnected)) {
                if (!shared->gone.exchange(true)) emit(*shared, Disconnected{});
                return;
            }
            if (++failures > MAX_EVENT_ERRORS) return;
            if (sleep) {
                sleep(EVENT_ERROR_PAUSE);
            } else {
                std::this_thread::sleep_for(EVENT_ERROR_PAUSE);
            }
            continue;
        }
        if (!*answer) continue; // no event within the wait

        auto container = ptp::container::Params::decode(**answer);
        if (!container || container->type != ptp::container::Type::Event) {
            failures = 0;
            continue;
        }
        const DeviceEvent event = event_from_ptp(container->code, container->params);
        // Where a removed object stood is known only before its removal is
        // taken in.
        std::optional<ObjectPlace> kept;
        if (const auto* removed = std::get_if<ObjectRemoved>(&event)) kept = shared->kept_place(removed->handle);
        shared->note_event(event);
        if (logging::enabled(logging::TRACE)) logging::trace("event " + describe(event));
        emit(*shared, event, std::move(kept));
        failures = 0;
    }
}

} // namespace

namespace {

uint64_t next_opening() {
    static std::atomic<uint64_t> openings{0};
    return ++openings;
}

} // namespace

Shared::Shared(std::string id_, ptp::datasets::DeviceInfo info_, std::optional<backend::Candidate> candidate_,
               std::shared_ptr<std::atomic<bool>> stop_, std::unique_ptr<session::Session> session_,
               std::shared_ptr<EventThreadState> event_thread_)
    : id(std::move(id_)), opening(next_opening()), info(std::move(info_)), candidate(std::move(candidate_)),
      stop(std::move(stop_)), session(std::move(session_)), event_thread(std::move(event_thread_)) {
    if (session) session_now.store(session->session_number());
}

Shared::~Shared() {
    // The event thread and the change thread end at their next turn; the
    // session (released with the members) sends CloseSession when still open
    // and releases the transport.
    stop->store(true);
    teller.stop();
}

namespace {

void call_subscribers(Shared& shared, const DeviceEvent& event) {
    std::vector<std::shared_ptr<const EventCallback>> callbacks;
    {
        std::lock_guard lock(shared.subscriber_lock);
        callbacks.reserve(shared.subscribers.size());
        for (const auto& [id, callback] : shared.subscribers) callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks) (*callback)(event);
}

bool anyone_told(Shared& shared) {
    std::lock_guard lock(shared.subscriber_lock);
    return !shared.resolved_subscribers.empty();
}

} // namespace

void emit(Shared& shared, const DeviceEvent& event, std::optional<ObjectPlace> kept) {
    call_subscribers(shared, event);
    // Nothing is read for an event no one is told.
    if (anyone_told(shared)) shared.teller.tell(shared.weak_from_this(), event, std::move(kept));
}

void emit_now(Shared& shared, const DeviceEvent& event) {
    call_subscribers(shared, event);
    tell_resolved(shared, ResolvedEvent{event});
}

void tell_resolved(Shared& shared, const ResolvedEvent& event) {
    std::vector<std::shared_ptr<const ResolvedCallback>> callbacks;
    {
        std::lock_guard lock(shared.subscriber_lock);
        callbacks.reserve(shared.resolved_subscribers.size());
        for (const auto& [id, callback] : shared.resolved_subscribers) callbacks.push_back(callback);
    }
    for (const auto& callback : callbacks) (*callback)(event);
}

Result<Device> Device::open(std::string id, std::optional<backend::Candidate> candidate,
                            std::unique_ptr<transport::Transport> transport, session::Options options) {
    session::Sleeper sleep = options.sleep;
    auto opened = session::Session::open(std::move(transport), std::move(options));
    if (!opened) return fail(std::move(opened.error()));
    std::unique_ptr<session::Session> session = std::move(*opened);

    std::shared_ptr<transport::EventSource> events = session->transport().take_event_source();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<EventThreadState> state;

    if (events) {
        state = std::make_shared<EventThreadState>();
        // The thread alone holds the event source, so it lets go of it (and of
        // the interface) as soon as it ends, even while the phone still opens.
        auto started =
            thread::spawn_detached("vantorell-events", [events = std::move(events), state, stop, sleep]() mutable {
                {
                    std::lock_guard lock(state->mutex);
                    state->thread_id = std::this_thread::get_id();
                }
                event_loop(*events, *state, *stop, sleep);
                events.reset();
                std::lock_guard lock(state->mutex);
                state->ended = true;
                state->ended_cv.notify_all();
            });
        if (!started) return fail(std::move(started.error()));
    }

    auto info_bytes = call_in_bounded(*session, op::GET_DEVICE_INFO, {}, SMALL_ANSWER_CAP);
    Result<ptp::datasets::DeviceInfo> info =
        info_bytes ? ptp::datasets::DeviceInfo::parse(info_bytes->first) : fail(std::move(info_bytes.error()));
    if (!info) {
        // Let go of the phone before answering, so that opening it again at once
        // finds the interface free: the session's transport first, then the
        // event source, which its thread lets go of once it sees the stop flag.
        stop->store(true);
        session.reset();
        if (state) wait_for_event_thread(*state);
        return fail(std::move(info.error()));
    }

    transport::GoneProbe link_gone = session->transport().gone_probe();
    auto shared = std::make_shared<Shared>(std::move(id), std::move(*info), std::move(candidate), stop,
                                           std::move(session), state);
    shared->link_gone = std::move(link_gone);
    if (state) {
        std::lock_guard lock(state->mutex);
        state->shared = shared;
        state->filled = true;
    }
    logging::info("opened " + shared->info.manufacturer + " " + shared->info.model);
    return Device(std::move(shared));
}

void Device::close() const {
    shared_->stop->store(true);
    {
        std::lock_guard lock(shared_->session_lock);
        if (shared_->session) {
            if (shared_->session->is_open()) {
                // Not to a phone out of step (see Session::~Session).
                if (!shared_->session->out_of_step())
                    (void)shared_->session->transaction(op::CLOSE_SESSION, {}, nullptr, nullptr);
                shared_->session->mark_closed();
            }
            // Releasing the session releases the transport and with it the claim
            // on the phone's interface, so the phone can be opened again.
            shared_->session.reset();
        }
        shared_->gone.store(true);
    }
    // The event source holds the interface too: wait until the event thread has
    // let go of it, unless this is the event thread itself (a subscriber closing).
    if (const auto& state = shared_->event_thread) wait_for_event_thread(*state);
}

bool Device::check_gone() const {
    if (shared_->gone.load()) return true;
    if (!shared_->link_gone || !shared_->link_gone()) return false;
    mark_gone_and_emit();
    return true;
}

void Device::mark_gone_and_emit() const {
    if (!shared_->gone.exchange(true)) emit_now(*shared_, Disconnected{});
}

uint64_t Device::subscribe(EventCallback callback) const {
    const uint64_t id = shared_->next_subscriber.fetch_add(1);
    auto shared_callback = std::make_shared<const EventCallback>(std::move(callback));
    std::lock_guard lock(shared_->subscriber_lock);
    shared_->subscribers.emplace_back(id, std::move(shared_callback));
    return id;
}

uint64_t Device::subscribe_resolved(ResolvedCallback callback) const {
    const uint64_t id = shared_->next_subscriber.fetch_add(1);
    auto shared_callback = std::make_shared<const ResolvedCallback>(std::move(callback));
    std::lock_guard lock(shared_->subscriber_lock);
    shared_->resolved_subscribers.emplace_back(id, std::move(shared_callback));
    return id;
}

void Device::unsubscribe(uint64_t id) const {
    std::lock_guard lock(shared_->subscriber_lock);
    std::erase_if(shared_->subscribers, [id](const auto& s) { return s.first == id; });
    std::erase_if(shared_->resolved_subscribers, [id](const auto& s) { return s.first == id; });
}

bool Device::supports(uint16_t operation) const {
    const auto& ops = shared_->info.operations;
    return std::find(ops.begin(), ops.end(), operation) != ops.end();
}

} // namespace qx::device
