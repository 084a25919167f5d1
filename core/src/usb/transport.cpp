/*
 * Moves bulk data, class requests and interrupt events between the caller and one claimed
 * interface, turning library results into core errors. Claiming picks the endpoints and prepares
 * four reusable transfers per bulk direction. Single reads and writes submit the first of them and
 * wait; queued ones go round a ring and are reaped oldest first. Waits that run out end in a
 * cancel followed by a wait for the library to let go, because the buffers belong to the caller.
 * The event source shares the claim and can outlive the transport.
 */
#include "usb/transport.hpp"

#include <algorithm>
#include <string>

#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "text/number.hpp"

namespace qx::usb::transport {

using error::Error;

namespace {

// The message of a busy phone whose holder is not known.
constexpr const char* BUSY_UNKNOWN_OWNER =
    "Another app is using the phone. Quit apps that import photos or transfer files (Files, Shotwell, "
    "digiKam, gMTP), then unplug the phone and plug it in again.";

// Five seconds, handed to the control call of each class request; bulk and interrupt transfers
// take their time-out from the caller instead.
constexpr Duration CLASS_REQUEST_TIMEOUT{5000};

// Still-image class requests.
constexpr uint8_t REQUEST_CANCEL = 0x64;
constexpr uint8_t REQUEST_DEVICE_RESET = 0x66;
constexpr uint8_t REQUEST_GET_DEVICE_STATUS = 0x67;
// Request type bits: class request, interface as recipient, data towards the device. The IN type
// below differs only in the top bit, which turns the data direction round.
constexpr uint8_t TYPE_CLASS_INTERFACE_OUT = 0x21;
constexpr uint8_t TYPE_CLASS_INTERFACE_IN = 0xA1;

// Keeps the low eleven bits: 0x1400 gives 0x400, which is 1024 bytes.
uint16_t packet_size_of(uint16_t w_max_packet_size) {
    // Bits 11 and 12 count extra transactions per microframe, not bytes.
    return static_cast<uint16_t>(w_max_packet_size & 0x07FF);
}

} // namespace

// The library's error does not tell who holds the phone, so a busy one gets the general advice.
Error library_error(const io::LibError& e) {
    switch (e.kind) {
    case io::ErrorKind::NoDevice: return Error::disconnected();
    case io::ErrorKind::Busy: return Error::busy(BUSY_UNKNOWN_OWNER);
    case io::ErrorKind::Access: return Error::usb("permission denied (" + e.text + ")");
    case io::ErrorKind::Other: break;
    }
    return Error::usb(e.text);
}

// Cancelled counts as a time-out because a wait that runs out is ended by cancelling the transfer.
// Completed has no error of its own; callers are expected to check for it first.
Error transfer_error(const io::Completion& c) {
    switch (c.status) {
    case io::TransferStatus::Cancelled:
    case io::TransferStatus::TimedOut: return Error::timeout();
    case io::TransferStatus::Stall: return Error::usb(STALL_TEXT);
    case io::TransferStatus::NoDevice: return Error::disconnected();
    case io::TransferStatus::Completed:
    case io::TransferStatus::Error: break;
    }
    return Error::usb(c.text);
}

size_t event_buffer_size(uint16_t max_packet_size) {
    size_t packet = packet_size_of(max_packet_size);
    if (packet == 0) packet = 1;
    // Rounds 64 up to whole packets: a packet size of 28 gives 91 / 28 = 3 packets, so 84 bytes,
    // while 64 or 8 gives 64.
    return (64 + packet - 1) / packet * packet;
}

// Waits for a transfer up to its time-out, then cancels it. A wait that ran
// out long past its deadline spent that time with this computer paused (the
// process stopped, the machine asleep) rather than waiting for the phone: the
// transfer stays on the endpoint, nothing it may have received is lost, and it
// is waited for once more. A transfer that a second pause cuts off failed on
// this computer's account, not the phone's, and its error says so.
io::Completion finish_transfer(io::Transfer& transfer, Duration timeout, bool handle_events, const Clock& clock) {
    auto wait = [&](Duration d) { return handle_events ? transfer.wait_handling_events(d) : transfer.wait(d); };
    auto started = clock();
    // With a time-out of 1000 the wait counts as paused once more than 6000 has passed. An
    // ordinary late wake-up stays within the slack.
    const auto paused = [&] { return clock() - started > timeout + PAUSE_SLACK; };
    std::optional<io::Completion> done = wait(timeout);
    bool waited_again = false;
    if (!done && paused()) {
        logging::info("this computer paused while it waited for the phone; waiting once more");
        waited_again = true;
        // The second wait is measured from here; with the old start, the first pause would make it
        // look paused as well.
        started = clock();
        done = wait(timeout);
    }
    if (done) return std::move(*done);
    // Taken before the cancel, so that time spent waiting for the cancelled transfer to end is not
    // mistaken for a pause.
    const bool paused_again = waited_again && paused();
    transfer.cancel();
    // There is no upper limit: returning while the library still owns the transfer would let it
    // write into a buffer the caller may already have freed. A transfer that completes just before
    // the cancel takes effect is returned as completed.
    for (;;) {
        if (auto ended = wait(Duration(1000))) {
            // Only a transfer the cancel really ended gets the pause text; a completion, stall or
            // disconnect seen after the second pause is passed on as it is.
            const bool cut_off =
                ended->status == io::TransferStatus::Cancelled || ended->status == io::TransferStatus::TimedOut;
            if (paused_again && cut_off) return io::Completion{io::TransferStatus::Error, ended->length, PAUSED_TEXT};
            return std::move(*ended);
        }
    }
}

// ---- UsbEvents ----

UsbEvents::UsbEvents(std::shared_ptr<ClaimedInterface> iface, uint8_t endpoint, size_t buffer_size)
    : iface_(std::move(iface)), endpoint_(endpoint), buffer_size_(buffer_size) {
    // Buffers get their full size once and are reused for each submission, so their storage stays
    // put while a transfer points into it.
    for (auto& slot : slots_) {
        slot.buffer.resize(buffer_size_);
        slot.transfer = iface_->device().interrupt_transfer(endpoint_);
    }
    pending_.reserve(slots_.size());
}

UsbEvents::~UsbEvents() {
    // Cancel everything first, so the waits below overlap.
    for (size_t i : pending_) slots_[i].transfer->cancel();
    // The slots own both buffers and transfers, so destruction has to hold until the library has
    // finished with each pending one.
    for (size_t i : pending_) {
        while (!slots_[i].transfer->wait(Duration(1000))) {
        }
    }
}

std::expected<std::unique_ptr<UsbEvents>, io::LibError> UsbEvents::open(std::shared_ptr<ClaimedInterface> iface,
                                                                        uint8_t endpoint, size_t buffer_size) {
    std::unique_ptr<UsbEvents> events(new UsbEvents(std::move(iface), endpoint, buffer_size));
    // If the second submission fails, destroying the half-filled object cancels and waits for the
    // first.
    if (auto s = events->refill(); !s) return std::unexpected(s.error());
    return events;
}

// Looks for the lowest slot index not pending: with slot 1 pending, slot 0 is submitted and the
// order becomes 1, 0. On failure the transfers already submitted stay pending and a later call can
// try again.
io::LibStatus UsbEvents::refill() {
    while (pending_.size() < slots_.size()) {
        size_t free_slot = 0;
        while (std::find(pending_.begin(), pending_.end(), free_slot) != pending_.end()) ++free_slot;
        Slot& slot = slots_[free_slot];
        if (auto s = slot.transfer->submit(slot.buffer); !s) return s;
        pending_.push_back(free_slot);
    }
    return {};
}

Result<std::optional<std::vector<uint8_t>>> UsbEvents::next_event(Duration timeout) {
    // Success here means both slots are pending, which the access to the oldest one below relies
    // on.
    if (auto s = refill(); !s) return fail(library_error(s.error()));

    const size_t oldest = pending_.front();
    std::optional<io::Completion> done = slots_[oldest].transfer->wait(timeout);
    // Running out of time does not cancel the transfer; it stays pending and an event arriving
    // later is picked up by the next call.
    if (!done) return std::optional<std::vector<uint8_t>>();
    // Taken off before the status is looked at, so that whatever the outcome the slot is free to
    // be submitted again.
    pending_.erase(pending_.begin());

    std::optional<std::vector<uint8_t>> event;
    switch (done->status) {
    case io::TransferStatus::Completed:
        if (done->length > 0) {
            const size_t n = std::min(done->length, slots_[oldest].buffer.size());
            // The event is copied out because the refill below hands this same buffer back to the
            // library. An empty transfer gives no event, just like a time-out.
            event.emplace(slots_[oldest].buffer.begin(), slots_[oldest].buffer.begin() + n);
        }
        break;
    case io::TransferStatus::Cancelled:
    case io::TransferStatus::TimedOut: break;
    // A stall is not reported: the halt is cleared and the caller sees a call without an event.
    case io::TransferStatus::Stall: (void)iface_->device().clear_halt(endpoint_); break;
    case io::TransferStatus::NoDevice:
    case io::TransferStatus::Error: return fail(transfer_error(*done));
    }
    // Keep two transfers pending between calls too; a failure shows at the next call.
    (void)refill();
    return event;
}

// ---- UsbTransport ----

UsbTransport::~UsbTransport() {
    // Queued transfers use buffers owned by the caller, so they must end before the transfers are
    // destroyed. The claim is declared first and therefore let go last, after events and
    // transfers.
    if (queued_ > 0) (void)cancel_queued();
}

Result<std::unique_ptr<UsbTransport>> UsbTransport::claim(std::shared_ptr<io::Device> device,
                                                          uint8_t interface_number) {
    // The same error serves a missing configuration, a missing interface and a missing bulk
    // direction.
    const Error no_bulk = Error::usb("the phone's file transfer interface has no bulk endpoints");
    std::optional<io::ConfigDescriptor> config = device->active_config();
    if (!config) return fail(no_bulk);

    std::optional<io::EndpointDescriptor> bulk_in, bulk_out, event_in;
    for (const io::InterfaceDescriptor& itf : config->interfaces) {
        // Only alternate setting 0 counts, and the first matching endpoint of each kind wins.
        if (itf.number != interface_number || itf.alternate_setting != 0) continue;
        for (const io::EndpointDescriptor& ep : itf.endpoints) {
            if (ep.type() == io::EndpointType::Bulk) {
                if (ep.is_in()) {
                    if (!bulk_in) bulk_in = ep;
                } else if (!bulk_out) {
                    bulk_out = ep;
                }
            } else if (ep.type() == io::EndpointType::Interrupt && ep.is_in() && !event_in) {
                event_in = ep;
            }
        }
    }
    // Checked before claiming, so this failure leaves no claim to release.
    if (!bulk_in || !bulk_out) return fail(no_bulk);

    if (auto s = device->claim_interface(interface_number); !s) return fail(library_error(s.error()));

    std::unique_ptr<UsbTransport> t(new UsbTransport());
    // From here on the claim is released by its owner's destructor, whichever way this method
    // ends.
    t->iface_ = std::make_shared<ClaimedInterface>(device, interface_number);
    t->bulk_in_ = bulk_in->address;
    t->bulk_out_ = bulk_out->address;
    // Kept at 1 or more even when the descriptor says 0.
    t->max_packet_size_ = std::max<size_t>(1, packet_size_of(bulk_in->max_packet_size));
    for (auto& transfer : t->in_) transfer = device->bulk_transfer(t->bulk_in_);
    for (auto& transfer : t->out_) transfer = device->bulk_transfer(t->bulk_out_);
    if (event_in) {
        auto events = UsbEvents::open(t->iface_, event_in->address, event_buffer_size(event_in->max_packet_size));
        // An event endpoint that cannot be opened leaves the phone without events.
        if (events) t->events_ = std::move(*events);
    }
    return t;
}

Status UsbTransport::write(std::span<const uint8_t> bytes, Duration timeout) {
    // An OUT transfer only reads its buffer.
    std::span<uint8_t> buffer(const_cast<uint8_t*>(bytes.data()), bytes.size());
    // The first OUT transfer is also a slot of the queue, so this expects no queued writes; read
    // has the same condition for queued reads.
    if (auto s = out_[0]->submit(buffer); !s) return fail(library_error(s.error()));
    io::Completion done = finish_transfer(*out_[0], timeout, true, clock_);
    if (done.status != io::TransferStatus::Completed) return fail(transfer_error(done));
    // A transfer can complete with fewer bytes than asked; that counts as a failure and the error
    // gives both numbers.
    if (done.length < bytes.size()) {
        return fail(
            Error::usb("wrote " + text::grouped(done.length) + " of " + text::grouped(bytes.size()) + " bytes"));
    }
    return {};
}

Result<size_t> UsbTransport::read(std::span<uint8_t> into, Duration timeout) {
    if (auto s = in_[0]->submit(into); !s) return fail(library_error(s.error()));
    io::Completion done = finish_transfer(*in_[0], timeout, true, clock_);
    if (done.status == io::TransferStatus::Stall) {
        (void)iface_->device().clear_halt(bulk_in_);
        // The stall is reported even though the halt was cleared: clearing readies the endpoint
        // for the next read but does not bring this one's data.
        return fail(transfer_error(done));
    }
    // What the phone sent before the transfer was cut off is part of its
    // answer: dropping it would leave the rest out of step.
    if ((done.status == io::TransferStatus::Cancelled || done.status == io::TransferStatus::TimedOut) &&
        done.length > 0)
        return std::min(done.length, into.size());
    // A cut-off read that brought no bytes ends here as a time-out, while a completed empty one
    // returns 0.
    if (done.status != io::TransferStatus::Completed) return fail(transfer_error(done));
    return std::min(done.length, into.size());
}

Status UsbTransport::queue(std::span<uint8_t> buffer, bool out) {
    // An empty queue takes its direction from the first transfer and keeps it until it is empty
    // again.
    if (queued_ == 0) {
        head_ = 0;
        queued_out_ = out;
        // Reads move on while the caller hands finished ones on; queued
        // writes are waited for by the caller, who handles the events itself.
        if (!out) iface_->device().keep_events_moving();
    } else if (queued_out_ != out || queued_ == QUEUE_DEPTH) {
        (void)cancel_queued();
        // Emptying the queue leaves its direction unchanged, so the test still picks the right
        // text. Either misuse costs the caller all transfers queued so far.
        return fail(Error::usb(queued_out_ != out ? "reads and writes queued together" : "too many queued transfers"));
    }
    // The ring wraps: with the head at 3 and two queued, the next slot is (3 + 2) % 4 = 1.
    const size_t slot = (head_ + queued_) % QUEUE_DEPTH;
    io::Transfer& transfer = out ? *out_[slot] : *in_[slot];
    if (auto s = transfer.submit(buffer); !s) {
        (void)cancel_queued();
        return fail(library_error(s.error()));
    }
    // Recorded only after a successful submission, so a failed one is not counted and not waited
    // for.
    queued_size_[slot] = buffer.size();
    ++queued_;
    return {};
}

// Needs a queue that is not empty, since the count is unsigned and would wrap below 0. The
// transfer may still be running, so callers wait for it before its slot is used again.
std::pair<io::Transfer*, size_t> UsbTransport::pop() {
    io::Transfer* transfer = &queued_transfer(0);
    const size_t size = queued_size_[head_];
    head_ = (head_ + 1) % QUEUE_DEPTH;
    --queued_;
    return {transfer, size};
}

std::pair<io::Completion, size_t> UsbTransport::reap(Duration timeout) {
    const bool out = queued_out_;
    auto [transfer, size] = pop();
    // A write is waited for with this thread handling the library's events; a read is completed by
    // the event thread and needs only the plain wait.
    return {finish_transfer(*transfer, timeout, out, clock_), size};
}

Status UsbTransport::queue_read(std::span<uint8_t> into) { return queue(into, false); }

Result<size_t> UsbTransport::reap_read(Duration timeout) {
    // Asking for a read while writes are queued is refused without touching the queue.
    if (queued_ == 0 || queued_out_) return fail(Error::usb("no read is queued"));
    auto [done, size] = reap(timeout);
    // A short read is a success and returns its own length. Unlike the single read, one that was
    // cut off is an error here even if it brought bytes.
    if (done.status == io::TransferStatus::Completed) return std::min(done.length, size);
    // The reads behind a failed one must not take what follows: cancel them
    // before the halt is cleared.
    (void)cancel_queued();
    if (done.status == io::TransferStatus::Stall) (void)iface_->device().clear_halt(bulk_in_);
    return fail(transfer_error(done));
}

Status UsbTransport::queue_write(std::span<const uint8_t> bytes) {
    // An OUT transfer only reads its buffer.
    return queue(std::span<uint8_t>(const_cast<uint8_t*>(bytes.data()), bytes.size()), true);
}

Status UsbTransport::reap_write(Duration timeout) {
    if (queued_ == 0 || !queued_out_) return fail(Error::usb("no write is queued"));
    auto [done, size] = reap(timeout);
    // Writes behind a failed or short one are cancelled too, so that later data is not sent after
    // a gap.
    if (done.status != io::TransferStatus::Completed) {
        (void)cancel_queued();
        return fail(transfer_error(done));
    }
    if (done.length < size) {
        (void)cancel_queued();
        return fail(Error::usb("wrote " + text::grouped(done.length) + " of " + text::grouped(size) + " bytes"));
    }
    return {};
}

std::vector<size_t> UsbTransport::cancel_queued() {
    // Cancel all first, so the waits below overlap.
    for (size_t i = 0; i < queued_; ++i) queued_transfer(i).cancel();
    std::vector<size_t> counts;
    counts.reserve(queued_);
    // Goes from the oldest to the newest, so the counts match the order of queueing. Three reads
    // of 512 bytes of which only the first had completed give 512, 0, 0.
    while (queued_ > 0) {
        const bool out = queued_out_;
        auto [transfer, size] = pop();
        std::optional<io::Completion> done;
        while (!(done = transfer->wait(Duration(1000)))) {
        }
        // Stays 0 for writes and for reads that stalled or failed; a cancelled read counts what it
        // had received before.
        size_t count = 0;
        if (!out && (done->status == io::TransferStatus::Completed || done->status == io::TransferStatus::Cancelled ||
                     done->status == io::TransferStatus::TimedOut))
            count = std::min(done->length, size);
        counts.push_back(count);
    }
    return counts;
}

Status UsbTransport::cancel_transaction(uint32_t transaction_id) {
    // The request's data: the cancellation's event code and the transaction.
    constexpr uint16_t code = ptp::codes::event::CANCEL_TRANSACTION;
    // Both fields go low byte first: transaction 0x0102 is sent as 02 01 00 00 after the two code
    // bytes.
    std::array<uint8_t, 6> data{
        static_cast<uint8_t>(code & 0xFF),          static_cast<uint8_t>(code >> 8),
        static_cast<uint8_t>(transaction_id),       static_cast<uint8_t>(transaction_id >> 8),
        static_cast<uint8_t>(transaction_id >> 16), static_cast<uint8_t>(transaction_id >> 24),
    };
    io::Completion done = iface_->device().control(TYPE_CLASS_INTERFACE_OUT, REQUEST_CANCEL, 0, iface_->number(), data,
                                                   CLASS_REQUEST_TIMEOUT);
    if (done.status != io::TransferStatus::Completed) return fail(transfer_error(done));
    return {};
}

Result<uint16_t> UsbTransport::device_status() {
    std::array<uint8_t, 32> answer{};
    io::Completion done = iface_->device().control(TYPE_CLASS_INTERFACE_IN, REQUEST_GET_DEVICE_STATUS, 0,
                                                   iface_->number(), answer, CLASS_REQUEST_TIMEOUT);
    if (done.status != io::TransferStatus::Completed) return fail(transfer_error(done));
    // The code sits in bytes 2 and 3, so a shorter answer would leave the buffer's initial zeros
    // to be read as a status.
    if (done.length < 4) return fail(Error::protocol("short device status"));
    // Low byte first: 0x01 followed by 0x20 gives 0x2001.
    return static_cast<uint16_t>(answer[2] | (answer[3] << 8));
}

// A class request without data, which the phone itself must answer; the port reset below goes
// through the library instead.
Status UsbTransport::reset_device() {
    io::Completion done = iface_->device().control(TYPE_CLASS_INTERFACE_OUT, REQUEST_DEVICE_RESET, 0, iface_->number(),
                                                   {}, CLASS_REQUEST_TIMEOUT);
    if (done.status != io::TransferStatus::Completed) return fail(transfer_error(done));
    return {};
}

Status UsbTransport::reset_port() {
    if (auto s = iface_->device().reset_port(); !s) return fail(library_error(s.error()));
    return {};
}

Status UsbTransport::clear_halts() {
    // Both halts are cleared before either result is checked, so a failure on IN does not leave
    // OUT halted. If both fail, the IN error is the one returned.
    io::LibStatus in = iface_->device().clear_halt(bulk_in_);
    io::LibStatus out = iface_->device().clear_halt(bulk_out_);
    if (!in) return fail(library_error(in.error()));
    if (!out) return fail(library_error(out.error()));
    return {};
}

// Hands over ownership, so a second call gives null, as does a phone whose event endpoint is
// absent or could not be opened.
std::unique_ptr<::qx::transport::EventSource> UsbTransport::take_event_source() { return std::move(events_); }

} // namespace qx::usb::transport
