#pragma once

#include <QString>

namespace vantorell {

// Makes `folder` afresh with mode 0700, and its parents as needed. A folder
// already there is an error: the caller removes it first. Throws
// UpdatePlatformError with the system's reason.
void makePrivateFolder(const QString &folder);

} // namespace vantorell
