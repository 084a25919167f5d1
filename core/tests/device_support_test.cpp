/*
 * Puts a layer between a device's session and the simulated phone that records the commands and
 * lets tests change the answers. A written command is noted in the shared Link and then either
 * answered by a hook, with the reply queued for later reads, or passed on to the phone. If a hook
 * wants to edit or lose the phone's answer, the next read first collects that answer whole. Events
 * go through a similar wrapper, and EventLog gathers what the device reports to its subscribers.
 * Hooks that concern opening must be set before open_mock, which empties the record once the
 * device is open.
 */
#include "device_support_test.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "mock/transport.hpp"
#include "ptp/codes.hpp"
#include "ptp/container.hpp"
#include "ptp/data.hpp"

namespace qx::testing {

using ptp::container::Header;
using ptp::container::Params;
using ptp::container::Type;

namespace {

// The length in the header includes the 12 bytes of the header itself, so 5 bytes of payload give
// 17. An empty payload still makes a container, which is a data phase without content.
std::vector<uint8_t> data_container(uint16_t code, uint32_t tid, const std::vector<uint8_t>& payload) {
    Header h;
    h.length = static_cast<uint32_t>(12 + payload.size());
    h.type = Type::Data;
    h.code = code;
    h.transaction_id = tid;
    const auto head = h.encode();
    std::vector<uint8_t> out(head.size() + payload.size());
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(payload.begin(), payload.end(), out.begin() + static_cast<ptrdiff_t>(head.size()));
    return out;
}

} // namespace

// Passes the phone's events on, with a hook before and one after each wait. The shared pointer
// keeps the Link alive for as long as the event source exists.
class LinkEvents final : public transport::EventSource {
  public:
    LinkEvents(std::shared_ptr<Link> link, std::unique_ptr<transport::EventSource> inner)
        : link_(std::move(link)), inner_(std::move(inner)) {
        std::lock_guard lock(link_->mutex_);
        link_->events_alive_ = true;
    }
    ~LinkEvents() override {
        // The inner source is released before the flag changes, so whoever waits for the release
        // can rely on both being gone.
        inner_.reset();
        std::lock_guard lock(link_->mutex_);
        link_->events_alive_ = false;
        link_->released_cv_.notify_all();
    }

    Result<std::optional<std::vector<uint8_t>>> next_event(transport::Duration timeout) override {
        {
            // The lock covers just the counter. Held during the wait, it would block the Link's
            // other methods for up to the whole timeout, and a hook that calls one of them would
            // hang.
            std::lock_guard lock(link_->mutex_);
            ++link_->event_waits_;
        }
        std::optional<Result<std::optional<std::vector<uint8_t>>>> answer;
        // The hook may return nothing, in which case the phone's own source is asked.
        if (link_->next_event) answer = link_->next_event();
        if (!answer) answer = inner_->next_event(timeout);
        if (link_->after_event) link_->after_event(*answer);
        return std::move(*answer);
    }

  private:
    std::shared_ptr<Link> link_;
    std::unique_ptr<transport::EventSource> inner_;
};

// Follows the byte stream as a small state machine: write() recognises commands and data phases,
// and read() delivers what write() has prepared. The fields at the end carry that state from one
// call to the next.
class LinkTransport final : public transport::Transport {
  public:
    LinkTransport(std::shared_ptr<Link> link, std::unique_ptr<transport::Transport> inner)
        : link_(std::move(link)), inner_(std::move(inner)) {
        std::lock_guard lock(link_->mutex_);
        link_->transport_alive_ = true;
    }
    ~LinkTransport() override {
        std::lock_guard lock(link_->mutex_);
        link_->transport_alive_ = false;
    }

    size_t max_packet_size() const override { return inner_->max_packet_size(); }

    // Adds data-out bytes to the record of the last command sent.
    void keep_data(std::span<const uint8_t> bytes) {
        std::lock_guard lock(link_->mutex_);
        if (link_->commands_.empty()) return;
        std::vector<uint8_t>& kept = link_->commands_.back().data;
        // The inner minimum keeps the subtraction from going below zero. With a cap of 10 and 8
        // bytes kept, 2 of 5 new bytes are added; with 10 kept, none.
        const size_t n = std::min(bytes.size(), DATA_KEPT - std::min(DATA_KEPT, kept.size()));
        kept.insert(kept.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    }

    Status write(std::span<const uint8_t> bytes, transport::Duration timeout) override {
        if (lost_) return fail(error::Error::disconnected());
        // Must come before any parsing: the later pieces of a data phase are file content and
        // could happen to look like a header.
        if (data_remaining_ > 0) {
            // Never takes off more than is left, as the unsigned count would otherwise wrap round
            // to a huge number.
            data_remaining_ -= std::min<uint64_t>(data_remaining_, bytes.size());
            keep_data(bytes);
            // If a hook has answered the command, the phone never saw it and must not get its data
            // either.
            return swallowing_ ? Status() : inner_->write(bytes, timeout);
        }
        if (bytes.empty()) return swallowing_ ? Status() : inner_->write(bytes, timeout);
        auto header = Header::parse(bytes);
        if (header && header->type == Type::Data) {
            // A data phase with a stated length of 1012 whose first write has 512 bytes leaves 500
            // to follow. Without a stated length just the header is counted, so no further writes
            // are expected.
            const uint64_t total = header->length.value_or(12);
            data_remaining_ = total > bytes.size() ? total - bytes.size() : 0;
            keep_data(bytes.subspan(std::min<size_t>(bytes.size(), 12)));
            return swallowing_ ? Status() : inner_->write(bytes, timeout);
        }
        if (header && header->type == Type::Command) {
            auto command = Params::decode(bytes);
            SentCommand sent{command->code, command->params, {}};
            {
                // Recorded before the hook runs and with the lock released again, so the hook can
                // already find this command in the Link's record.
                std::lock_guard lock(link_->mutex_);
                link_->commands_.push_back(sent);
            }
            // Ends the swallowing of an earlier command, which lasts through its data phase.
            swallowing_ = false;
            if (link_->answer) {
                if (auto answer = link_->answer(sent)) {
                    swallowing_ = true;
                    // Data first and the response after it, as in a real transaction, both with
                    // the command's own transaction id so that the session accepts them.
                    if (answer->data)
                        queue_.push_back(data_container(sent.code, command->transaction_id, *answer->data));
                    queue_.push_back(
                        Params::encode(Type::Response, answer->code, command->transaction_id, answer->params));
                    return {};
                }
            }
            // The answer is merely marked for capture here and collected in read(), because the
            // session may still have a data phase to send before the phone replies.
            const bool edits_info = sent.code == ptp::codes::op::GET_DEVICE_INFO && link_->edit_device_info;
            if (edits_info || link_->edit_response || link_->lose_answer)
                capture_ = std::pair{sent, command->transaction_id};
        }
        return inner_->write(bytes, timeout);
    }

    Result<size_t> read(std::span<uint8_t> into, transport::Duration timeout) override {
        if (lost_) return fail(error::Error::disconnected());
        if (link_->before_read) link_->before_read();
        // Done once for each marked command: the capture clears the mark and fills the queue,
        // which the following lines then serve.
        if (capture_ && queue_.empty()) QX_CHECK(capture_answer(timeout));
        if (!queue_.empty()) {
            std::vector<uint8_t>& front = queue_.front();
            // One read gives bytes of one container at most. A container of 20 bytes read into a
            // buffer of 12 comes as 12 and then 8, with offset_ keeping the place.
            const size_t n = std::min(into.size(), front.size() - offset_);
            std::copy_n(front.begin() + static_cast<ptrdiff_t>(offset_), n, into.begin());
            offset_ += n;
            if (offset_ == front.size()) {
                queue_.pop_front();
                offset_ = 0;
            }
            return n;
        }
        return inner_->read(into, timeout);
    }

    Status cancel_transaction(uint32_t tid) override {
        if (link_->cancel_drops_link) {
            // The phone takes the cancel for its cable pulled: gone for good.
            link_->dropped_ = true;
            return fail(error::Error::disconnected());
        }
        return inner_->cancel_transaction(tid);
    }
    Result<uint16_t> device_status() override {
        if (link_->dropped_ || lost_) return fail(error::Error::disconnected());
        return inner_->device_status();
    }
    Status reset_device() override { return inner_->reset_device(); }
    Status clear_halts() override { return inner_->clear_halts(); }
    transport::GoneProbe gone_probe() const override { return inner_->gone_probe(); }
    std::unique_ptr<transport::EventSource> take_event_source() override {
        auto inner = inner_->take_event_source();
        // A deaf link yields no event source, even though the inner one has been taken and is
        // released here.
        if (!inner || link_->deaf) return nullptr;
        return std::make_unique<LinkEvents>(link_, std::move(inner));
    }

  private:
    // Reads the phone's whole answer to the captured command, edits it and queues
    // the edited containers for the session.
    Status capture_answer(transport::Duration timeout) {
        // A copy, so it stays valid when the mark is cleared on the next line.
        const auto [sent, tid] = *capture_;
        capture_.reset();
        std::vector<uint8_t> buf(inner_->max_packet_size() * 4096);
        std::optional<std::vector<uint8_t>> payload;
        uint16_t code = 0;
        std::vector<uint32_t> params;
        for (;;) {
            size_t n = QX_TRY(inner_->read(buf, timeout));
            // An empty read can be the zero-length packet that ends a data phase; it carries no
            // header to parse.
            if (n == 0) continue;
            auto header = QX_TRY(Header::parse(std::span(buf.data(), n)));
            if (header.type == Type::Data) {
                std::vector<uint8_t> whole(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
                // The stated length includes the header, so reading goes on until the whole
                // container is there.
                while (whole.size() < header.length.value_or(12)) {
                    size_t m = QX_TRY(inner_->read(buf, timeout));
                    whole.insert(whole.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(m));
                }
                payload.emplace(whole.begin() + 12, whole.end());
                continue;
            }
            auto response = QX_TRY(Params::decode(std::span(buf.data(), n)));
            code = response.code;
            params = response.params;
            break;
        }
        // Asked after the phone has answered: the phone has handled the command, but the session
        // sees a broken connection and can't know that.
        if (link_->lose_answer && link_->lose_answer(sent)) {
            lost_ = true;
            return fail(error::Error::disconnected());
        }
        if (payload && sent.code == ptp::codes::op::GET_DEVICE_INFO && link_->edit_device_info) {
            auto info = QX_TRY(ptp::datasets::DeviceInfo::parse(*payload));
            link_->edit_device_info(info);
            // Edited information may have another size, which is why the container is built anew
            // below with its own length.
            payload = info.encode();
        }
        if (link_->edit_response) link_->edit_response(sent, code, params);
        if (payload) queue_.push_back(data_container(sent.code, tid, *payload));
        queue_.push_back(Params::encode(Type::Response, code, tid, params));
        return {};
    }

    std::shared_ptr<Link> link_;
    std::unique_ptr<transport::Transport> inner_;
    // Containers waiting to be read, the oldest in front.
    std::deque<std::vector<uint8_t>> queue_;
    size_t offset_ = 0;
    uint64_t data_remaining_ = 0;
    // The link is gone after an answer it lost.
    bool lost_ = false;
    // True while a hook's answer stands in for the phone's.
    bool swallowing_ = false;
    std::optional<std::pair<SentCommand, uint32_t>> capture_;
};

std::unique_ptr<transport::Transport> Link::wrap(std::unique_ptr<transport::Transport> inner) {
    // Needs a Link that is owned by a shared pointer; shared_from_this throws otherwise.
    return std::make_unique<LinkTransport>(shared_from_this(), std::move(inner));
}

std::vector<SentCommand> Link::commands() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can look through it while other threads go on sending commands.
    return commands_;
}

std::vector<uint16_t> Link::codes() const {
    std::lock_guard lock(mutex_);
    std::vector<uint16_t> out;
    for (const auto& c : commands_) out.push_back(c.code);
    return out;
}

size_t Link::count(uint16_t code) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(commands_.begin(), commands_.end(), [&](const SentCommand& c) { return c.code == code; }));
}

size_t Link::total() const {
    std::lock_guard lock(mutex_);
    return commands_.size();
}

void Link::clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

bool Link::transport_alive() const {
    std::lock_guard lock(mutex_);
    return transport_alive_;
}

bool Link::event_source_alive() const {
    std::lock_guard lock(mutex_);
    return events_alive_;
}

bool Link::wait_event_source_released() const {
    std::unique_lock lock(mutex_);
    // Gives up after 10 seconds and returns false, so a source that is never released fails a test
    // instead of hanging it.
    return released_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !events_alive_; });
}

size_t Link::event_waits() const {
    std::lock_guard lock(mutex_);
    return event_waits_;
}

session::Options quick_options() {
    session::Options o;
    // Pauses between attempts take no time in tests.
    o.sleep = [](session::Duration) {};
    return o;
}

device::Device open_mock(const mock::MockPhone& phone, const std::shared_ptr<Link>& link,
                         std::optional<backend::Candidate> candidate) {
    auto opened = device::Device::open("mock-1", std::move(candidate), link->wrap(phone.transport()), quick_options());
    if (!opened) {
        ADD_FAILURE() << "opening the simulated phone: " << opened.error().message();
        // There is no device to return, and a failed expectation alone doesn't stop the test.
        std::abort();
    }
    // Drops the commands of opening, so tests count from zero.
    link->clear();
    return std::move(*opened);
}

EventLog::EventLog(const device::Device& device) {
    // The callback shares ownership of the state and doesn't refer to the log itself, so an event
    // that comes after the log is gone still has a place to go.
    device.subscribe([state = state_](const device::DeviceEvent& e) {
        std::lock_guard lock(state->mutex);
        state->events.push_back(e);
        state->cv.notify_all();
    });
}

bool EventLog::wait_for(size_t n) {
    std::unique_lock lock(state_->mutex);
    // Events that came before the call count as well, so there is no race between causing an event
    // and waiting for it.
    return state_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return state_->events.size() >= n; });
}

std::vector<device::DeviceEvent> EventLog::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

std::vector<uint8_t> handle_array(const std::vector<uint32_t>& handles) {
    // A PTP array is a count followed by its values: one handle 7 is written as 1, 7.
    ptp::data::Writer w;
    w.u32_array(handles);
    return w.take();
}

} // namespace qx::testing
