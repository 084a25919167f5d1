#include "session/session.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "ptp/container.hpp"
#include "text/number.hpp"

namespace qx::session {

namespace op = ptp::codes::op;
namespace rc = ptp::codes::rc;
using error::Error;
using ptp::container::Header;
using ptp::container::HEADER_SIZE;
using ptp::container::Type;

namespace {

constexpr size_t MIN_PACKET = 64;
constexpr Duration SHORT_ANSWER_TIMEOUT{5'000};
// The first OpenSession of an opening: a phone answers it at once, unless an
// earlier client left it in the middle of a phase (it takes the command for
// the rest of a file it receives); such a phone is reset sooner.
constexpr Duration FIRST_OPEN_TIMEOUT{1'500};
constexpr int MAX_EMPTY_STARTS = 5;     // the fifth empty read in a row fails
constexpr int MAX_EMPTY_DATA_READS = 5; // the fifth empty read of a data phase fails
constexpr int MAX_STALE_RESPONSES = 8;  // the ninth stale response is accepted
// Data, command and event containers dropped while waiting for one response.
// A phone that keeps sending them instead of its answer is given up on.
constexpr int MAX_STRAY_CONTAINERS = 64;
constexpr int STATUS_POLLS = 40;
constexpr Duration STATUS_POLL_STEP{50};
constexpr int DRAIN_READS = 64;
constexpr Duration DRAIN_TIMEOUT{200};
constexpr int BUSY_RETRIES = 5;
constexpr Duration BUSY_STEP{100};
constexpr int TIMEOUT_RUNS = 3;
constexpr Duration OPEN_BUSY_WAIT{200};
// A data phase cut short on the host's side (its file ended early, the local
// write failed) is finished rather than cancelled when this much or less is
// left: the phone then stays in step whether or not it honours a Cancel.
constexpr uint64_t FINISH_LIMIT = uint64_t{256} << 20;
// How long a session brought back in step drains what the phone still sends.
constexpr Duration RESYNC_DRAIN_BOUND{60'000};

// Whether a command names objects by their handles (a folder, a file); a
// storage's root (0, or 0xFFFFFFFF for all) names none.
bool names_objects(uint16_t code, const ParamList& params) {
    auto names = [&](size_t i) {
        const auto& v = params.values();
        return i < v.size() && v[i] != 0 && v[i] != 0xFFFFFFFFu;
    };
    switch (code) {
    case op::GET_OBJECT_HANDLES:
    case op::GET_NUM_OBJECTS: return names(2);
    case op::SEND_OBJECT_INFO: return names(1);
    case op::GET_OBJECT_PROP_LIST: return names(0);
    case op::GET_OBJECT_INFO:
    case op::GET_OBJECT:
    case op::GET_THUMB:
    case op::DELETE_OBJECT:
    case op::SEND_OBJECT:
    case op::MOVE_OBJECT:
    case op::COPY_OBJECT:
    case op::GET_PARTIAL_OBJECT:
    case op::GET_PARTIAL_OBJECT_64:
    case op::SEND_PARTIAL_OBJECT:
    case op::TRUNCATE_OBJECT:
    case op::BEGIN_EDIT_OBJECT:
    case op::END_EDIT_OBJECT:
    case op::GET_OBJECT_PROP_VALUE:
    case op::SET_OBJECT_PROP_VALUE: return true;
    default: return false;
    }
}

// Operations whose answer is small and quick: their wait for an answer is short.
bool answers_quickly(uint16_t code) {
    switch (code) {
    case op::GET_DEVICE_INFO:
    case op::OPEN_SESSION:
    case op::CLOSE_SESSION:
    case op::GET_STORAGE_IDS:
    case op::GET_STORAGE_INFO:
    case op::GET_OBJECT_INFO:
    case op::GET_DEVICE_PROP_VALUE:
    case op::GET_OBJECT_PROP_VALUE: return true;
    default: return false;
    }
}

// Read-only operations that are safe to ask again when no answer came.
bool asked_again_on_timeout(uint16_t code) {
    switch (code) {
    case op::GET_DEVICE_INFO:
    case op::GET_STORAGE_IDS:
    case op::GET_STORAGE_INFO:
    case op::GET_NUM_OBJECTS:
    case op::GET_OBJECT_HANDLES:
    case op::GET_OBJECT_INFO:
    case op::GET_THUMB:
    case op::GET_DEVICE_PROP_VALUE:
    case op::GET_OBJECT_PROP_VALUE:
    case op::GET_OBJECT_PROP_LIST: return true;
    default: return false;
    }
}

// Operations that gather a whole folder before they answer: the phone may
// take longer than one command's wait to begin.
bool gathers_folder(uint16_t code) {
    return code == op::GET_OBJECT_HANDLES || code == op::GET_OBJECT_PROP_LIST || code == op::GET_NUM_OBJECTS;
}

bool allowed_while_closed(uint16_t code) {
    return code == op::GET_DEVICE_INFO || code == op::OPEN_SESSION || code == op::CLOSE_SESSION;
}

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v);
    return b;
}

std::string list(std::span<const uint32_t> values) {
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(values[i]);
    }
    return s + "]";
}

std::string debug(const Error& e) { return std::string(e.kind()) + "(\"" + e.message() + "\")"; }

std::string elapsed(std::chrono::steady_clock::duration d) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3fms", std::chrono::duration<double, std::milli>(d).count());
    return b;
}

} // namespace

Error response_error(uint16_t operation, uint16_t code) {
    switch (code) {
    case rc::OPERATION_NOT_SUPPORTED: return Error::unsupported(op::name(operation));
    case rc::INVALID_STORAGE_ID: return Error::not_found("The storage");
    case rc::INVALID_OBJECT_HANDLE: return Error::not_found("The file");
    case rc::STORE_FULL: return Error::storage_full();
    case rc::INVALID_PARENT_OBJECT: return Error::not_found("The folder");
    case rc::TRANSACTION_CANCELLED: return Error::cancelled();
    default: return Error::device(code, operation, rc::describe(code));
    }
}

Status BoundedSink::data(std::span<const uint8_t> bytes) {
    const size_t room = cap_ - std::min(cap_, out_.size());
    if (bytes.size() > room) {
        if (!truncate_) return fail(Error::protocol("an answer of more than " + text::grouped(cap_) + " bytes"));
        bytes = bytes.first(room);
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
}

Session::Session(std::unique_ptr<transport::Transport> transport, Options options)
    : transport_(std::move(transport)), options_(std::move(options)) {
    packet_ = std::max<size_t>(transport_->max_packet_size(), MIN_PACKET);
    const uint64_t wanted = std::max<uint64_t>(options_.chunk_size, packet_);
    chunk_ = static_cast<size_t>(packet_ * (wanted / packet_));
    options_.chunk_size = chunk_;
    buf_.resize(chunk_ + packet_);
    pending_.reserve(buf_.size());
}

Session::~Session() {
    // A phone out of step would take CloseSession for something else, and its
    // recovery could end the link: the next opener finds the session open and
    // closes it itself.
    if (open_ && !out_of_step_ && transport_) (void)transaction(op::CLOSE_SESSION, {}, nullptr, nullptr);
}

Result<std::unique_ptr<Session>> Session::open(std::unique_ptr<transport::Transport> transport, Options options) {
    std::unique_ptr<Session> session(new Session(std::move(transport), std::move(options)));
    QX_CHECK(session->open_session());
    return session;
}

void Session::wait(Duration d) {
    if (options_.sleep) {
        options_.sleep(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

uint32_t Session::take_transaction_id(uint16_t code) {
    if (code == op::OPEN_SESSION) {
        next_tid_ = 1;
        return 0;
    }
    const uint32_t id = next_tid_;
    next_tid_ = id >= 0xFFFFFFFEu ? 1 : id + 1;
    return id;
}

Status Session::open_session() {
    for (int attempt = 1;; ++attempt) {
        next_tid_ = 0;
        first_open_ = attempt == 1;
        auto r = transaction(op::OPEN_SESSION, {SESSION_ID}, nullptr, nullptr);
        first_open_ = false;
        if (r) {
            const uint16_t code = r->code;
            if (code == rc::OK) {
                open_ = true;
                ++sessions_opened_;
                out_of_step_ = false;
                if (next_tid_ == 0) next_tid_ = 1;
                return {};
            }
            if (code == rc::SESSION_ALREADY_OPEN && attempt <= 2) {
                logging::info("session already open, closing it first");
                (void)transaction(op::CLOSE_SESSION, {}, nullptr, nullptr);
                continue;
            }
            if (code == rc::DEVICE_BUSY && attempt <= 4) {
                wait(OPEN_BUSY_WAIT);
                continue;
            }
            return fail(response_error(op::OPEN_SESSION, code));
        }
        const Error& e = r.error();
        if ((e.is(Error::Variant::Timeout) || e.is(Error::Variant::Protocol)) && attempt <= 2) {
            // A phone still in a phase an earlier client left (it takes the
            // command for data, or sends the rest of a file) is reset: its
            // port where the bus allows, which drops whatever it had in hand,
            // else with the class request.
            if (attempt == 1 && transport_->reset_port()) {
                logging::warn("OpenSession got no answer, resetting the phone's USB port");
            } else {
                logging::warn("OpenSession got no answer, resetting the device");
                (void)transport_->reset_device();
                (void)transport_->clear_halts();
            }
            pending_.clear();
            drain();
            continue;
        }
        return fail(r.error());
    }
}

Result<Response> Session::transaction(uint16_t code, ParamList params, DataSource* source, DataSink* sink) {
    if (!open_ && !allowed_while_closed(code)) return fail(Error::disconnected());
    if (params.size() > ptp::container::MAX_PARAMS) {
        return fail(Error::invalid_argument("A command carries at most five parameters"));
    }
    if (out_of_step_ && code != op::OPEN_SESSION && code != op::CLOSE_SESSION) QX_CHECK(resync());
    if (renumbered_ && names_objects(code, params)) {
        logging::info(std::string(op::name(code)) + " not sent: its objects were named before the phone was reset");
        return fail(reset_refusal());
    }
    const uint32_t tid = take_transaction_id(code);
    if (logging::enabled(logging::TRACE)) {
        logging::trace("→ " + std::string(op::name(code)) + " (" + hex4(code) + ") tid " + std::to_string(tid) + " " +
                       list(params.values()));
    }
    deferred_.reset();
    in_data_phase_ = false;
    unsent_ = 0;
    auto r = run(code, tid, params, source, sink);
    if (!r) {
        // A phase completed for the sake of the step keeps its own cause
        // first, unless the phone is gone meanwhile.
        std::optional<Error> first = std::move(deferred_);
        Error e = recover(tid, std::move(r.error()));
        if (first && !e.is(Error::Variant::Disconnected)) return fail(std::move(*first));
        return fail(std::move(e));
    }
    if (logging::enabled(logging::TRACE)) logging::trace("← " + hex4(r->code) + " " + list(r->params));
    if (r->code == rc::SESSION_NOT_OPEN && code != op::OPEN_SESSION) open_ = false;
    if (deferred_) {
        Error e = std::move(*deferred_);
        deferred_.reset();
        return fail(std::move(e));
    }
    return r;
}

Result<Response> Session::run(uint16_t code, uint32_t tid, ParamList params, DataSource* source, DataSink* sink) {
    const std::vector<uint8_t> command = ptp::container::Params::encode(Type::Command, code, tid, params.values());
    QX_CHECK(transport_->write(command, options_.command_timeout));
    if (command.size() % packet_ == 0) QX_CHECK(transport_->write({}, options_.command_timeout));
    if (source != nullptr) QX_CHECK(send_data(code, tid, *source));
    Discard discard;
    return response_phase(code, tid, sink != nullptr ? *sink : discard);
}

std::span<uint8_t> Session::ring_slot(size_t i) {
    if (i == 0) return std::span(buf_.data(), chunk_);
    if (ring_.size() < i) ring_.resize(i);
    std::vector<uint8_t>& slot = ring_[i - 1];
    if (slot.size() != chunk_) slot.resize(chunk_);
    return slot;
}

Status Session::send_data(uint16_t code, uint32_t tid, DataSource& source) {
    const uint64_t n = source.len();
    Header header;
    header.type = Type::Data;
    header.code = code;
    header.transaction_id = tid;
    if (!options_.unknown_length && n + HEADER_SIZE <= 0xFFFFFFFEu) {
        header.length = static_cast<uint32_t>(n + HEADER_SIZE);
    }
    const auto head = header.encode();
    std::memcpy(buf_.data(), head.data(), head.size());

    // Full chunks are queued as they are filled, the next one filled while those
    // before it go out. Once every slot is queued the oldest is reaped, so the
    // slot filled next is never one still being sent.
    const size_t depth = std::clamp<size_t>(options_.data_out_queue, 1, std::max<size_t>(1, transport_->queue_depth()));
    size_t slot = 0;
    size_t queued = 0;
    auto failed = [&](Error e) -> Status {
        if (queued > 0) (void)transport_->cancel_queued();
        return fail(std::move(e));
    };
    auto send = [&](std::span<const uint8_t> bytes) -> Status {
        if (auto s = transport_->queue_write(bytes); !s) return failed(std::move(s.error()));
        if (++queued == depth) {
            --queued;
            if (auto s = transport_->reap_write(options_.data_timeout); !s) return failed(std::move(s.error()));
        }
        return {};
    };

    in_data_phase_ = true;
    std::span<uint8_t> buffer = ring_slot(slot);
    size_t fill = HEADER_SIZE;
    uint64_t owed = n;
    while (owed > 0) {
        unsent_ = owed;
        if (fill == chunk_) {
            QX_CHECK(send(buffer));
            slot = (slot + 1) % depth;
            buffer = ring_slot(slot);
            fill = 0;
        }
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(owed, chunk_ - fill));
        size_t took = ask;
        if (deferred_) {
            std::memset(buffer.data() + fill, 0, ask);
        } else {
            auto got = source.read(buffer.subspan(fill, ask));
            if (!got || *got == 0) {
                Error e = got ? Error::io("The file got shorter while it was sent") : std::move(got.error());
                // A cancel is the phone's to hear; a large rest is not worth
                // the wait: both go through recovery.
                if (e.is(Error::Variant::Cancelled) || owed > FINISH_LIMIT) return failed(std::move(e));
                logging::info("the data ended early (" + debug(e) + "); sending its other " + std::to_string(owed) +
                              " bytes as zeros so that the phone stays in step");
                deferred_ = std::move(e);
                continue;
            }
            took = std::min(*got, ask);
        }
        fill += took;
        owed -= took;
    }
    unsent_ = 0;
    QX_CHECK(send(buffer.first(fill)));
    if (fill % packet_ == 0) QX_CHECK(send({}));
    while (queued > 0) {
        --queued;
        if (auto s = transport_->reap_write(options_.data_timeout); !s) return failed(std::move(s.error()));
    }
    in_data_phase_ = false;
    return {};
}

Result<size_t> Session::read_logged(std::span<uint8_t> into, Duration timeout) {
    if (!logging::enabled(logging::TRACE)) return transport_->read(into, timeout);
    const auto started = std::chrono::steady_clock::now();
    auto r = transport_->read(into, timeout);
    const std::string took = elapsed(std::chrono::steady_clock::now() - started);
    logging::trace("  read: " + (r ? std::to_string(*r) : debug(r.error())) + " after " + took);
    return r;
}

void Session::keep_pending(size_t from, size_t to) {
    pending_.assign(buf_.begin() + static_cast<std::ptrdiff_t>(from), buf_.begin() + static_cast<std::ptrdiff_t>(to));
}

void Session::keep_pending(std::span<const uint8_t> bytes) { pending_.assign(bytes.begin(), bytes.end()); }

Result<Session::Start> Session::next_container_start(uint16_t code) {
    if (!pending_.empty()) {
        size_t have = pending_.size();
        std::memcpy(buf_.data(), pending_.data(), have);
        pending_.clear();
        while (have < HEADER_SIZE) {
            const size_t n = QX_TRY(read_logged(std::span(buf_.data() + have, packet_), options_.command_timeout));
            if (n == 0) return fail(Error::protocol("container cut short"));
            have += std::min(n, packet_);
        }
        return Start{have, false};
    }
    Duration timeout =
        answers_quickly(code) ? std::min(options_.command_timeout, SHORT_ANSWER_TIMEOUT) : options_.command_timeout;
    if (code == op::OPEN_SESSION && first_open_) timeout = std::min(timeout, FIRST_OPEN_TIMEOUT);
    Duration waited{0};
    for (int empty = 0;;) {
        auto read = read_logged(std::span(buf_.data(), chunk_), timeout);
        // A phone still gathering a huge folder is no silent phone: while it
        // answers that it is there, its listing is waited for, up to the
        // listing's own bound. A phone that doesn't answer that either is
        // silent, and the wait ends now.
        if (!read && read.error().is(Error::Variant::Timeout) && gathers_folder(code) &&
            (waited += timeout) < options_.listing_timeout && transport_->device_status()) {
            logging::info(std::string(op::name(code)) + " is taking a while; the phone is still there, waiting on");
            waited_on_ = true;
            continue;
        }
        const size_t n = std::min(QX_TRY(std::move(read)), chunk_);
        if (n == 0) {
            if (++empty >= MAX_EMPTY_STARTS) return fail(Error::protocol("only empty packets"));
            continue;
        }
        if (n < HEADER_SIZE) return fail(Error::protocol(std::to_string(n) + "-byte container"));
        return Start{n, n == chunk_};
    }
}

Result<Response> Session::response_phase(uint16_t code, uint32_t tid, DataSink& sink) {
    int stale = 0;
    int stray = 0;
    for (;;) {
        const Start start = QX_TRY(next_container_start(code));
        const Header header = QX_TRY(Header::parse(std::span(buf_.data(), start.have)));
        if (header.type == Type::Data) {
            if (++stray > MAX_STRAY_CONTAINERS) {
                return fail(Error::protocol("too many containers without a response"));
            }
            // Data of an older transaction (one cut short, a phone that was
            // silent and sent it late) is read to its end and dropped: it is
            // never taken for this transaction's.
            if (header.transaction_id != tid) {
                logging::info("dropping a data container of tid " + std::to_string(header.transaction_id) +
                              " while waiting for tid " + std::to_string(tid));
                Discard late;
                QX_CHECK(data_in(header.length, start, late));
                continue;
            }
            QX_CHECK(data_in(header.length, start, sink));
            continue;
        }
        const size_t end = header.length && *header.length <= start.have ? *header.length : start.have;
        if (end < start.have) keep_pending(end, start.have);
        if (header.type != Type::Response) {
            if (++stray > MAX_STRAY_CONTAINERS) {
                return fail(Error::protocol("too many containers without a response"));
            }
            continue;
        }
        auto decoded = QX_TRY(ptp::container::Params::decode(std::span(buf_.data(), end)));
        if (decoded.transaction_id != tid && stale < MAX_STALE_RESPONSES) {
            ++stale;
            continue;
        }
        answered_tid_ = decoded.transaction_id;
        return Response{decoded.code, std::move(decoded.params)};
    }
}

Status Session::data_in(std::optional<uint32_t> length, Start start, DataSink& sink) {
    in_data_phase_ = true;
    QX_CHECK(data_in_phase(length, start, sink));
    in_data_phase_ = false;
    return {};
}

Status Session::data_in_phase(std::optional<uint32_t> length, Start start, DataSink& sink) {
    const size_t after = start.have - HEADER_SIZE;
    if (!length) {
        sink.begin(false, 0);
        if (after > 0) QX_CHECK(sink.data(std::span(buf_.data() + HEADER_SIZE, after)));
        if (!start.full_chunk) return {};
        for (;;) {
            const size_t n =
                std::min(QX_TRY(transport_->read(std::span(buf_.data(), chunk_), options_.data_timeout)), chunk_);
            if (n == 0) return {};
            QX_CHECK(sink.data(std::span(buf_.data(), n)));
            if (n != chunk_) return {};
        }
    }

    const uint64_t total = *length - HEADER_SIZE;
    sink.begin(true, total);
    // A sink that fails with little left to come (the local write failed) has
    // the rest read and dropped, so that the phone's answer follows in step.
    Discard rest;
    DataSink* into = &sink;
    auto deliver = [&](std::span<const uint8_t> piece, uint64_t left) -> Status {
        auto s = into->data(piece);
        if (s) return {};
        if (s.error().is(Error::Variant::Cancelled) || left > FINISH_LIMIT || deferred_) return s;
        logging::info("the data's receiver failed (" + debug(s.error()) + "); reading its other " +
                      std::to_string(left) + " bytes so that the phone stays in step");
        deferred_ = std::move(s.error());
        into = &rest;
        return {};
    };
    const size_t first = static_cast<size_t>(std::min<uint64_t>(after, total));
    if (first > 0) QX_CHECK(deliver(std::span(buf_.data() + HEADER_SIZE, first), total - first));
    if (after > first) keep_pending(HEADER_SIZE + first, start.have);
    uint64_t delivered = first;
    if (delivered >= total) return {};

    // Reads of a whole chunk each, queued ahead while the oldest is handed to the
    // sink: never more than the phase's stated length would fill if every read
    // came back full, so the response is read as without queueing. The slot
    // buffer of a queued read is left alone until it is reaped.
    const size_t depth = std::max<size_t>(1, transport_->queue_depth());
    size_t head = 0;
    size_t queued = 0;
    auto failed = [&](Error e) -> Status {
        if (queued > 0) (void)transport_->cancel_queued();
        return fail(std::move(e));
    };
    int empty = 0;
    while (delivered < total) {
        while (queued < depth && delivered + queued * uint64_t{chunk_} < total) {
            if (auto s = transport_->queue_read(ring_slot((head + queued) % depth)); !s) {
                return failed(std::move(s.error()));
            }
            ++queued;
        }
        auto got = transport_->reap_read(options_.data_timeout);
        --queued;
        const std::span<uint8_t> slot = ring_slot(head);
        head = (head + 1) % depth;
        if (!got) return failed(std::move(got.error()));
        const size_t n = std::min(*got, chunk_);
        if (n == 0) {
            if (++empty >= MAX_EMPTY_DATA_READS) return failed(Error::protocol("data phase ended early"));
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, total - delivered));
        if (auto s = deliver(slot.first(take), total - delivered - take); !s) return failed(std::move(s.error()));
        delivered += take;
        if (n > take) keep_pending(slot.subspan(take, n - take));
    }
    // Reads queued behind short ones (a phone that sent less than each read asked
    // for): what they received follows in order, as the next container's start.
    if (queued > 0) {
        const std::vector<size_t> counts = transport_->cancel_queued();
        for (size_t i = 0; i < counts.size(); ++i) {
            const std::span<uint8_t> slot = ring_slot((head + i) % depth);
            const size_t n = std::min(counts[i], slot.size());
            pending_.insert(pending_.end(), slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    return {};
}

Error Session::recover(uint32_t tid, Error err) {
    if (err.is(Error::Variant::Disconnected)) {
        open_ = false;
        return err;
    }
    logging::info("recovering after " + debug(err) + " in tid " + std::to_string(tid));
    const bool cut = in_data_phase_;
    in_data_phase_ = false;
    deferred_.reset();
    // OpenSession (the only transaction with id 0) has nothing of this
    // session's to cancel, and some phones take a Cancel then for the end of
    // their link; opening resets the phone itself when it doesn't answer.
    if (tid == 0) {
        pending_.clear();
        drain();
        return err;
    }
    // A phone that didn't answer in time is asked for its status first. When
    // it doesn't answer that either it is silent (stopped, hung), and it gets
    // no Cancel: the request would wait at the phone and be taken once it
    // answers again, when the transaction it names may be long over, and a
    // phone that gets a Cancel outside a transaction may drop its link and
    // answer nothing more. The next command first brings it back in step.
    // A phone still owed bytes of a data phase it receives can't end that
    // transaction without them, so it is still in it whenever it takes the
    // Cancel: that one is sent all the same.
    if (err.is(Error::Variant::Timeout)) {
        auto status = transport_->device_status();
        if (!status && status.error().is(Error::Variant::Disconnected)) {
            open_ = false;
            return Error::disconnected();
        }
        if (!status && status.error().is(Error::Variant::Timeout)) {
            if (cut && unsent_ > 0) {
                logging::info("the phone doesn't answer its status either; cancelling the data it still waits for");
                (void)transport_->cancel_transaction(tid);
            } else {
                logging::info("the phone doesn't answer its status either; leaving it uncancelled");
            }
            pending_.clear();
            out_of_step_ = true;
            return err;
        }
    }
    const bool stall = err.is(Error::Variant::Usb) && err.text().find("stall") != std::string::npos;
    const Status cancelled = transport_->cancel_transaction(tid);
    if (!cancelled || stall) (void)transport_->clear_halts();
    bool ready = false;
    for (int poll = 1; poll <= STATUS_POLLS; ++poll) {
        auto status = transport_->device_status();
        if (!status) {
            if (status.error().is(Error::Variant::Disconnected)) {
                open_ = false;
                return Error::disconnected();
            }
            break;
        }
        if (*status == rc::OK) {
            ready = true;
            break;
        }
        if (poll < STATUS_POLLS) wait(STATUS_POLL_STEP);
    }
    pending_.clear();
    const bool quiet = drain();
    // The phone may still be in the cut phase, or send the rest of it later
    // (a phone that was silent): the next command first brings it in step.
    if (cut || !ready || !quiet || err.is(Error::Variant::Protocol)) out_of_step_ = true;
    return err;
}

bool Session::drain() {
    for (int i = 0; i < DRAIN_READS; ++i) {
        auto n = transport_->read(std::span(buf_.data(), chunk_), DRAIN_TIMEOUT);
        if (!n || *n == 0) return true;
    }
    return false;
}

bool Session::drain_until_quiet(Duration bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        auto n = transport_->read(std::span(buf_.data(), chunk_), DRAIN_TIMEOUT);
        if (!n || *n == 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}

Error reset_refusal() { return Error::io(RESET_WORDS); }

bool is_reset_refusal(const Error& e) { return e.is(Error::Variant::Io) && e.message() == RESET_WORDS; }

Status Session::bring_in_step() {
    if (!out_of_step_ || !open_) return {};
    return resync();
}

Status Session::resync() {
    out_of_step_ = false;
    logging::info("bringing the session back in step");
    // The phone says it is ready: a phone that can't say so is still silent,
    // and the session stays out of step until it can.
    for (int poll = 1; poll <= STATUS_POLLS; ++poll) {
        auto status = transport_->device_status();
        if (!status) {
            if (status.error().is(Error::Variant::Disconnected)) {
                open_ = false;
                return fail(Error::disconnected());
            }
            out_of_step_ = true;
            return fail(std::move(status.error()));
        }
        if (*status == rc::OK) break;
        if (poll < STATUS_POLLS) wait(STATUS_POLL_STEP);
    }
    pending_.clear();
    if (drain_until_quiet(RESYNC_DRAIN_BOUND)) {
        // One small question: its own answer, in step, tells the session is.
        const uint32_t tid = take_transaction_id(op::GET_STORAGE_IDS);
        Discard answer;
        auto r = run(op::GET_STORAGE_IDS, tid, {}, nullptr, &answer);
        in_data_phase_ = false;
        deferred_.reset();
        if (r && answered_tid_ == tid) {
            logging::info("the session is back in step");
            return {};
        }
        if (!r && r.error().is(Error::Variant::Disconnected)) {
            open_ = false;
            return fail(std::move(r.error()));
        }
    }
    return reopen_after_reset();
}

Status Session::reopen_after_reset() {
    logging::warn("the phone answers out of step, resetting it and opening a new session");
    (void)transport_->reset_device();
    (void)transport_->clear_halts();
    pending_.clear();
    drain();
    auto opened = open_session();
    if (!opened) {
        if (opened.error().is(Error::Variant::Disconnected)) {
            open_ = false;
        } else {
            out_of_step_ = true;
        }
        return opened;
    }
    out_of_step_ = false;
    renumbered_ = true;
    return {};
}

template <typename Run> Result<Response> Session::with_retries(uint16_t code, Run&& run_once) {
    int busy = 0;
    int timeouts = 0;
    for (;;) {
        waited_on_ = false;
        auto r = run_once();
        if (!r) {
            // A listing already waited for as long as its bound allows is not
            // asked again.
            if (r.error().is(Error::Variant::Timeout) && asked_again_on_timeout(code) && !waited_on_ &&
                ++timeouts < TIMEOUT_RUNS) {
                logging::info(std::string(op::name(code)) + " got no answer, asking again");
                continue;
            }
            return r;
        }
        if (r->code == rc::DEVICE_BUSY && busy < BUSY_RETRIES) {
            ++busy;
            wait(BUSY_STEP * busy);
            continue;
        }
        if (r->code != rc::OK) return fail(response_error(code, r->code));
        return r;
    }
}

Result<Response> Session::call(uint16_t code, ParamList params) {
    return with_retries(code, [&] { return transaction(code, params, nullptr, nullptr); });
}

Result<std::pair<std::vector<uint8_t>, Response>> Session::call_in(uint16_t code, ParamList params,
                                                                   std::optional<InCap> cap) {
    std::vector<uint8_t> data;
    auto r = with_retries(code, [&] {
        data.clear();
        if (cap) {
            BoundedSink sink(data, cap->bytes, cap->truncate);
            return transaction(code, params, nullptr, &sink);
        }
        VecSink sink(data);
        return transaction(code, params, nullptr, &sink);
    });
    if (!r) return fail(std::move(r.error()));
    return std::pair{std::move(data), std::move(*r)};
}

Result<Response> Session::call_out(uint16_t code, ParamList params, std::span<const uint8_t> bytes) {
    return with_retries(code, [&] {
        SliceSource source(bytes);
        return transaction(code, params, &source, nullptr);
    });
}

Result<Response> Session::call_from(uint16_t code, ParamList params, DataSource& source) {
    auto r = transaction(code, params, &source, nullptr);
    if (r && r->code != rc::OK) return fail(response_error(code, r->code));
    return r;
}

Result<Response> Session::call_into(uint16_t code, ParamList params, DataSink& sink) {
    auto r = transaction(code, params, nullptr, &sink);
    if (r && r->code != rc::OK) return fail(response_error(code, r->code));
    return r;
}

} // namespace qx::session
