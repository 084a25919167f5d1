#include "model/StorageInfoAlertInterface.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcStorageInfoStandIn, "vantorell.sheets")

namespace {

class LoggingStorageInfoAlert final : public StorageInfoAlertInterface {
public:
  void show(const Storage &) override { qCInfo(lcStorageInfoStandIn, "storage information: no sheets yet"); }
};

LoggingStorageInfoAlert standInAlert;
StorageInfoAlertInterface *installedAlert = nullptr;

} // namespace

StorageInfoAlertInterface &StorageInfoAlertInterface::shared() {
  return installedAlert ? *installedAlert : standInAlert;
}

void StorageInfoAlertInterface::setShared(StorageInfoAlertInterface *alert) { installedAlert = alert; }

} // namespace vantorell
