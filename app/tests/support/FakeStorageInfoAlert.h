#pragma once
// Records the storages shown; installed as the shared storage information
// alert for its lifetime.

#include "model/StorageInfoAlertInterface.h"

#include <vector>

namespace vantorell::testing {

class FakeStorageInfoAlert final : public StorageInfoAlertInterface {
public:
  FakeStorageInfoAlert() { StorageInfoAlertInterface::setShared(this); }
  ~FakeStorageInfoAlert() override { StorageInfoAlertInterface::setShared(nullptr); }

  void show(const Storage &storage) override { shown.push_back(&storage); }

  std::vector<const Storage *> shown; // only valid during the call
};

} // namespace vantorell::testing
