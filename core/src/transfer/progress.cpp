#include "transfer/progress.hpp"

#include <algorithm>
#include <vector>

namespace qx::transfer {

json::Ordered Progress::to_json() const {
    json::Ordered j = json::Ordered::object();
    j["bytes_done"] = bytes_done;
    j["bytes_total"] = bytes_total;
    j["files_done"] = files_done;
    j["files_total"] = files_total;
    j["current"] = current;
    if (phase) j["phase"] = *phase;
    return j;
}

namespace {

struct Held {
    int depth = 0;
    std::vector<const Tracker*> pending;
};

thread_local Held held;

}  // namespace

ReportsHeld::ReportsHeld() { ++held.depth; }

ReportsHeld::~ReportsHeld() {
    if (released_) return;
    if (--held.depth == 0) held.pending.clear();
}

void ReportsHeld::release() {
    if (released_) return;
    released_ = true;
    if (--held.depth > 0) return;
    // A callback may start another held scope (a call on the phone): it gets a
    // list of its own.
    std::vector<const Tracker*> pending;
    pending.swap(held.pending);
    for (const Tracker* tracker : pending) tracker->report();
}

Tracker::~Tracker() { std::erase(held.pending, this); }

void Tracker::start_file(std::string_view name) {
    progress.current.assign(name);
    report();
}

void Tracker::report() const {
    if (!callback_) return;
    if (held.depth > 0) {
        if (std::find(held.pending.begin(), held.pending.end(), this) == held.pending.end())
            held.pending.push_back(this);
        return;
    }
    callback_(progress);
}

}  // namespace qx::transfer
