#pragma once
// The folders one folder of the phone holds, for a person choosing a folder:
// listed on the phone work pool, names that begin with "." left out unless
// hidden files are shown, by name whatever the letter case. Main thread.
//
//   std::vector<Entry> inside = co_await listPhoneFolders(phone, storage, "/DCIM");

#include "bridge/Entry.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorell {

class ConnectedPhone;

// Throws the phone's error when the folder can't be listed.
QCoro::Task<std::vector<Entry>> listPhoneFolders(std::shared_ptr<ConnectedPhone> phone, std::uint32_t storage,
                                                 QString path);

} // namespace vantorell
