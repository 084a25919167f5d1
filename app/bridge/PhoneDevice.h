#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "bridge/DeviceDetails.h"
#include "bridge/DeviceEvent.h"
#include "bridge/Entry.h"
#include "bridge/MediaInfo.h"
#include "bridge/PhoneError.h"
#include "bridge/Storage.h"

struct QXDevice;

namespace vantorell {

class PhoneManager;

// The application's owner of one open phone's core handle, and the way every
// phone operation is made. Each method is one blocking C call that throws
// PhoneError (or DecodeError for an answer that does not decode); several
// threads may call them at once, the core serialises the phone's work.
//
// Held by std::shared_ptr: by the phone center and by every PhoneQueue of
// the phone. It holds its PhoneManager. Going, it ends its subscriptions
// (each box released after the release delay), frees the core's handle, and
// lets go of the manager.
class PhoneDevice {
public:
  // One page of a folder listing.
  struct Page {
    std::vector<Entry> entries;
    std::int64_t total = 0; // the number of children of the whole folder
  };

  using EventHandler = std::function<void(DeviceEvent event)>;

  // Takes over `raw`, opened by `manager`; PhoneManager::open makes these.
  PhoneDevice(QXDevice *raw, std::shared_ptr<PhoneManager> manager);
  ~PhoneDevice();
  PhoneDevice(const PhoneDevice &) = delete;
  PhoneDevice &operator=(const PhoneDevice &) = delete;

  QXDevice *raw() const { return raw_; }
  const std::shared_ptr<PhoneManager> &manager() const { return manager_; }

  // Ends the phone's session. The handle stays, and every later call fails
  // as for a closed phone; it is freed with the last reference. May block
  // while the core ends the session; never throws.
  void close();

  DeviceDetails details();
  std::vector<Storage> storages();
  std::vector<Entry> list(std::uint32_t storageId, const QString &path);

  // `start` and `count` must lie within 0 to 4294967295; others are refused
  // (code 14) before the core is asked.
  Page listPage(std::uint32_t storageId, const QString &path, std::int64_t start, std::int64_t count);
  // The same page's entries that `keep` accepts appended to `into` as they
  // are decoded, with no list of the page's own beside them; answers the
  // page's total. On a failure `into` is left as it was. With `load`, the
  // page is one of a load the core follows by number (0 for its first page;
  // it is given the load's number for the next): the load's pages keep the
  // positions its first page gave, whatever else reads or changes the folder
  // meanwhile.
  std::int64_t appendPage(std::uint32_t storageId, const QString &path, std::int64_t start, std::int64_t count,
                          std::vector<Entry> &into, const std::function<bool(const Entry &)> &keep,
                          std::uint64_t *load = nullptr);

  // Drops the core's cached listing of the folder, so that the next listing
  // reads the phone again.
  void forgetListing(std::uint32_t storageId, const QString &path);
  // Drops every listing the core keeps of the phone.
  void forgetListings();
  // Settles what earlier sends into the phone left unfinished, the ones the
  // journal file `journal` names among them.
  void settleSends(const QString &journal);

  std::vector<Entry> walk(std::uint32_t storageId, const QString &path);

  // Storage 0 searches every storage. `limit` must lie within 0 to
  // 4294967295; others are refused (code 14) before the core is asked.
  std::vector<Entry> search(const QString &query, std::uint32_t storage, std::int64_t limit);

  Entry stat(std::uint32_t storageId, const QString &path);
  std::int64_t countItems(std::uint32_t storageId, const QString &path);
  MediaInfo mediaInfo(std::uint32_t storageId, const QString &path);

  // The phone's thumbnail of the object; none for a folder or an object
  // without one.
  std::optional<QByteArray> thumbnail(std::uint32_t storageId, const QString &path);

  Entry mkdir(std::uint32_t storageId, const QString &path);
  Entry rename(std::uint32_t storageId, const QString &path, const QString &to);

  // Moves the object into `folder` on `toStorage`, or copies it there when
  // `copy` is set; answers the object at its target.
  Entry move(std::uint32_t storageId, const QString &path, std::uint32_t toStorage, const QString &folder, bool copy);

  void delete_(std::uint32_t storageId, const QString &path);

  // The same reads and operations for one object named by its path and
  // handle (a folder may hold several objects of one name; a path names the
  // first): each reads or acts on that object only, and fails with code 1
  // when it is no longer at that path. No phone object has the handle 0: an
  // entry with it is named by its path alone.
  Entry statObject(std::uint32_t storageId, const QString &path, std::uint32_t handle);
  // An object by its handle alone, as the phone holds it now (an event
  // already carries the object it names); the core's kept listings take the
  // phone's reported changes in first. Its path is empty when the core keeps
  // no listing of its folder. Fails with code 1 when the phone no longer
  // holds it.
  Entry object(std::uint32_t handle);
  MediaInfo mediaInfoObject(const Entry &entry);
  std::optional<QByteArray> thumbnailObject(const Entry &entry);
  Entry renameObject(const Entry &entry, const QString &to);
  Entry moveObject(const Entry &entry, std::uint32_t toStorage, const QString &folder, bool copy);
  void deleteObject(const Entry &entry);

  // The media not yet recorded in the import history file `stateFile` (a
  // local path). `options` is the import options JSON, passed through
  // unread; without it the core uses its default folders.
  std::vector<Entry> importPending(const QString &stateFile, const std::optional<QString> &options = std::nullopt);
  // How many entries importPending would list, counted in the core without
  // the list (folders listed before are counted from its listing cache).
  std::int64_t importPendingCount(const QString &stateFile, const std::optional<QString> &options = std::nullopt);

  // Records `entries` in the import history file; answers how many were
  // newly recorded. An entry without a modification time is recorded with 0.
  std::int64_t markImported(const std::vector<Entry> &entries, const QString &stateFile);

  // Subscribes to the phone's events until this device goes, each object
  // event with the object it names (see DeviceEvent). Each event is decoded
  // on the phone's change thread and handed to `handler` there, in the
  // order the phone sent them;
  // events that do not decode are dropped. The handler must not hold a
  // handle: it should pass the event on to the main thread by value.
  std::uint64_t subscribe(EventHandler handler);

private:
  QXDevice *const raw_;
  const std::shared_ptr<PhoneManager> manager_;
  std::mutex lock_; // guards subscriptions_
  std::map<std::uint64_t, void *> subscriptions_;
};

template <> struct JsonRead<PhoneDevice::Page> { static PhoneDevice::Page read(const Json &value); };

} // namespace vantorell
