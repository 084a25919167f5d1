/*
 * Stores the arguments of each request in a list per kind and answers with what the test set
 * beforehand: copyAnswer for copyToPhone, fulfilAnswer for fulfil. The job list runs the other
 * way: setJobs replaces it and calls back the watchers that onJobsChanged stored. Only fulfil
 * takes the mutex, so the other calls must stay on one thread.
 */
#pragma once
// Records what the models, sheets and views ask of the transfer center and
// lists the jobs a test gives it; installed as the shared transfer center for
// its lifetime.

#include "bridge/Entry.h"
#include "model/jobs/TransferCenterInterface.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <mutex>
#include <vector>

namespace vantorell::testing {

class FakeTransferCenter final : public TransferCenterInterface {
public:
  struct CopyToPhone {
    QList<QUrl> urls;
    std::shared_ptr<ConnectedPhone> phone;
    quint32 storage;
    QString folder;
    SameNames sameNames = SameNames::keepBoth;
    QHash<QString, SameNames> perFile = {};
  };
  struct Import {
    QUrl into;
    bool byMonth;
    bool deleteAfter;
    bool reveal;
    bool addToPhotos;
  };
  struct Fulfil {
    const Entry *entry; // only valid during the call
    QUrl destination;
  };

  FakeTransferCenter() { TransferCenterInterface::setShared(this); }
  ~FakeTransferCenter() override { TransferCenterInterface::setShared(nullptr); }
  FakeTransferCenter(const FakeTransferCenter &) = delete;
  FakeTransferCenter &operator=(const FakeTransferCenter &) = delete;

  void attach(const std::shared_ptr<ConnectedPhone> &phone) override { attached.push_back(phone); }
  void phoneReady(const std::shared_ptr<ConnectedPhone> &phone) override { readied.push_back(phone); }
  void detach(const QString &phoneId) override { detached.push_back(phoneId); }
  TransferJob *copyToPhone(const QList<QUrl> &urls, const std::shared_ptr<ConnectedPhone> &phone, quint32 storage,
                           const QString &folder, SameNames sameNames,
                           const QHash<QString, SameNames> &perFile) override {
    copies.push_back({urls, phone, storage, folder, sameNames, perFile});
    return copyAnswer;
  }
  // Called off the main thread.
  std::exception_ptr fulfil(const Entry &entry, const QUrl &destination, const FulfilStop &stop) override {
    // Held until fulfilAnswer returns, so calls from several threads are answered one at a time,
    // and fulfilAnswer must not lock this mutex itself.
    std::lock_guard lock(mutex);
    fulfilled.push_back(destination);
    stops.push_back(stop);
    return fulfilAnswer ? fulfilAnswer(entry, destination) : nullptr;
  }

  // Answers no job.
  JobPtr copyToComputer(const CopyToComputerRequest &request) override {
    computerCopies.push_back(request);
    return nullptr;
  }
  JobPtr importNew(const QUrl &into, bool byMonth, bool deleteAfter, bool reveal, bool addToPhotos) override {
    imports.push_back({into, byMonth, deleteAfter, reveal, addToPhotos});
    return nullptr;
  }
  const std::vector<JobPtr> &jobs() const override { return list; }
  QMetaObject::Connection onJobsChanged(const QObject *context, std::function<void()> changed,
                                        Qt::ConnectionType) override {
    // The connection type is ignored: the callback runs directly on the thread that calls setJobs.
    // The empty connection returned can't disconnect it, so a watcher goes quiet only once its
    // context is destroyed, and one given a null context is never called.
    watchers.push_back({QPointer<const QObject>(context), std::move(changed)});
    return {};
  }

  // Replaces the job list and says so to every watcher still there.
  void setJobs(std::vector<JobPtr> jobs) {
    list = std::move(jobs);
    // A callback may call onJobsChanged and grow the vector, which would invalidate iterators into
    // it, so the loop runs over a copy. A watcher added that way is first called by the next
    // setJobs.
    const auto now = watchers;
    // The context is checked just before each call, so a watcher whose context an earlier callback
    // destroyed is skipped.
    for (const auto &[context, changed] : now)
      if (context)
        changed();
  }

  std::vector<CopyToComputerRequest> computerCopies;
  std::vector<Import> imports;
  std::vector<JobPtr> list;
  std::vector<std::pair<QPointer<const QObject>, std::function<void()>>> watchers;

  std::vector<std::shared_ptr<ConnectedPhone>> attached;
  std::vector<std::shared_ptr<ConnectedPhone>> readied;
  std::vector<QString> detached;
  std::vector<CopyToPhone> copies;
  TransferJob *copyAnswer = nullptr;

  std::mutex mutex; // guards the two below
  std::vector<QUrl> fulfilled;
  std::vector<FulfilStop> stops;
  std::function<std::exception_ptr(const Entry &, const QUrl &)> fulfilAnswer;
};

} // namespace vantorell::testing
