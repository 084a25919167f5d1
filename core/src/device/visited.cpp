#include "device/visited.hpp"

#include "logging/logging.hpp"

namespace qx::device {

void VisitedFolders::mark(const Entry& folder) { seen_.insert({folder.storage_id, folder.handle}); }

bool VisitedFolders::first_time(const Entry& folder) {
    if (seen_.insert({folder.storage_id, folder.handle}).second) return true;
    // Entering it again would walk the same folders round and round.
    logging::warn("skipping " + folder.path + ": the phone lists this folder twice");
    return false;
}

} // namespace qx::device
