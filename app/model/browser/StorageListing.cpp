/*
 * Lists a storage away from the calling coroutine, which resumes with the entries or the lister's
 * exception.
 */
#include "model/browser/StorageListing.h"

#include "bridge/PhoneDevice.h"
#include "model/phone/ConnectedPhone.h"
#include "task/PhoneIO.h"

#include <QString>

namespace vantorell {

StorageLister storageRootLister() {
  return [](const ConnectedPhone &phone, std::uint32_t id) { return phone.device->list(id, QStringLiteral("/")); };
}

Task<std::vector<Entry>> listStorage(std::shared_ptr<ConnectedPhone> phone, std::uint32_t storage,
                                     StorageLister lister) {
  // Captured by value: the closure's own share of the phone keeps it alive while the blocking call
  // runs.
  auto list = [phone, lister, storage] { return lister(*phone, storage); };
  QCoro::Task<std::vector<Entry>> call = PhoneIO::run(list);
  co_return co_await call;
}

} // namespace vantorell
