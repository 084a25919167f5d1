/*
 * Holds the process-wide pointer to the transfer center and the behaviour used while none is
 * installed. shared() answers the installed center or a fallback object, so callers get a
 * reference and need no null check. The fallback and the interface's own method bodies start no
 * transfer: they mostly log the request, then return null, an empty value or, for fulfil, an
 * error. Each setShared also raises a count, by which JobWatch::shared() notices that it must
 * subscribe again.
 */
#include "model/jobs/TransferCenterInterface.h"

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
                           const QString &folder, SameNames, const QHash<QString, SameNames> &) override {
    // The cast makes the size match %lld whatever integer type the list uses for it; a mismatch in
    // a printf-style call is undefined behaviour.
    qCInfo(lcTransferStandIn, "copyToPhone of %lld items to %u:%s: no transfer center yet", qlonglong(urls.size()),
           storage, qUtf8Printable(folder));
    return nullptr;
  }
  std::exception_ptr fulfil(const Entry &, const QUrl &destination, const FulfilStop &) override {
    qCInfo(lcTransferStandIn, "fulfil %s: no transfer center yet", qUtf8Printable(destination.toString()));
    // The error is returned inside the exception_ptr, not thrown, so a caller must test the
    // result; a try block around the call would not see it.
    return std::make_exception_ptr(std::runtime_error("The transfer center isn't available"));
  }
};

LoggingTransferCenter standInCenter;
// Read from the promise thread too.
std::atomic<TransferCenterInterface *> installedCenter{nullptr};
std::uint64_t centerInstalls = 0; // main thread only

} // namespace

TransferCenterInterface::JobPtr TransferCenterInterface::copyToComputer(const CopyToComputerRequest &request) {
  qCInfo(lcTransferStandIn, "copyToComputer of %lld items to %s: no transfer center yet",
         qlonglong(request.items.size()), qUtf8Printable(request.into.toString()));
  return nullptr;
}

TransferCenterInterface::JobPtr TransferCenterInterface::add(const JobRequest &, TransferJob::Direction,
                                                             const QString &label, const std::optional<QUrl> &,
                                                             const QString &, bool) {
  qCInfo(lcTransferStandIn, "add %s: no transfer center yet", qUtf8Printable(label));
  return nullptr;
}

TransferCenterInterface::JobPtr TransferCenterInterface::backUp(const std::shared_ptr<ConnectedPhone> &,
                                                                const QUrl &folder, const std::vector<ExcludeRule> &,
                                                                const std::optional<QDateTime> &) {
  qCInfo(lcTransferStandIn, "backUp to %s: no transfer center yet", qUtf8Printable(folder.toString()));
  return nullptr;
}

TransferCenterInterface::JobPtr TransferCenterInterface::importNew(const QUrl &into, bool, bool, bool, bool) {
  qCInfo(lcTransferStandIn, "importNew to %s: no transfer center yet", qUtf8Printable(into.toString()));
  return nullptr;
}

const std::vector<TransferCenterInterface::JobPtr> &TransferCenterInterface::jobs() const {
  static const std::vector<JobPtr> none;
  // The method returns a reference, so the empty list has to outlive the call; a local one would
  // leave the caller with a dangling reference.
  return none;
}

std::vector<TransferCenterInterface::JobPtr> TransferCenterInterface::runningVisible() const { return {}; }
bool TransferCenterInterface::everStarted() const { return false; }
bool TransferCenterInterface::isRunning() const { return false; }
// No value says that there is no progress to show, which 0.0 would not: that reads as a transfer
// that has just begun.
std::optional<double> TransferCenterInterface::fraction() const { return std::nullopt; }

void TransferCenterInterface::cancel(TransferJob &) { qCInfo(lcTransferStandIn, "cancel: no transfer center yet"); }
void TransferCenterInterface::pauseOrResume(const TransferJob &, bool) {
  qCInfo(lcTransferStandIn, "pauseOrResume: no transfer center yet");
}
void TransferCenterInterface::retry(const JobPtr &) { qCInfo(lcTransferStandIn, "retry: no transfer center yet"); }
void TransferCenterInterface::show(const TransferJob &) { qCInfo(lcTransferStandIn, "show: no transfer center yet"); }
void TransferCenterInterface::clearFinished() {}

// The callback is dropped and never runs. The default Connection returned is not connected, and
// passing it to disconnect, as JobWatch::followList may do later, has no effect.
QMetaObject::Connection TransferCenterInterface::onJobsChanged(const QObject *, std::function<void()>,
                                                               Qt::ConnectionType) {
  return {};
}

QMetaObject::Connection TransferCenterInterface::onEverStartedChanged(const QObject *, std::function<void()>) {
  return {};
}

QMetaObject::Connection TransferCenterInterface::onBackupFinished(const QObject *,
                                                                  std::function<void(const QString &)>) {
  return {};
}

TransferCenterInterface &TransferCenterInterface::shared() {
  // The acquire load pairs with the release store in setShared: a promise thread that sees the new
  // pointer also sees everything written before it was installed, such as the center's own
  // members.
  TransferCenterInterface *center = installedCenter.load(std::memory_order_acquire);
  return center ? *center : standInCenter;
}

// The center is not owned and must outlive its time as the installed one; nullptr brings the
// fallback back.
void TransferCenterInterface::setShared(TransferCenterInterface *center) {
  installedCenter.store(center, std::memory_order_release);
  // Counts calls, not distinct centers: installing one and then nullptr takes the count from 0 to
  // 2. A new center at the address of an old one is therefore still noticed, which comparing
  // pointers would miss.
  ++centerInstalls;
}

std::uint64_t TransferCenterInterface::installs() { return centerInstalls; }

} // namespace vantorell
