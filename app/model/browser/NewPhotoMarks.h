#pragma once
// Which of the photos and videos a browser window lists are new: not yet
// imported from the phone. Read with each load of Photos & Videos, and
// shown as a mark on each new item, in the count line, and by the photo
// filter. A QObject on the main thread, a part of the window's model
// (BrowserModel), made with the window's place and its listing (whose loads
// its reads end with); the marks tell of a real change only.

#include "bridge/Entry.h"
#include "model/browser/Location.h"
#include "model/browser/WindowPlace.h"
#include "task/CancelToken.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace vantorell {

class ConnectedPhone;
class FolderListing;

namespace testing {
struct BrowserModelAccess;
}

class NewPhotoMarks : public QObject {
  Q_OBJECT
public:
  NewPhotoMarks(const WindowPlace &window, FolderListing &listing);
  ~NewPhotoMarks() override;

  // The keys of the new items, in their composed (NFC) forms.
  const QSet<QString> &newKeys() const { return m_newKeys; }
  // The key of an item in the new-photo marks: "<storage id>:<path>".
  static QString newKey(const Entry &entry);
  // Whether `entry` is marked new where the window is.
  bool isNew(const Entry &entry) const;
  // Reads the new-photo marks of `phone` and the phone center's new count.
  QCoro::Task<void> loadNew(std::shared_ptr<ConnectedPhone> phone);
  // Reads the marks for the load of `token` at `at` (the listing's loads
  // call it); a superseded load's marks are dropped.
  QCoro::Task<void> loadFor(std::shared_ptr<ConnectedPhone> phone, CancelToken token, Location at);

Q_SIGNALS:
  void newKeysChanged();

private:
  friend struct testing::BrowserModelAccess;

  void setNewKeys(const QSet<QString> &keys);

  const WindowPlace m_window;
  FolderListing &m_listing;
  QSet<QString> m_newKeys;
};

} // namespace vantorell
