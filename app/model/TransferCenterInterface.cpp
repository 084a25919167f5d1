#include "model/TransferCenterInterface.h"

#include "bridge/Entry.h"

#include <QLoggingCategory>

#include <atomic>

namespace vantorell {

Q_LOGGING_CATEGORY(lcTransferStandIn, "vantorell.transfers")

namespace {

class LoggingTransferCenter final : public TransferCenterInterface {
public:
  void attach(const std::shared_ptr<ConnectedPhone> &) override {
    qCInfo(lcTransferStandIn, "attach: no transfer center yet");
  }
  void phoneReady(const std::shared_ptr<ConnectedPhone> &) override {
    qCInfo(lcTransferStandIn, "phoneReady: no transfer center yet");
  }
  void detach(const QString &phoneId) override {
    qCInfo(lcTransferStandIn, "detach %s: no transfer center yet", qUtf8Printable(phoneId));
  }
  TransferJob *copyToPhone(const QList<QUrl> &urls, const std::shared_ptr<ConnectedPhone> &, quint32 storage,
                           const QString &folder, SameNames) override {
    qCInfo(lcTransferStandIn, "copyToPhone of %lld items to %u:%s: no transfer center yet", qlonglong(urls.size()),
           storage, qUtf8Printable(folder));
    // Null tells the caller that no job was queued.
    return nullptr;
  }
  std::exception_ptr fulfil(const Entry &, const QUrl &destination, const FulfilStop &) override {
    qCInfo(lcTransferStandIn, "fulfil %s: no transfer center yet", qUtf8Printable(destination.toString()));
    // The error is returned, not thrown, as fulfil reports failures by value; the caller then
    // treats the item as not copied.
    return std::make_exception_ptr(std::runtime_error("The transfer center isn't available"));
  }
};

LoggingTransferCenter standInCenter;
// Read from the promise thread too.
std::atomic<TransferCenterInterface *> installedCenter{nullptr};

} // namespace

// A body in the interface itself: a center that doesn't override it still answers false, the
// answer for nothing queued.
bool TransferCenterInterface::copyToComputer(const QList<Entry> &entries, const QUrl &folder) {
  qCInfo(lcTransferStandIn, "copyToComputer of %lld items to %s: no transfer center yet", qlonglong(entries.size()),
         qUtf8Printable(folder.toString()));
  return false;
}

TransferCenterInterface &TransferCenterInterface::shared() {
  // Pairs with the release store in setShared, so a thread that sees the pointer also sees the
  // center fully built.
  TransferCenterInterface *center = installedCenter.load(std::memory_order_acquire);
  return center ? *center : standInCenter;
}

void TransferCenterInterface::setShared(TransferCenterInterface *center) {
  installedCenter.store(center, std::memory_order_release);
}

} // namespace vantorell
