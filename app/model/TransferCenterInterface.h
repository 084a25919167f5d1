#pragma once
// What the phone center, the file promises and the browser model use of the
// transfer center. Until the transfer center is installed, a stand-in logs
// each call and does nothing.

#include "model/FulfilStop.h"
#include "model/SameNames.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>

namespace vantorell {

class ConnectedPhone;
struct Entry;
class TransferJob;

class TransferCenterInterface {
public:
  virtual ~TransferCenterInterface() = default;

  // Makes `phone` (just opened) the transfer center's phone: creates its job
  // queues and retries its jobs that failed because it was disconnected.
  virtual void attach(const std::shared_ptr<ConnectedPhone> &phone) = 0;
  // `phone` has just become ready: backups waiting for it start again.
  virtual void phoneReady(const std::shared_ptr<ConnectedPhone> &phone) = 0;
  // The phone with device-list id `phoneId` is gone: its jobs end (backups
  // wait for it) and its queues are released. Another id does nothing.
  virtual void detach(const QString &phoneId) = 0;
  // Queues a copy of files and folders from this computer into `folder` of
  // storage `storage`, doing `sameNames` with names already taken there (ask
  // keeps both: the question comes before the copy); answers the new job
  // (owned by the transfer center), or nullptr when nothing was queued.
  virtual TransferJob *copyToPhone(const QList<QUrl> &urls, const std::shared_ptr<ConnectedPhone> &phone,
                                   quint32 storage, const QString &folder,
                                   SameNames sameNames = SameNames::keepBoth) = 0;
  // Copies `entry` from the phone to `destination`, replacing what is there;
  // a folder arrives with everything inside it. Called off the main thread,
  // which it blocks until the copy is over; answers the error (a PhoneError
  // or a file-system error), or nothing. `stop` cancels the copy, which then
  // fails with "Stopped" and leaves nothing at `destination`.
  virtual std::exception_ptr fulfil(const Entry &entry, const QUrl &destination, const FulfilStop &stop) = 0;
  // Copies `entries` from the phone into `folder` with a listed job, as
  // Copy to Computer does (names taken there are kept both); false, with a
  // notice saying why, when nothing was queued. Main thread.
  virtual bool copyToComputer(const QList<Entry> &entries, const QUrl &folder);

  // The installed transfer center, else the logging stand-in.
  static TransferCenterInterface &shared();
  // Installs `center` (not owned); nullptr restores the stand-in. Main thread.
  static void setShared(TransferCenterInterface *center);
};

} // namespace vantorell
