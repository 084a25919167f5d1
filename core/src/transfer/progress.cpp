/*
 * Turns a running engine's counters into a JSON record and passes the counters themselves to its
 * callback.
 */
#include "transfer/progress.hpp"

namespace qx::transfer {

json::Ordered Progress::to_json() const {
    json::Ordered j = json::Ordered::object();
    j["bytes_done"] = bytes_done;
    j["bytes_total"] = bytes_total;
    j["files_done"] = files_done;
    j["files_total"] = files_total;
    j["current"] = current;
    if (phase) j["phase"] = *phase;
    if (!part.empty()) j["part"] = part;
    return j;
}

void Tracker::start_file(std::string_view name) {
    progress.current.assign(name);
    report();
}

void Tracker::report() const {
    // Calling an empty std::function throws, so a tracker without a callback stays silent.
    if (callback_) callback_(progress);
}

} // namespace qx::transfer
