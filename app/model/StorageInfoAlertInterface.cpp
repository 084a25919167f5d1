#include "model/StorageInfoAlertInterface.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcStorageInfoStandIn, "vantorell.sheets")

namespace {

class LoggingStorageInfoAlert final : public StorageInfoAlertInterface {
public:
  void show(const Storage &) override { qCInfo(lcStorageInfoStandIn, "storage information: no sheets yet"); }
};

LoggingStorageInfoAlert standIn;
StorageInfoAlertInterface *installed = nullptr;

} // namespace

StorageInfoAlertInterface &StorageInfoAlertInterface::shared() { return installed ? *installed : standIn; }

void StorageInfoAlertInterface::setShared(StorageInfoAlertInterface *alert) { installed = alert; }

} // namespace vantorell
