/*
 * Keeps the state an import sheet shows and turns its Import button into one queued import. The
 * setters write into one set of fields, and `changed` is also emitted when the phone changes or a
 * late free-space answer arrives, so that a view reads again. The phone and the room are looked up
 * at each reading and not kept here. start() passes the same room check the view shows before it
 * saves, makes the folder, closes the sheet and queues the import, in that order.
 */
#include "model/transfer/ImportSheetModel.h"

#include "model/Prefs.h"
#include "model/browser/BrowserModel.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/ImportCountCache.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneKey.h"
#include "platform/FileSystemFacts.h"
#include "platform/WorkerAnswer.h"

namespace vantorell {

ImportSheetModel::Fields ImportSheetModel::startingFields() {
  Fields start;
  start.folder = Prefs::importFolder();
  start.byMonth = Prefs::importByMonth();
  // Set afresh for each sheet and not read from the preferences, so deleting the originals has to
  // be chosen every time.
  start.addToPhotos = false;
  start.deleteAfter = false;
  start.reveal = true;
  return start;
}

ImportSheetModel::ImportSheetModel(BrowserModel *window, std::vector<Entry> pending, Fields start, QObject *parent)
    : QObject(parent), m_window(window), m_pending(std::move(pending)), m_fields(std::move(start)),
      m_freeSpace(new SheetFreeSpace(this)) {
  connect(&center(), &PhoneCenter::phoneChanged, this, &ImportSheetModel::changed);
  connect(m_freeSpace, &SheetFreeSpace::answered, this, &ImportSheetModel::changed);
}

// `m_window` turns null when the window's model is destroyed; later calls then use the shared
// center.
PhoneCenter &ImportSheetModel::center() const { return m_window ? m_window->phoneCenter() : PhoneCenter::shared(); }

void ImportSheetModel::setPending(std::vector<Entry> pending) {
  m_pending = std::move(pending);
  Q_EMIT changed();
}

void ImportSheetModel::setFolder(const QUrl &folder) {
  m_fields.folder = folder;
  Q_EMIT changed();
}

// The boxes below show only themselves: no change is told.
void ImportSheetModel::setByMonth(bool byMonth) { m_fields.byMonth = byMonth; }
void ImportSheetModel::setAddToPhotos(bool addToPhotos) { m_fields.addToPhotos = addToPhotos; }
void ImportSheetModel::setDeleteAfter(bool deleteAfter) { m_fields.deleteAfter = deleteAfter; }
void ImportSheetModel::setReveal(bool reveal) { m_fields.reveal = reveal; }

QString ImportSheetModel::phoneName() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  return phone ? phone->shownName() : QStringLiteral("the phone");
}

bool ImportSheetModel::firstTime() const {
  const std::shared_ptr<ConnectedPhone> &phone = center().phone();
  // No phone: the empty key, which the history never holds.
  return !phone || ImportCountCache::count(phoneKey(*phone)) == 0;
}

Room ImportSheetModel::room() const {
  // Each call is a new reading: it may wait briefly for the drive, and it uses up a late answer
  // that is held for this folder.
  const SheetFreeSpace::Reading free = m_freeSpace->read(m_fields.folder);
  return Room::of(m_pending, m_fields.folder, free.free, free.checking);
}

bool ImportSheetModel::start(const std::function<void()> &close) {
  // The empty list is tested first, so the drive isn't asked when there is nothing to import.
  if (m_pending.empty() || room().blocks())
    return false;
  // Copied so that nothing after close() reads a member, even if closing the sheet destroys this
  // model.
  const Fields chosen = m_fields;
  Prefs::setImportFolder(chosen.folder);
  Prefs::setImportByMonth(chosen.byMonth);
  // A folder that can't be made, or a drive that doesn't answer, is the
  // import's to report.
  if (const QString path = chosen.folder.toLocalFile(); !path.isEmpty())
    doneWithin([path] { FileSystemFacts::shared().makeFolder(path); }, kFolderWait);
  close();
  TransferCenterInterface::shared().importNew(chosen.folder, chosen.byMonth, chosen.deleteAfter, chosen.reveal,
                                              chosen.addToPhotos);
  return true;
}

} // namespace vantorell
