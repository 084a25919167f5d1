/*
 * Keeps the plugged phones in a list of slots and tells watchers when that list changes. The plug,
 * unplug and owner calls edit the slots under their lock, release it, then call notify, so a
 * watcher that scans in response sees the new list. The callbacks live in a separate shared object
 * with its own mutex, which lets a watch handle remove its registration even after the backend is
 * gone.
 */
#include "mock/backend.hpp"

#include <algorithm>

#include "mock/transport.hpp"
#include "usb/owners.hpp"

namespace qx::mock {

MockWatch::~MockWatch() {
    std::lock_guard lock(watchers_->mutex);
    auto& list = watchers_->list;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& w) { return w.first == id_; }), list.end());
}

backend::Candidate charging_candidate() {
    backend::Candidate c;
    c.id = CHARGING_ID;
    c.manufacturer = "Samsung";
    c.product = "Galaxy (mock)";
    c.vendor_id = 0x04E8;
    c.product_id = 0x6860;
    c.mode = backend::Mode::charging_only(false);
    return c;
}

std::shared_ptr<MockBackend> MockBackend::new_() { return std::make_shared<MockBackend>(); }

Result<std::vector<backend::Candidate>> MockBackend::scan() {
    std::lock_guard lock(slots_mutex_);
    std::vector<backend::Candidate> out;
    out.reserve(slots_.size());
    for (const auto& slot : slots_) out.push_back(slot.candidate);
    return out;
}

Result<std::unique_ptr<transport::Transport>> MockBackend::open(const backend::Candidate& candidate) {
    std::optional<MockPhone> phone;
    {
        std::lock_guard lock(slots_mutex_);
        // Only the id is taken from the caller's candidate; owner and mode come from the slot as
        // it is now, since the scan may be out of date. The owner is tested first, so an owned
        // charging-only phone fails as busy.
        auto it =
            std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.candidate.id == candidate.id; });
        if (it == slots_.end()) return fail(error::Error::not_found("The phone"));
        if (it->candidate.owner) return fail(usb::owners::busy_error(it->candidate.owner));
        if (it->candidate.mode.is_charging_only()) return fail(error::Error::charging_only());
        if (!it->phone) return fail(error::Error::not_found("The phone"));
        phone = it->phone;
    }
    // The phone's mutex is taken only after the slots' lock is released.
    return std::unique_ptr<transport::Transport>(phone->transport());
}

Result<std::unique_ptr<backend::Watch>> MockBackend::watch(backend::Signal signal) {
    const uint64_t id = next_watch_id_.fetch_add(1);
    {
        std::lock_guard lock(watchers_->mutex);
        watchers_->list.emplace_back(id, std::move(signal));
    }
    return std::unique_ptr<backend::Watch>(std::make_unique<MockWatch>(watchers_, id));
}

void MockBackend::plug(const std::string& id, const MockPhone& phone) {
    backend::Candidate c;
    {
        // The phone's lock ends with this block, before plug_candidate takes the slots' lock, so
        // the two are not held together.
        auto state = phone.lock();
        c.manufacturer = state->config.manufacturer;
        c.product = state->config.model;
        c.serial = state->config.serial;
    }
    c.id = id;
    c.vendor_id = 0x18D1;
    c.product_id = 0x4EE1;
    c.mode = backend::Mode::mtp(0);
    plug_candidate(std::move(c), phone);
}

void MockBackend::plug_candidate(backend::Candidate candidate, std::optional<MockPhone> phone) {
    {
        std::lock_guard lock(slots_mutex_);
        // Erasing and appending under one lock keeps a concurrent scan from seeing the phone
        // missing in between. Unlike unplug, this does not call disconnect on a replaced phone.
        std::erase_if(slots_, [&](const Slot& s) { return s.candidate.id == candidate.id; });
        slots_.push_back(Slot{std::move(candidate), std::move(phone)});
    }
    notify();
}

void MockBackend::unplug(const std::string& id) {
    std::vector<Slot> removed;
    {
        std::lock_guard lock(slots_mutex_);
        // The stable partition keeps the remaining phones in order: unplugging b from a, b, c
        // leaves a, c. The removed slots are moved out so that disconnect runs without the slots'
        // lock, and before the watchers hear of the change.
        auto keep =
            std::stable_partition(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.candidate.id != id; });
        std::move(keep, slots_.end(), std::back_inserter(removed));
        slots_.erase(keep, slots_.end());
    }
    for (auto& slot : removed)
        if (slot.phone) slot.phone->disconnect();
    notify();
}

void MockBackend::set_owner(const std::string& id, std::optional<error::Owner> owner) {
    {
        std::lock_guard lock(slots_mutex_);
        auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.candidate.id == id; });
        // An unknown id changes nothing, yet the watchers are still called.
        if (it != slots_.end()) it->candidate.owner = std::move(owner);
    }
    notify();
}

void MockBackend::notify() {
    // The callbacks are copied so that one may drop its own watch, which takes this same mutex,
    // without deadlock. The price is that a copied callback can still run just after its watch was
    // destroyed.
    std::vector<backend::Signal> calls;
    {
        std::lock_guard lock(watchers_->mutex);
        for (const auto& w : watchers_->list) calls.push_back(w.second);
    }
    for (auto& call : calls)
        if (call) call();
}

} // namespace qx::mock
