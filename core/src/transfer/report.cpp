/*
 * Collects the outcome of each file of a job and turns the whole into JSON, the report asking
 * every entry for its own form.
 */
#include "transfer/report.hpp"

namespace qx::transfer {

const char* outcome_name(Outcome o) {
    switch (o) {
    case Outcome::Copied: return "copied";
    case Outcome::Resumed: return "resumed";
    case Outcome::Replaced: return "replaced";
    case Outcome::Renamed: return "renamed";
    case Outcome::Skipped: return "skipped";
    }
    // Reached only by a value outside the enumeration; without a default case, a compiler can warn
    // when a new outcome is left out above.
    return "copied";
}

nlohmann::json FileResult::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["source"] = source;
    j["destination"] = destination;
    j["bytes"] = bytes;
    j["outcome"] = outcome_name(outcome);
    // Present in every record, as null when there is no differing name.
    j["original_name"] = original_name ? nlohmann::json(*original_name) : nlohmann::json(nullptr);
    j["removed"] = removed;
    return j;
}

nlohmann::json FileFailure::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    j["source"] = source;
    j["error"] = error;
    return j;
}

void TransferReport::add(FileResult result) {
    // Counted before `result` is moved from; a skipped file adds its 0 bytes.
    bytes += result.bytes;
    files.push_back(std::move(result));
}

void TransferReport::add_failure(std::string source, const error::Error& e) {
    failed.push_back(FileFailure::of(std::move(source), e));
}

nlohmann::json TransferReport::to_json() const {
    nlohmann::json j = nlohmann::json::object();
    nlohmann::json f = nlohmann::json::array();
    for (const auto& r : files) f.push_back(r.to_json());
    nlohmann::json x = nlohmann::json::array();
    for (const auto& r : failed) x.push_back(r.to_json());
    j["files"] = std::move(f);
    j["failed"] = std::move(x);
    j["bytes"] = bytes;
    return j;
}

} // namespace qx::transfer
