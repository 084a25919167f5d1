#pragma once
// Whether a folder on a drive that may stop answering is there (a backup
// folder on a share whose server is gone), asked without holding the window:
// the question runs on a worker thread, and the caller waits for the answer
// only a moment.

#include <QString>

#include <chrono>
#include <optional>

namespace vantorell {

// Whether `path` exists, when its drive answers within `wait`; none when it
// didn't. A path whose earlier question is still unanswered is not asked
// again until that answer comes: none at once.
std::optional<bool> folderThereWithin(const QString &path,
                                      std::chrono::milliseconds wait = std::chrono::milliseconds(100));

} // namespace vantorell
