// The USB transport over a fake USB device: endpoint discovery, the claim, bulk
// transfers with their time-out handling, the class requests and the event
// endpoint. Every library call the transport makes is logged as text, so the
// sequences are asserted exactly.
#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usb/transport.hpp"
#include "usb/usb_io.hpp"

namespace {

using namespace std::chrono_literals;
using qx::error::Error;
using qx::usb::io::Completion;
using qx::usb::io::TransferStatus;
using qx::usb::transport::UsbTransport;
namespace io = qx::usb::io;
using Log = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

std::string hex(uint8_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02x", v);
    return b;
}

// Bytes are separated by single spaces with none at the end, and an empty span gives "[]". The
// expected logs spell out payloads in exactly this form. Each piece needs three chars, two digits
// and the terminator, so the four-byte buffer is enough.
std::string dump(std::span<const uint8_t> bytes) {
    std::string s = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        if (i) s += ' ';
        s += b;
    }
    return s + "]";
}

// Keeps the case tables short: a failure needs only its status, while a successful transfer also
// names its length.
Completion done(TransferStatus status, size_t length = 0, std::string text = {}) {
    return Completion{status, length, std::move(text)};
}

// How one submitted transfer ends.
struct Outcome {
    // With false the transfer stays pending until it is cancelled or a test ends it through
    // complete_oldest.
    bool immediate = true;               // completes as soon as it is submitted
    Completion completion;               // for an IN transfer the length is taken from `data`
    Bytes data;                          // what an IN transfer receives
    std::optional<Completion> on_cancel; // how a cancelled transfer ends (default: Cancelled)
    int waits_after_cancel = 0;          // one-second waits that still find it pending after cancel
};

Outcome completes(Bytes data) {
    Outcome o;
    // The size has to be read before `data` is moved in the next statement; afterwards the
    // vector's size could no longer be relied on and the completion might report the wrong length.
    o.completion = done(TransferStatus::Completed, data.size());
    o.data = std::move(data);
    return o;
}
Outcome completes_as(Completion c) {
    Outcome o;
    o.completion = std::move(c);
    return o;
}
// Models a phone that doesn't answer. The other defaults still apply, so a cancel ends it at once
// with the status Cancelled unless the test sets on_cancel or waits_after_cancel.
Outcome never_completes() {
    Outcome o;
    o.immediate = false;
    return o;
}

class FakeDevice;

// A scripted transfer with no thread or clock behind it. submit takes the next Outcome of its
// endpoint; the transfer then ends inside submit, inside cancel, inside a later wait, or when the
// test calls finish through the device. The result is parked in done_ until wait collects it, so a
// transfer can be finished and no longer pending while its completion is still unread.
class FakeTransfer final : public io::Transfer {
  public:
    FakeTransfer(FakeDevice& dev, uint8_t ep) : dev_(dev), ep_(ep) {}
    ~FakeTransfer() override;

    io::LibStatus submit(std::span<uint8_t> buffer) override;
    void cancel() override;
    std::optional<Completion> wait(qx::usb::io::Duration timeout) override;

    // Copies at most what the submitted buffer can hold, so an oversized script can't write past
    // it. The completion is stored unchanged: its length is whatever the test gave, even if that
    // differs from the number of bytes copied.
    void finish(Completion c, const Bytes& data) {
        if (!data.empty()) std::copy_n(data.begin(), std::min(data.size(), buffer_.size()), buffer_.begin());
        done_ = std::move(c);
        pending_ = false;
    }
    bool pending() const { return pending_; }
    uint8_t endpoint() const { return ep_; }
    uint64_t sequence() const { return sequence_; }

  private:
    // Position in the device-wide order of submissions, renewed by each accepted submit; 0 means
    // the transfer was not accepted yet.
    uint64_t sequence_ = 0;
    FakeDevice& dev_;
    uint8_t ep_;
    // Only a view of the caller's memory, which must stay alive until the transfer is finished,
    // because finish writes received bytes into it.
    std::span<uint8_t> buffer_;
    Outcome outcome_;
    bool pending_ = false;
    bool cancelled_ = false;
    std::optional<Completion> done_;
};

// Plays the phone and the USB library at once. Tests fill the public maps and queues beforehand,
// the transport drives the overridden methods, and `log` records the calls in order, including
// those that then fail. The log is the main thing compared, so changing the format of a line here
// breaks the expectations of many tests.
class FakeDevice final : public io::Device {
  public:
    std::optional<io::ConfigDescriptor> config;
    std::optional<io::LibError> claim_error;
    std::map<uint8_t, io::LibError> clear_halt_errors;
    std::map<uint8_t, io::LibError> submit_errors;
    std::map<uint8_t, std::deque<Outcome>> outcomes; // by endpoint; none left: the transfer stays pending
    struct ControlAnswer {
        Completion completion;
        Bytes data;
    };
    std::deque<ControlAnswer> control_answers; // none left: completes with the whole length
    Log log;
    // Non-owning. A transfer enters on its first accepted submit and removes itself in its
    // destructor, so the device has to outlive the transfers made from it.
    std::vector<FakeTransfer*> transfers;

    std::optional<io::ConfigDescriptor> active_config() override { return config; }

    io::LibStatus claim_interface(uint8_t n) override {
        log.push_back("claim " + std::to_string(n));
        if (claim_error) return std::unexpected(*claim_error);
        return {};
    }
    void release_interface(uint8_t n) override { log.push_back("release " + std::to_string(n)); }

    io::LibStatus clear_halt(uint8_t ep) override {
        log.push_back("clear_halt " + hex(ep));
        if (auto it = clear_halt_errors.find(ep); it != clear_halt_errors.end()) return std::unexpected(it->second);
        return {};
    }

    Completion control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, std::span<uint8_t> data,
                       io::Duration timeout) override {
        std::string line = "control " + hex(type) + " " + hex(request) + " " + std::to_string(value) + " " +
                           std::to_string(index) + " ";
        // For an IN request the buffer has no meaningful content yet, so only its size is logged;
        // for an OUT request the bytes themselves are logged and can be checked. Bit 0x80 of the
        // request type is the USB direction bit.
        line += (type & 0x80) ? "in " + std::to_string(data.size()) : dump(data);
        log.push_back(line + " " + std::to_string(timeout.count()) + "ms");
        if (control_answers.empty()) return done(TransferStatus::Completed, data.size());
        ControlAnswer a = control_answers.front();
        control_answers.pop_front();
        // The scripted data is clamped to the caller's buffer, and the completion is returned as
        // given. The two are independent, which lets a test state any reported length.
        std::copy_n(a.data.begin(), std::min(a.data.size(), data.size()), data.begin());
        return a.completion;
    }

    std::unique_ptr<io::Transfer> bulk_transfer(uint8_t ep) override {
        return std::make_unique<FakeTransfer>(*this, ep);
    }
    std::unique_ptr<io::Transfer> interrupt_transfer(uint8_t ep) override {
        return std::make_unique<FakeTransfer>(*this, ep);
    }

    // Lets tests prove that a failing operation left nothing running on an endpoint, which the log
    // alone doesn't show.
    int pending_on(uint8_t ep) const {
        int n = 0;
        for (auto* t : transfers) n += (t->endpoint() == ep && t->pending()) ? 1 : 0;
        return n;
    }

    // Completes the oldest pending transfer of an endpoint, as the phone would.
    void complete_oldest(uint8_t ep, Completion c, const Bytes& data = {}) {
        // Order must come from the sequence number, not from the position in the vector, because a
        // resubmitted transfer keeps its place. If the first of two transfers is submitted again,
        // the sequence numbers by position are 3 and 2, and the second one is now the oldest.
        FakeTransfer* oldest = nullptr;
        for (auto* t : transfers) {
            if (t->endpoint() == ep && t->pending() && (!oldest || t->sequence() < oldest->sequence())) oldest = t;
        }
        // Reports a test that expects more pending transfers than there are. The return is needed
        // since ADD_FAILURE doesn't stop the function and `oldest` is null.
        if (!oldest) {
            ADD_FAILURE() << "no pending transfer on " << hex(ep);
            return;
        }
        oldest->finish(std::move(c), data);
    }

    uint64_t submissions = 0;
};

// Enforces a rule on every test that uses the fake: a transfer must be finished before it is
// destroyed. Code that returns early without cancelling and waiting fails here even if its log was
// not checked. Removing the pointer keeps later scans of the device's list from touching freed
// memory.
FakeTransfer::~FakeTransfer() {
    EXPECT_FALSE(pending_) << "a transfer on " << hex(ep_) << " was destroyed while pending";
    std::erase(dev_.transfers, this);
}

// Logs first, so a refused submit still shows up. The payload is added only for OUT endpoints,
// whose address has bit 0x80 clear.
io::LibStatus FakeTransfer::submit(std::span<uint8_t> buffer) {
    std::string line = "submit " + hex(ep_) + " " + std::to_string(buffer.size());
    if ((ep_ & 0x80) == 0) line += " " + dump(buffer);
    dev_.log.push_back(line);
    // Leaves before any state changes: a refused transfer isn't pending, isn't listed by the
    // device and uses up no scripted outcome.
    if (auto it = dev_.submit_errors.find(ep_); it != dev_.submit_errors.end()) return std::unexpected(it->second);
    // Event transfers are submitted repeatedly. Adding the pointer each time would make pending_on
    // count one transfer several times.
    if (std::find(dev_.transfers.begin(), dev_.transfers.end(), this) == dev_.transfers.end()) {
        dev_.transfers.push_back(this);
    }
    buffer_ = buffer;
    sequence_ = ++dev_.submissions;
    pending_ = true;
    cancelled_ = false;
    // Drops an uncollected completion from the previous round, so that wait can't hand it out as
    // the result of this submission.
    done_.reset();
    auto& queue = dev_.outcomes[ep_];
    outcome_ = queue.empty() ? never_completes() : queue.front();
    if (!queue.empty()) queue.pop_front();
    // Must come after buffer_ and pending_ are set, since finish copies into the buffer and clears
    // the flag; in the reverse order the transfer would stay marked as pending.
    if (outcome_.immediate) finish(outcome_.completion, outcome_.data);
    return {};
}

// The call is logged even when the transfer has already finished, as happens to a queued read that
// completed before its queue was cancelled. In that case the stored completion stays intact, so
// the bytes it received can still be reported.
void FakeTransfer::cancel() {
    dev_.log.push_back("cancel " + hex(ep_));
    if (!pending_) return;
    cancelled_ = true;
    // Without scripted waits the cancellation takes effect at once, but its completion must still
    // be collected by wait. An on_cancel of Completed models a transfer that wins the race against
    // its own cancellation.
    if (outcome_.waits_after_cancel == 0) finish(outcome_.on_cancel.value_or(done(TransferStatus::Cancelled)), {});
}

// Returns immediately in either case; the timeout is only logged, so a seven-second time-out costs
// the test no time. An empty result means still pending, or already collected.
std::optional<Completion> FakeTransfer::wait(io::Duration timeout) {
    dev_.log.push_back("wait " + hex(ep_) + " " + std::to_string(timeout.count()) + "ms");
    // Counts down only after a cancel. With waits_after_cancel at 3, the first two waits leave 2
    // and 1 and return nothing, and the third reaches 0, finishes the transfer and returns its
    // completion.
    if (pending_ && cancelled_ && --outcome_.waits_after_cancel <= 0) {
        finish(outcome_.on_cancel.value_or(done(TransferStatus::Cancelled)), {});
    }
    if (!done_) return std::nullopt;
    auto c = std::move(done_);
    // Moving from an optional leaves it engaged, so without this reset a second wait would return
    // an emptied completion instead of nothing.
    done_.reset();
    return c;
}

// The USB transfer type codes, used as the middle field of the endpoint descriptors below.
constexpr uint8_t BULK = 0x02, INTERRUPT = 0x03;

io::InterfaceDescriptor itf(uint8_t number, uint8_t alt, std::vector<io::EndpointDescriptor> eps) {
    return io::InterfaceDescriptor{number, alt, std::move(eps)};
}

// A typical MTP interface 0: bulk IN 0x81, bulk OUT 0x02, interrupt IN 0x83.
io::ConfigDescriptor phone_config(uint16_t bulk_packet = 512, uint16_t interrupt_packet = 28) {
    // An interrupt packet of 28 bytes gives event buffers of 84, since 2 * 28 = 56 is below the
    // minimum of 64 and 3 * 28 = 84 is the next multiple. That is where the 84 in the event logs
    // comes from.
    return io::ConfigDescriptor{
        {itf(0, 0, {{0x81, BULK, bulk_packet}, {0x02, BULK, bulk_packet}, {0x83, INTERRUPT, interrupt_packet}})}};
}

// The same without an event endpoint.
io::ConfigDescriptor bulk_only_config() {
    // With no event endpoint the claim submits no transfers, so logs and pending counts contain
    // only what the bulk test itself caused.
    return io::ConfigDescriptor{{itf(0, 0, {{0x81, BULK, 512}, {0x02, BULK, 512}})}};
}

class UsbTransportTest : public ::testing::Test {
  protected:
    // Shared with the transport, so a test can still read the log after the transport is gone and
    // has released the interface.
    std::shared_ptr<FakeDevice> dev = std::make_shared<FakeDevice>();

    std::unique_ptr<UsbTransport> claim(io::ConfigDescriptor cfg = phone_config(), uint8_t number = 0) {
        dev->config = std::move(cfg);
        auto t = UsbTransport::claim(dev, number);
        EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().message());
        // Removes the claim and the event submissions, so each expected log starts with the test's
        // own first call. Tests about the claim itself call UsbTransport::claim directly instead.
        dev->log.clear();
        return t ? std::move(*t) : nullptr;
    }
};

// ---- claim ----

TEST_F(UsbTransportTest, ClaimFindsEndpointsInAlternateSettingZeroOnly) {
    // The endpoints must belong to the wanted interface number in alternate setting 0, and both
    // bulk directions are required while the interrupt IN is optional. The first listed endpoint
    // of a kind wins, so 0x84 is chosen over 0x81. A packet size of 0 becomes 1, which keeps later
    // arithmetic such as a remainder by the packet size defined.
    struct Case {
        const char* name;
        std::optional<io::ConfigDescriptor> config;
        uint8_t number;
        bool ok;
        uint8_t in, out;
        size_t packet;
        bool events;
    };
    const std::vector<Case> cases = {
        {"typical", phone_config(), 0, true, 0x81, 0x02, 512, true},
        {"bulk only in alternate setting 1",
         io::ConfigDescriptor{{itf(0, 0, {{0x83, INTERRUPT, 8}}), itf(0, 1, {{0x81, BULK, 512}, {0x02, BULK, 512}})}},
         0, false, 0, 0, 0, false},
        {"no active configuration", std::nullopt, 0, false, 0, 0, 0, false},
        {"only a bulk IN", io::ConfigDescriptor{{itf(0, 0, {{0x81, BULK, 512}})}}, 0, false, 0, 0, 0, false},
        {"two bulk IN: the first listed",
         io::ConfigDescriptor{{itf(0, 0, {{0x84, BULK, 64}, {0x01, BULK, 64}, {0x81, BULK, 512}, {0x02, BULK, 512}})}},
         0, true, 0x84, 0x01, 64, false},
        {"another interface number",
         io::ConfigDescriptor{{itf(0, 0, {{0x81, BULK, 512}, {0x02, BULK, 512}}),
                               itf(1, 0, {{0x85, BULK, 64}, {0x06, BULK, 64}, {0x87, INTERRUPT, 8}})}},
         1, true, 0x85, 0x06, 64, true},
        {"max packet size 0 counts as 1", io::ConfigDescriptor{{itf(0, 0, {{0x81, BULK, 0}, {0x02, BULK, 0}})}}, 0,
         true, 0x81, 0x02, 1, false},
        {"an interrupt OUT is no event endpoint",
         io::ConfigDescriptor{{itf(0, 0, {{0x81, BULK, 512}, {0x02, BULK, 512}, {0x03, INTERRUPT, 8}})}}, 0, true, 0x81,
         0x02, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device per case keeps one configuration's claim and log from leaking into the
        // next.
        auto d = std::make_shared<FakeDevice>();
        d->config = c.config;
        auto t = UsbTransport::claim(d, c.number);
        ASSERT_EQ(t.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(t.error().message(), "USB error: the phone's file transfer interface has no bulk endpoints");
            // The endpoint check has to run before the interface is claimed; otherwise a phone
            // without usable endpoints would be claimed for nothing and need releasing.
            EXPECT_TRUE(d->log.empty()) << "nothing is claimed";
            continue;
        }
        EXPECT_EQ((*t)->bulk_in(), c.in);
        EXPECT_EQ((*t)->bulk_out(), c.out);
        EXPECT_EQ((*t)->max_packet_size(), c.packet);
        EXPECT_EQ((*t)->interface_number(), c.number);
        auto events = (*t)->take_event_source();
        EXPECT_EQ(events != nullptr, c.events);
        // Asked again even where the first answer was already null, so the second call must return
        // null for both kinds of phone.
        EXPECT_EQ((*t)->take_event_source(), nullptr) << "the event source is given once";
    }
}

// The library's text reaches the user only for Access and Other. Busy and NoDevice become their
// own error variants with fixed messages, so "Access denied" must not appear there.
TEST_F(UsbTransportTest, ClaimFailuresMapByLibraryErrorKind) {
    struct Case {
        io::ErrorKind kind;
        Error::Variant variant;
        std::string message;
    };
    const std::vector<Case> cases = {
        {io::ErrorKind::Busy, Error::Variant::Busy,
         "Another app is using the phone. Quit apps that import photos or transfer files (Files, Shotwell, "
         "digiKam, gMTP), then unplug the phone and plug it in again."},
        {io::ErrorKind::NoDevice, Error::Variant::Disconnected, "The phone was disconnected"},
        {io::ErrorKind::Access, Error::Variant::Usb, "USB error: permission denied (Access denied)"},
        {io::ErrorKind::Other, Error::Variant::Usb, "USB error: Access denied"},
    };
    for (const Case& c : cases) {
        auto d = std::make_shared<FakeDevice>();
        d->config = phone_config();
        d->claim_error = io::LibError{c.kind, "Access denied"};
        auto t = UsbTransport::claim(d, 0);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().variant(), c.variant);
        EXPECT_EQ(t.error().message(), c.message);
        // Even for Busy the claim names no holder; the message is therefore the general one that
        // busy_error gives without an owner.
        EXPECT_EQ(t.error().owner(), nullptr);
        EXPECT_EQ(d->log, Log{"claim 0"}) << "nothing else is touched";
    }
}

TEST_F(UsbTransportTest, ClaimSubmitsTwoEventTransfersAndReleasesAfterTheLastUser) {
    dev->config = phone_config(512, 8);
    auto t = UsbTransport::claim(dev, 0);
    ASSERT_TRUE(t.has_value());
    // Two transfers are kept submitted so that one can still receive while the other's event is
    // handled. The packet size of 8 is rounded up to a 64-byte buffer.
    EXPECT_EQ(dev->log, (Log{"claim 0", "submit 0x83 64", "submit 0x83 64"}));
    EXPECT_EQ(dev->pending_on(0x83), 2);

    auto events = (*t)->take_event_source();
    ASSERT_NE(events, nullptr);
    dev->log.clear();
    // The transport and its event source hold the claim jointly. Dropping the transport first must
    // not release the interface under event transfers that are still pending.
    t->reset();
    EXPECT_TRUE(dev->log.empty()) << "the event source still holds the claim";
    events.reset();
    // Both cancels go out before either wait, so the cancellations overlap instead of each adding
    // its own delay. The release comes last, once no transfer uses the interface any more.
    EXPECT_EQ(dev->log, (Log{"cancel 0x83", "cancel 0x83", "wait 0x83 1000ms", "wait 0x83 1000ms", "release 0"}));
}

// Events are optional: the refused submit must not fail the claim, so files can still be
// transferred. The helper itself checks that the claim succeeded.
TEST_F(UsbTransportTest, EventEndpointThatCannotBeOpenedLeavesNoEventSource) {
    dev->submit_errors[0x83] = io::LibError{io::ErrorKind::Other, "Input/Output Error"};
    auto t = claim();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->take_event_source(), nullptr);
}

// Rounds up to whole packets with a floor of 64 bytes: 48 needs two packets and gives 96, while
// 100 is already above the floor and stays. A packet size of 0 must give 64 rather than divide by
// zero.
TEST(UsbEventBufferSize, SmallestPacketMultipleOfAtLeast64) {
    const std::vector<std::pair<uint16_t, size_t>> cases = {{8, 64},  {64, 64},   {1024, 1024}, {0, 64},
                                                            {48, 96}, {100, 100}, {1, 64}};
    for (auto [packet, size] : cases) EXPECT_EQ(qx::usb::transport::event_buffer_size(packet), size) << packet;
}

// ---- bulk transfers ----

TEST_F(UsbTransportTest, WriteOutcomes) {
    // Each row pairs a scripted ending with the exact calls it may cause. Success requires that
    // all bytes were written, so 1 of 4 is an error even though the transfer completed. A stall
    // leaves the halt in place, unlike on the read side. After a time-out the write cancels and
    // keeps waiting in one-second steps until the transfer is really finished.
    struct Case {
        const char* name;
        Outcome outcome;
        size_t bytes;
        std::optional<std::string> error; // message, or success
        Log log;
    };
    // The data went out while the cancel was under way. It has to count as written, because
    // reporting a time-out could make a caller send the same bytes twice.
    Outcome late = never_completes();
    late.on_cancel = done(TransferStatus::Completed, 4);
    Outcome slow = never_completes();
    slow.waits_after_cancel = 3;
    const std::vector<Case> cases = {
        {"completes",
         completes_as(done(TransferStatus::Completed, 4)),
         4,
         std::nullopt,
         {"submit 0x02 4 [00 01 02 03]", "wait 0x02 7000ms"}},
        {"zero-length packet",
         completes_as(done(TransferStatus::Completed, 0)),
         0,
         std::nullopt,
         {"submit 0x02 0 []", "wait 0x02 7000ms"}},
        {"short write",
         completes_as(done(TransferStatus::Completed, 1)),
         4,
         "USB error: wrote 1 of 4 bytes",
         {"submit 0x02 4 [00 01 02 03]", "wait 0x02 7000ms"}},
        {"stall does not clear the halt",
         completes_as(done(TransferStatus::Stall)),
         4,
         "USB error: the phone stalled the transfer",
         {"submit 0x02 4 [00 01 02 03]", "wait 0x02 7000ms"}},
        {"disconnected",
         completes_as(done(TransferStatus::NoDevice)),
         4,
         "The phone was disconnected",
         {"submit 0x02 4 [00 01 02 03]", "wait 0x02 7000ms"}},
        {"other failure",
         completes_as(done(TransferStatus::Error, 0, "Input/Output Error")),
         4,
         "USB error: Input/Output Error",
         {"submit 0x02 4 [00 01 02 03]", "wait 0x02 7000ms"}},
        {"time-out cancels and waits",
         never_completes(),
         4,
         "The phone didn't answer in time",
         {"submit 0x02 4 [00 01 02 03]", "wait 0x02 7000ms", "cancel 0x02", "wait 0x02 1000ms"}},
        {"completes while being cancelled",
         late,
         4,
         std::nullopt,
         {"submit 0x02 4 [00 01 02 03]", "wait 0x02 7000ms", "cancel 0x02", "wait 0x02 1000ms"}},
        {"slow cancellation is waited for",
         slow,
         4,
         "The phone didn't answer in time",
         {"submit 0x02 4 [00 01 02 03]", "wait 0x02 7000ms", "cancel 0x02", "wait 0x02 1000ms", "wait 0x02 1000ms",
          "wait 0x02 1000ms"}},
    };
    // One transport serves all rows, so a transfer left behind by one case would disturb the next;
    // the pending check at the end of each round guards against that.
    auto t = claim(bulk_only_config());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->log.clear();
        dev->outcomes[0x02] = {c.outcome};
        const Bytes data = {0, 1, 2, 3};
        // The span is cut to c.bytes, which makes the second row a real zero-length write: it must
        // still be submitted, not skipped as having nothing to do.
        auto r = t->write(std::span(data).first(c.bytes), 7s);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), *c.error);
        } else {
            EXPECT_TRUE(r.has_value()) << r.error().message();
        }
        EXPECT_EQ(dev->log, c.log);
        EXPECT_EQ(dev->pending_on(0x02), 0) << "nothing is left pending";
    }
}

// Reads share the time-out and error handling of writes, with two differences: a shorter answer
// than the 1024-byte buffer is normal and its length is returned, and a stall clears the halt of
// the IN endpoint before the error is given back.
TEST_F(UsbTransportTest, ReadOutcomes) {
    struct Case {
        const char* name;
        Outcome outcome;
        std::optional<std::string> error;
        size_t count;
        Log log;
    };
    const std::vector<Case> cases = {
        {"data", completes({1, 2, 3}), std::nullopt, 3, {"submit 0x81 1024", "wait 0x81 5000ms"}},
        {"zero-length packet", completes({}), std::nullopt, 0, {"submit 0x81 1024", "wait 0x81 5000ms"}},
        {"stall clears the IN halt before answering",
         completes_as(done(TransferStatus::Stall)),
         "USB error: the phone stalled the transfer",
         0,
         {"submit 0x81 1024", "wait 0x81 5000ms", "clear_halt 0x81"}},
        {"time-out",
         never_completes(),
         "The phone didn't answer in time",
         0,
         {"submit 0x81 1024", "wait 0x81 5000ms", "cancel 0x81", "wait 0x81 1000ms"}},
        {"disconnected",
         completes_as(done(TransferStatus::NoDevice)),
         "The phone was disconnected",
         0,
         {"submit 0x81 1024", "wait 0x81 5000ms"}},
    };
    auto t = claim(bulk_only_config());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->log.clear();
        dev->outcomes[0x81] = {c.outcome};
        Bytes buffer(1024);
        auto r = t->read(buffer, 5s);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), *c.error);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(*r, c.count);
            // Compares only the received part; the rest of the buffer is still zero and says
            // nothing about the transfer.
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + *r), c.outcome.data);
        }
        EXPECT_EQ(dev->log, c.log);
    }
}

// Reads behind a failed one could otherwise deliver data that belongs to a later exchange, so a
// failing reap has to empty the queue. On a stall the halt is cleared only after those reads are
// reaped. On a time-out the late read is cancelled and waited for first, then the ones behind it.
TEST_F(UsbTransportTest, QueuedReadsAreReapedInOrderAndAFailureCancelsThoseBehind) {
    struct Case {
        const char* name;
        std::vector<Outcome> outcomes;    // of the three queued reads
        std::vector<size_t> counts;       // answered by the reaps that succeed
        std::optional<std::string> error; // of the reap after them
        Log after_submits;
    };
    // Receives 5 bytes before it is cancelled. In the time-out row they are discarded, since that
    // reap returns only the error.
    Outcome partly = never_completes();
    partly.on_cancel = done(TransferStatus::Cancelled, 5);
    const std::vector<Case> cases = {
        {"all complete",
         {completes({1, 2}), completes({3}), completes({})},
         {2, 1, 0},
         std::nullopt,
         {"wait 0x81 5000ms", "wait 0x81 5000ms", "wait 0x81 5000ms"}},
        {"a stall cancels the rest before the halt is cleared",
         {completes({1}), completes_as(done(TransferStatus::Stall)), never_completes()},
         {1},
         "USB error: the phone stalled the transfer",
         {"wait 0x81 5000ms", "wait 0x81 5000ms", "cancel 0x81", "wait 0x81 1000ms", "clear_halt 0x81"}},
        {"a time-out in the middle",
         {completes({1}), never_completes(), partly},
         {1},
         "The phone didn't answer in time",
         {"wait 0x81 5000ms", "wait 0x81 5000ms", "cancel 0x81", "wait 0x81 1000ms", "cancel 0x81",
          "wait 0x81 1000ms"}},
        {"unplugged",
         {completes_as(done(TransferStatus::NoDevice)), never_completes(), never_completes()},
         {},
         "The phone was disconnected",
         {"wait 0x81 5000ms", "cancel 0x81", "cancel 0x81", "wait 0x81 1000ms", "wait 0x81 1000ms"}},
    };
    auto t = claim(bulk_only_config());
    EXPECT_EQ(t->queue_depth(), UsbTransport::QUEUE_DEPTH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->log.clear();
        // The reads take these endings in submission order, so the first buffer belongs to the
        // first outcome, and a mix-up in reaping shows as wrong data.
        dev->outcomes[0x81] = {c.outcomes.begin(), c.outcomes.end()};
        std::vector<Bytes> buffers(3, Bytes(1024));
        for (Bytes& b : buffers) ASSERT_TRUE(t->queue_read(b).has_value());
        EXPECT_EQ(dev->log, Log(3, "submit 0x81 1024"));
        for (size_t i = 0; i < c.counts.size(); ++i) {
            auto r = t->reap_read(5s);
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(*r, c.counts[i]);
            EXPECT_EQ(Bytes(buffers[i].begin(), buffers[i].begin() + *r), c.outcomes[i].data);
        }
        if (c.error) {
            auto r = t->reap_read(5s);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), *c.error);
            EXPECT_TRUE(t->cancel_queued().empty()) << "nothing is left queued";
        }
        // Skips the three submit lines, which were already compared above.
        EXPECT_EQ(Log(dev->log.begin() + 3, dev->log.end()), c.after_submits);
        EXPECT_EQ(dev->pending_on(0x81), 0);
    }
}

TEST_F(UsbTransportTest, CancellingQueuedReadsAnswersWhatEachReceived) {
    auto t = claim(bulk_only_config());
    Outcome partly = never_completes();
    partly.on_cancel = done(TransferStatus::Cancelled, 5);
    dev->outcomes[0x81] = {completes({1, 2, 3}), partly, never_completes()};
    std::vector<Bytes> buffers(3, Bytes(1024));
    for (Bytes& b : buffers) ASSERT_TRUE(t->queue_read(b).has_value());
    dev->log.clear();
    // One length per queued read, oldest first: 3 for the read that had already completed, 5 for
    // the one interrupted partway and 0 for the one that got nothing. A caller can tell from this
    // which buffers hold usable bytes.
    EXPECT_EQ(t->cancel_queued(), (std::vector<size_t>{3, 5, 0}));
    EXPECT_EQ(dev->log, (Log{"cancel 0x81", "cancel 0x81", "cancel 0x81", "wait 0x81 1000ms", "wait 0x81 1000ms",
                             "wait 0x81 1000ms"}));
    EXPECT_EQ(dev->pending_on(0x81), 0);

    // The queue holds as many as the transport allows, of one direction.
    for (size_t i = 0; i < UsbTransport::QUEUE_DEPTH; ++i) ASSERT_TRUE(t->queue_read(buffers[0]).has_value());
    // Refusing the extra read is not harmless to the others: the whole queue is cancelled with it,
    // so a caller must treat a failed queue_read as the loss of all queued reads.
    EXPECT_FALSE(t->queue_read(buffers[0]).has_value()) << "one more than the depth";
    EXPECT_EQ(dev->pending_on(0x81), 0) << "a refused queue cancels what it held";
    // Shows that the queue is usable again after a refusal, and sets up the mixed-direction case
    // with one pending read.
    ASSERT_TRUE(t->queue_read(buffers[0]).has_value());
    // The queue holds a single direction at a time. A write behind a read is refused, and the read
    // is cancelled just as when the depth is exceeded.
    EXPECT_FALSE(t->queue_write(buffers[1]).has_value()) << "a write behind a read";
    EXPECT_EQ(dev->pending_on(0x81), 0);
}

TEST_F(UsbTransportTest, QueuedWritesFailLikeWritesAndCancelThoseBehind) {
    struct Case {
        const char* name;
        Outcome second;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"short write", completes_as(done(TransferStatus::Completed, 1)), "USB error: wrote 1 of 4 bytes"},
        {"stall", completes_as(done(TransferStatus::Stall)), "USB error: the phone stalled the transfer"},
        {"time-out", never_completes(), "The phone didn't answer in time"},
    };
    auto t = claim(bulk_only_config());
    const Bytes data = {0, 1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->log.clear();
        // The third write never ends by itself, so a zero pending count afterwards can only come
        // from the failing reap having cancelled it.
        dev->outcomes[0x02] = {completes_as(done(TransferStatus::Completed, 4)), c.second, never_completes()};
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(t->queue_write(data).has_value());
        ASSERT_TRUE(t->reap_write(7s).has_value());
        auto r = t->reap_write(7s);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), c.error);
        EXPECT_EQ(dev->pending_on(0x02), 0) << "the write behind was cancelled and reaped";
        EXPECT_EQ(std::count(dev->log.begin(), dev->log.end(), "clear_halt 0x02"), 0) << "as write, no halt clearing";
    }
}

// Callers recognise a stall by finding this word in the message, so rewording the text without it
// would break them while everything still compiles.
TEST_F(UsbTransportTest, StallTextCarriesTheWordTheSessionLooksFor) {
    EXPECT_NE(std::string(qx::usb::transport::STALL_TEXT).find("stall"), std::string::npos);
}

// ---- class requests ----

TEST_F(UsbTransportTest, ClassRequestsAreSentWithTheirFields) {
    auto t = claim();
    ASSERT_TRUE(t->cancel_transaction(0x12345678).has_value());
    ASSERT_TRUE(t->reset_device().has_value());
    // The last four bytes are the transaction id with the low byte first: 0x12345678 becomes 78 56
    // 34 12. The reset carries no data, hence the empty brackets.
    EXPECT_EQ(dev->log, (Log{"control 0x21 0x64 0 0 [01 40 78 56 34 12] 5000ms", "control 0x21 0x66 0 0 [] 5000ms"}));

    // The interface number is the index.
    auto d = std::make_shared<FakeDevice>();
    // Interface 3 is used because with interface 0 a hard-coded index would go unnoticed.
    d->config = io::ConfigDescriptor{{itf(3, 0, {{0x81, BULK, 512}, {0x02, BULK, 512}})}};
    auto t3 = UsbTransport::claim(d, 3);
    ASSERT_TRUE(t3.has_value());
    d->log.clear();
    d->control_answers.push_back({done(TransferStatus::Completed, 4), {0x04, 0x00, 0x01, 0x20}});
    auto status = (*t3)->device_status();
    ASSERT_TRUE(status.has_value());
    // The status is read from bytes 2 and 3, low byte first, so 0x01 0x20 gives 0x2001.
    EXPECT_EQ(*status, 0x2001);
    EXPECT_EQ(d->log, (Log{"control 0xa1 0x67 0 3 in 32 5000ms"}));
}

// At least four bytes are needed to reach the whole status, so three are refused rather than read
// past the end of what arrived. Longer answers are accepted and the extra bytes ignored. Transfer
// failures keep the same messages as bulk transfers.
TEST_F(UsbTransportTest, DeviceStatusAnswers) {
    struct Case {
        Completion completion;
        Bytes data;
        std::optional<uint16_t> status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {done(TransferStatus::Completed, 4), {0x04, 0x00, 0x01, 0x20}, 0x2001, ""},
        {done(TransferStatus::Completed, 8), {0x08, 0x00, 0x19, 0x20, 0, 0, 0, 0}, 0x2019, ""},
        {done(TransferStatus::Completed, 3),
         {0x04, 0x00, 0x01},
         std::nullopt,
         "The phone sent an unexpected answer: short device status"},
        {done(TransferStatus::Completed, 0),
         {},
         std::nullopt,
         "The phone sent an unexpected answer: short device status"},
        {done(TransferStatus::Stall), {}, std::nullopt, "USB error: the phone stalled the transfer"},
        {done(TransferStatus::TimedOut), {}, std::nullopt, "The phone didn't answer in time"},
        {done(TransferStatus::NoDevice), {}, std::nullopt, "The phone was disconnected"},
    };
    auto t = claim();
    for (const Case& c : cases) {
        dev->control_answers.push_back({c.completion, c.data});
        auto r = t->device_status();
        if (c.status) {
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(*r, *c.status);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
}

// A failure on the IN endpoint must not keep the OUT endpoint from being tried, or it would stay
// halted. When both fail, the IN error is the one returned, so the disconnect seen on the OUT side
// is not reported in the last row.
TEST_F(UsbTransportTest, ClearHaltsTriesBothAndReportsTheFirstFailure) {
    struct Case {
        bool in_fails, out_fails;
        std::string error;
    };
    const std::vector<Case> cases = {
        {false, false, ""},
        {true, false, "USB error: in failed"},
        {false, true, "The phone was disconnected"},
        {true, true, "USB error: in failed"},
    };
    auto t = claim();
    for (const Case& c : cases) {
        dev->log.clear();
        dev->clear_halt_errors.clear();
        if (c.in_fails) dev->clear_halt_errors[0x81] = {io::ErrorKind::Other, "in failed"};
        if (c.out_fails) dev->clear_halt_errors[0x02] = {io::ErrorKind::NoDevice, "No such device"};
        auto r = t->clear_halts();
        EXPECT_EQ(dev->log, (Log{"clear_halt 0x81", "clear_halt 0x02"}));
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value());
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
}

// ---- events ----

TEST_F(UsbTransportTest, NextEventWithNothingPendingKeepsBothTransfers) {
    auto t = claim();
    auto events = t->take_event_source();
    dev->log.clear();
    auto r = events->next_event(250ms);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
    // A quiet phone is the normal case, so a time-out here is success without an event. Unlike a
    // bulk read it must not cancel anything, and the same transfers go on listening for the next
    // call.
    EXPECT_EQ(dev->log, (Log{"wait 0x83 250ms"}));
    EXPECT_EQ(dev->pending_on(0x83), 2);
}

// A finished event transfer is normally submitted again within the same call, after clearing the
// halt if it stalled, so that two keep listening. Empty and cancelled completions are not errors
// but simply carry no event. A disconnect or another failure is returned without resubmitting,
// which leaves one transfer for the next call to restore.
TEST_F(UsbTransportTest, NextEventCompletions) {
    struct Case {
        const char* name;
        Completion completion;
        Bytes data;
        std::optional<Bytes> event;
        std::string error;
        Log log;
    };
    const Bytes container = {0x10, 0, 0, 0, 4, 0, 0x02, 0x40, 0xff, 0xff, 0xff, 0xff, 7, 0, 0, 0};
    const std::vector<Case> cases = {
        {"data", done(TransferStatus::Completed, 16), container, container, "", {"wait 0x83 100ms", "submit 0x83 84"}},
        {"zero bytes", done(TransferStatus::Completed, 0), {}, std::nullopt, "", {"wait 0x83 100ms", "submit 0x83 84"}},
        {"cancelled", done(TransferStatus::Cancelled), {}, std::nullopt, "", {"wait 0x83 100ms", "submit 0x83 84"}},
        {"stall clears the interrupt halt",
         done(TransferStatus::Stall),
         {},
         std::nullopt,
         "",
         {"wait 0x83 100ms", "clear_halt 0x83", "submit 0x83 84"}},
        {"disconnected",
         done(TransferStatus::NoDevice),
         {},
         std::nullopt,
         "The phone was disconnected",
         {"wait 0x83 100ms"}},
        {"other failure",
         done(TransferStatus::Error, 0, "Overflow"),
         {},
         std::nullopt,
         "USB error: Overflow",
         {"wait 0x83 100ms"}},
    };
    auto t = claim();
    auto events = t->take_event_source();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->log.clear();
        // Only the older of the two transfers is finished, because that is the one next_event
        // waits on; finishing the newer one would look like no event at all.
        dev->complete_oldest(0x83, c.completion, c.data);
        auto r = events->next_event(100ms);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), c.error);
            // The next call submits the missing transfer again.
            dev->log.clear();
            // The missing transfer is submitted before the wait, and the wait then goes to the
            // other one, which is older. It is still pending, so the call succeeds without an
            // event.
            auto again = events->next_event(100ms);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(dev->log, (Log{"submit 0x83 84", "wait 0x83 100ms"}));
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(*r, c.event);
            EXPECT_EQ(dev->log, c.log);
        }
        // Holds for each case, including the failures after their second call, and gives the next
        // row the same starting state.
        EXPECT_EQ(dev->pending_on(0x83), 2);
    }
}

// Both events are ready before the first call. Taking 0xAA resubmits its transfer as the newest,
// so the second call must move on to the other transfer to get 0xBB. Waiting on a fixed transfer
// would find nothing there and leave the second event unread.
TEST_F(UsbTransportTest, EventsArriveInSubmissionOrder) {
    auto t = claim();
    auto events = t->take_event_source();
    dev->complete_oldest(0x83, done(TransferStatus::Completed, 1), {0xAA});
    dev->complete_oldest(0x83, done(TransferStatus::Completed, 1), {0xBB});
    auto first = events->next_event(0ms);
    auto second = events->next_event(0ms);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(**first, Bytes{0xAA});
    EXPECT_EQ(**second, Bytes{0xBB});
}

// Without an event source the transport is the only holder of the claim, so destroying it releases
// the interface at once, with no transfers to cancel first.
TEST_F(UsbTransportTest, ReleasingTheTransportReleasesTheInterfaceLast) {
    auto t = claim(bulk_only_config());
    t.reset();
    EXPECT_EQ(dev->log, (Log{"release 0"}));
}

} // namespace
