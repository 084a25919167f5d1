// The new-photo marks: read from the phone's import history.

#include "model/browser/NewPhotoMarks.h"
#include "model/UnicodeText.h"
#include "model/browser/EntryOrder.h"
#include "model/browser/FolderListing.h"
#include "model/browser/private/CallProbe.h"

#include "bridge/PhoneDevice.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/ImportRecord.h"
#include "model/phone/PhoneCenter.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"

#include <QPointer>

namespace vantorell {

NewPhotoMarks::NewPhotoMarks(const WindowPlace &window, FolderListing &listing)
    : m_window(window), m_listing(listing) {}

NewPhotoMarks::~NewPhotoMarks() = default;

QString NewPhotoMarks::newKey(const Entry &entry) { return EntryOrder::newKey(entry); }

bool NewPhotoMarks::isNew(const Entry &entry) const {
  const std::optional<Location> &location = m_window.location();
  return EntryOrder::isNewIn(entry, location && location->is(Shortcut::photos), m_newKeys);
}

void NewPhotoMarks::setNewKeys(const QSet<QString> &keys) {
  setIfChanged(this, m_newKeys, keys, &NewPhotoMarks::newKeysChanged);
}

QCoro::Task<void> NewPhotoMarks::loadNew(std::shared_ptr<ConnectedPhone> phone) {
  const CancelToken token = m_listing.loadToken();
  if (!m_window.location() || !phone)
    co_return;
  QCoro::Task<void> marks = loadFor(phone, token, *m_window.location());
  co_await marks;
}

QCoro::Task<void> NewPhotoMarks::loadFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token, Location at) {
  const QPointer<NewPhotoMarks> self(this);
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const QString stateFile = ImportRecord::historyPath();
  const CallProbe probe = m_window.ioProbe();
  auto query = [device, stateFile, probe] {
    announceCall(probe, "pending");
    return device->importPending(stateFile, PhoneCenter::kNewPhotoOptions);
  };
  std::optional<std::vector<Entry>> pending;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(query);
    pending = co_await call;
  } catch (...) {
    pending.reset(); // no marks
    failure = std::current_exception();
  }
  // Marks of a superseded load, or for a place the window has left, would
  // land over the current ones.
  if (!self || !m_listing.loadStillCurrent(token, at))
    co_return;
  QSet<QString> keys;
  if (pending)
    for (const Entry &entry : *pending)
      keys.insert(composed(newKey(entry)));
  setNewKeys(keys);
  // Without an answer the count is unknown, not 0: nothing may claim that
  // everything is imported. A history that cannot be read is said so.
  PhoneCenter &center = m_window.phoneCenter();
  if (center.phone() == phone) {
    if (pending)
      center.setNewCount(static_cast<std::int64_t>(pending->size()));
    else
      center.setNewCount(std::nullopt, ImportRecord::unreadableText(failure, stateFile));
  }
}

} // namespace vantorell
