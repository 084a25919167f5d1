#pragma once
// Where the application keeps its secrets (passwords, tokens), as generic
// password items named by service and account. This system has no store the
// application uses: the system store takes nothing and answers
// kNotAvailable. The update hand-off works through this interface, so it is
// complete wherever a store exists.

#include "update/HandoffItem.h"

#include <QString>

#include <cstdint>

namespace vantorell {

class SecretStore {
public:
  // The status of a store that does not take items.
  static constexpr int32_t kNotAvailable = -4;

  virtual ~SecretStore() = default;

  // Adds the item, readable after the first unlock and on this computer
  // only, without asking the user anything. 0 on success, else the store's
  // status (an item that exists already is refused, not replaced).
  virtual int32_t add(const UpdateInstaller::HandoffItem &item) = 0;
  // Deletes the application's item of `service` and `account`, if any.
  virtual void remove(const QString &service, const QString &account) = 0;

  // The store of this system.
  static SecretStore &system();
};

} // namespace vantorell
