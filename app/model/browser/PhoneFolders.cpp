/*
 * Asks the phone for a folder's entries on a worker, where they are also filtered and sorted, and
 * hands the finished list back to the awaiting caller.
 */
#include "model/browser/PhoneFolders.h"

#include "bridge/PhoneDevice.h"
#include "model/Prefs.h"
#include "model/phone/ConnectedPhone.h"
#include "task/PhoneIO.h"

#include <algorithm>

namespace vantorell {

QCoro::Task<std::vector<Entry>> listPhoneFolders(std::shared_ptr<ConnectedPhone> phone, std::uint32_t storage,
                                                 QString path) {
  const std::shared_ptr<PhoneDevice> device = phone->device;
  // Read before the work is handed over, so the worker uses a copied flag and one listing keeps to
  // one setting.
  const bool hidden = Prefs::showHidden();
  auto folderList = [device, storage, path, hidden] {
    std::vector<Entry> found;
    for (Entry &entry : device->list(storage, path))
      if (entry.isFolder && (hidden || !entry.name.startsWith(QLatin1Char('.'))))
        found.push_back(std::move(entry));
    std::sort(found.begin(), found.end(),
              [](const Entry &a, const Entry &b) { return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0; });
    return found;
  };
  QCoro::Task<std::vector<Entry>> call = PhoneIO::run(folderList);
  co_return co_await call;
}

} // namespace vantorell
