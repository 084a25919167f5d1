/*
 * Supplies a store that refuses each item and ignores removals, as one instance shared by all
 * callers.
 */
#include "update/SecretStore.h"

namespace vantorell {

namespace {

class NoSecretStore final : public SecretStore {
public:
  int32_t add(const UpdateInstaller::HandoffItem &) override { return kNotAvailable; }
  void remove(const QString &, const QString &) override {}
};

} // namespace

SecretStore &SecretStore::system() {
  static NoSecretStore store;
  return store;
}

} // namespace vantorell
