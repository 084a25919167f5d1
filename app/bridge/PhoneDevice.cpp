/*
 * Makes the phone's operations as C calls on the one handle `raw_`. A method turns its strings
 * into UTF-8, lets a CoreCall take the core's status, result and error, and decodes the answer
 * into the bridge's types; lists of entries are read through ListingText. The methods that take an
 * Entry name the object by its handle and fall back to their path counterparts when it has none.
 * The state that changes here is the map of subscriptions, filled by subscribe under the lock and
 * walked once more by the destructor.
 */
#include "bridge/PhoneDevice.h"

#include "qx.h"

#include "bridge/Bridge.h"
#include "bridge/CallbackBox.h"
#include "bridge/CoreCall.h"
#include "bridge/DecodingCall.h"
#include "bridge/ListingText.h"
#include "bridge/PhoneManager.h"

#include <algorithm>
#include <limits>

namespace vantorell {

namespace {

constexpr std::int64_t kMaxUnsigned32 = 4294967295;

// Narrows a caller's number to the 32 bits the core takes, or throws with `refusal` as the
// message. Without the check the cast would wrap: 4294967296 would become 0, and -1 would become
// 4294967295.
std::uint32_t unsigned32(std::int64_t value, const char *refusal) {
  if (value < 0 || value > kMaxUnsigned32)
    throw Bridge::invalidArgument(QString::fromUtf8(refusal));
  return static_cast<std::uint32_t>(value);
}

// A listing's text decoded as Bridge::decode does, its entries one at a time.
std::vector<Entry> decodeEntries(CoreCall &call) {
  // A view owns no text, so the caller's `call` has to stay alive until the entries are read.
  const std::optional<std::string_view> text = call.text();
  // With no text there is nothing to parse here; the general decoder settles what a missing answer
  // means, as for the other calls.
  if (!text)
    return Bridge::decode<std::vector<Entry>>(std::nullopt);
  return ListingText::entries(*text);
}

} // namespace

// Holding the manager keeps it alive at least as long as this handle, which was opened through it.
PhoneDevice::PhoneDevice(QXDevice *raw, std::shared_ptr<PhoneManager> manager)
    : raw_(raw), manager_(std::move(manager)) {}

PhoneDevice::~PhoneDevice() {
  // No other reference exists any more: no lock needed.
  for (const auto &[id, context] : subscriptions_) {
    // The events end before their box is let go: released first, the box would leave the core with
    // a context that is gone.
    qx_device_unsubscribe(raw_, id);
    CallbackBox::releaseLater(context);
  }
  // Freed only after the loop, since each unsubscribe still needs the handle.
  qx_device_free(raw_);
  // manager_ goes after this body, possibly taking the manager with it.
}

void PhoneDevice::close() { qx_device_close(raw_); }

DeviceDetails PhoneDevice::details() {
  CoreCall call;
  call.check(qx_device_info(raw_, call.result(), call.error()));
  return call.decode<DeviceDetails>();
}

std::vector<Storage> PhoneDevice::storages() {
  CoreCall call;
  call.check(qx_device_storages(raw_, call.result(), call.error()));
  // One storage record that doesn't decode never hides the others: it is left
  // out (with a warning when logging), unless no record decodes at all.
  const std::optional<std::string> text = call.takeText();
  if (!text)
    return Bridge::decode<std::vector<Storage>>(text);
  const Json all = Decoder::parse(*text);
  // Only an array has records that can be skipped one by one; another shape goes to the strict
  // reader for its usual error.
  if (!all.is_array())
    return Decoder::read<std::vector<Storage>>(all);
  std::vector<Storage> storages;
  std::optional<DecodeError> first;
  std::size_t index = 0;
  for (const Json &record : all) {
    try {
      storages.push_back(Decoder::read<Storage>(record));
    } catch (const DecodeError &e) {
      // Adds the record's position to the error, so that a bad second record is reported at "[1]".
      const DecodeError placed = e.within("[" + std::to_string(index) + "]");
      Bridge::warn(std::string("A storage record did not decode and was left out: ") + placed.what());
      if (!first)
        first = placed;
    }
    // Counts the skipped records too: the index is the place in the core's array, not in
    // `storages`.
    ++index;
  }
  // One bad and one good record give one storage. Two bad ones throw the first error, placed at
  // "[0]". An empty array has no error to throw and gives an empty list.
  if (storages.empty() && first)
    throw *first;
  return storages;
}

std::vector<Entry> PhoneDevice::list(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  // Holds the bytes that constData() points to until the core has answered; the methods below do
  // the same with their strings.
  const QByteArray p = path.toUtf8();
  call.check(qx_device_list(raw_, storageId, p.constData(), call.result(), call.error()));
  return decodeEntries(call);
}

PhoneDevice::Page PhoneDevice::listPage(std::uint32_t storageId, const QString &path, std::int64_t start,
                                        std::int64_t count) {
  Page page;
  // A filter that accepts each entry makes this the same read as appendPage, with the same range
  // checks and errors. `total` counts the whole folder, so it can be larger than the number of
  // entries here.
  page.total = appendPage(storageId, path, start, count, page.entries, [](const Entry &) { return true; });
  return page;
}

std::int64_t PhoneDevice::appendPage(std::uint32_t storageId, const QString &path, std::int64_t start,
                                     std::int64_t count, std::vector<Entry> &into,
                                     const std::function<bool(const Entry &)> &keep, std::uint64_t *load) {
  // Both numbers are checked before anything else, so a refused one leaves `into` and `load`
  // untouched.
  const std::uint32_t offset = unsigned32(start, "The listing's start is out of range");
  const std::uint32_t limit = unsigned32(count, "The listing's count is out of range");
  CoreCall call;
  const QByteArray p = path.toUtf8();
  // The caller keeps one `load` variable for all pages of a load: with pages of 500 it passes 0 as
  // `start`, then 500, then 1000, and the same pointer each time. Without it, the page is asked
  // for on its own.
  if (load)
    call.check(
        qx_device_list_load_page(raw_, storageId, p.constData(), offset, limit, load, call.result(), call.error()));
  else
    call.check(qx_device_list_page(raw_, storageId, p.constData(), offset, limit, call.result(), call.error()));
  const std::optional<std::string_view> text = call.text();
  if (!text)
    return Bridge::decode<Page>(std::nullopt).total; // throws: the core wrote no page
  // The failures above come before `into` is touched. From here on ListingText keeps the promise
  // that an error leaves it as it was.
  return ListingText::appendPage(*text, into, keep);
}

void PhoneDevice::forgetListing(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  // The core gives no result here, only a status and an error, so check() is the whole answer.
  call.check(qx_device_forget_listing(raw_, storageId, p.constData(), call.error()));
}

void PhoneDevice::forgetListings() {
  CoreCall call;
  call.check(qx_device_forget_listings(raw_, call.error()));
}

void PhoneDevice::settleSends(const QString &journal) {
  CoreCall call;
  const QByteArray path = journal.toUtf8();
  call.check(qx_device_settle_sends(raw_, path.constData(), call.error()));
}

std::vector<Entry> PhoneDevice::walk(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  call.check(qx_device_walk(raw_, storageId, p.constData(), call.result(), call.error()));
  return decodeEntries(call);
}

std::vector<Entry> PhoneDevice::search(const QString &query, std::uint32_t storage, std::int64_t limit) {
  // Refused before the core is asked, so a negative limit can't turn into a huge one.
  const std::uint32_t most = unsigned32(limit, "The search limit is out of range");
  CoreCall call;
  const QByteArray q = query.toUtf8();
  call.check(qx_device_search(raw_, storage, q.constData(), most, call.result(), call.error()));
  return decodeEntries(call);
}

Entry PhoneDevice::stat(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  call.check(qx_device_stat(raw_, storageId, p.constData(), call.result(), call.error()));
  return call.decode<Entry>();
}

std::int64_t PhoneDevice::countItems(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  // The count comes back as a plain 32-bit number, not as JSON, so there is nothing to decode, and
  // it fits the wider return type.
  std::uint32_t count = 0;
  call.check(qx_device_count_items(raw_, storageId, p.constData(), &count, call.error()));
  return count;
}

MediaInfo PhoneDevice::mediaInfo(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  call.check(qx_device_media_info(raw_, storageId, p.constData(), call.result(), call.error()));
  return call.decode<MediaInfo>();
}

std::optional<QByteArray> PhoneDevice::thumbnail(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  // The picture comes as bytes and a length, not as text, and is handed on undecoded.
  call.check(qx_device_thumbnail(raw_, storageId, p.constData(), call.bytes(), call.length(), call.error()));
  return call.takeBytes();
}

Entry PhoneDevice::mkdir(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  call.check(qx_device_mkdir(raw_, storageId, p.constData(), call.result(), call.error()));
  return call.decode<Entry>();
}

Entry PhoneDevice::rename(std::uint32_t storageId, const QString &path, const QString &to) {
  CoreCall call;
  const QByteArray p = path.toUtf8(), name = to.toUtf8();
  call.check(qx_device_rename(raw_, storageId, p.constData(), name.constData(), call.result(), call.error()));
  return call.decode<Entry>();
}

Entry PhoneDevice::move(std::uint32_t storageId, const QString &path, std::uint32_t toStorage, const QString &folder,
                        bool copy) {
  CoreCall call;
  const QByteArray p = path.toUtf8(), f = folder.toUtf8();
  // Both core functions have the same signature, which lets one call serve for either. If one of
  // them gains a parameter, this choice no longer compiles.
  const auto function = copy ? &qx_device_copy : &qx_device_move;
  call.check(function(raw_, storageId, p.constData(), toStorage, f.constData(), call.result(), call.error()));
  return call.decode<Entry>();
}

void PhoneDevice::delete_(std::uint32_t storageId, const QString &path) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  call.check(qx_device_delete(raw_, storageId, p.constData(), call.error()));
}

// Passes `handle` on as it is: the fallback to the path for 0 is only in the methods that take an
// Entry.
Entry PhoneDevice::statObject(std::uint32_t storageId, const QString &path, std::uint32_t handle) {
  CoreCall call;
  const QByteArray p = path.toUtf8();
  call.check(qx_device_stat_object(raw_, storageId, p.constData(), handle, call.result(), call.error()));
  return call.decode<Entry>();
}

Entry PhoneDevice::object(std::uint32_t handle) {
  CoreCall call;
  call.check(qx_device_object(raw_, handle, call.result(), call.error()));
  return call.decode<Entry>();
}

MediaInfo PhoneDevice::mediaInfoObject(const Entry &entry) {
  // The core would look for an object no phone holds if 0 were passed on, so the path version
  // answers instead. The other methods that take an Entry open with the same test.
  if (entry.handle == 0)
    return mediaInfo(entry.storageId, entry.path);
  CoreCall call;
  const QByteArray p = entry.path.toUtf8();
  call.check(
      qx_device_media_info_object(raw_, entry.storageId, p.constData(), entry.handle, call.result(), call.error()));
  return call.decode<MediaInfo>();
}

std::optional<QByteArray> PhoneDevice::thumbnailObject(const Entry &entry) {
  if (entry.handle == 0)
    return thumbnail(entry.storageId, entry.path);
  CoreCall call;
  const QByteArray p = entry.path.toUtf8();
  call.check(qx_device_thumbnail_object(raw_, entry.storageId, p.constData(), entry.handle, call.bytes(), call.length(),
                                        call.error()));
  return call.takeBytes();
}

Entry PhoneDevice::renameObject(const Entry &entry, const QString &to) {
  if (entry.handle == 0)
    return rename(entry.storageId, entry.path, to);
  CoreCall call;
  const QByteArray p = entry.path.toUtf8(), name = to.toUtf8();
  call.check(qx_device_rename_object(raw_, entry.storageId, p.constData(), entry.handle, name.constData(),
                                     call.result(), call.error()));
  return call.decode<Entry>();
}

Entry PhoneDevice::moveObject(const Entry &entry, std::uint32_t toStorage, const QString &folder, bool copy) {
  if (entry.handle == 0)
    return move(entry.storageId, entry.path, toStorage, folder, copy);
  CoreCall call;
  const QByteArray p = entry.path.toUtf8(), f = folder.toUtf8();
  // Chosen as in move(), from the two functions that also take the handle.
  const auto function = copy ? &qx_device_copy_object : &qx_device_move_object;
  call.check(function(raw_, entry.storageId, p.constData(), entry.handle, toStorage, f.constData(), call.result(),
                      call.error()));
  return call.decode<Entry>();
}

void PhoneDevice::deleteObject(const Entry &entry) {
  // Without a handle the path decides alone: of two objects with one name in a folder, the first
  // is the one deleted.
  if (entry.handle == 0)
    return delete_(entry.storageId, entry.path);
  CoreCall call;
  const QByteArray p = entry.path.toUtf8();
  call.check(qx_device_delete_object(raw_, entry.storageId, p.constData(), entry.handle, call.error()));
}

std::vector<Entry> PhoneDevice::importPending(const QString &stateFile, const std::optional<QString> &options) {
  CoreCall call;
  const QByteArray file = stateFile.toUtf8();
  // Stays empty without options, and is then not passed: the core gets a null pointer. Options
  // that are set but empty are passed as an empty text, which is a different thing.
  const QByteArray text = options ? options->toUtf8() : QByteArray();
  call.check(
      qx_import_pending(raw_, file.constData(), options ? text.constData() : nullptr, call.result(), call.error()));
  return decodeEntries(call);
}

std::int64_t PhoneDevice::importPendingCount(const QString &stateFile, const std::optional<QString> &options) {
  CoreCall call;
  const QByteArray file = stateFile.toUtf8();
  const QByteArray text = options ? options->toUtf8() : QByteArray();
  std::uint64_t count = 0;
  // Given the same file and options as importPending, so that the count is that of its list.
  call.check(
      qx_import_pending_count(raw_, file.constData(), options ? text.constData() : nullptr, &count, call.error()));
  // Capped before the cast, since a count above 9223372036854775807 would come out negative.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
}

std::int64_t PhoneDevice::markImported(const std::vector<Entry> &entries, const QString &stateFile) {
  Json items = Json::array();
  // Each entry becomes one JSON object, because its list holds pairs that start with a string. The
  // key `storage_id` is in snake case, unlike the keys of the core's answers, such as `mtpCode`.
  // With no entries the text is "[]", and the core is still called.
  for (const Entry &entry : entries)
    items.push_back({{"storage_id", entry.storageId},
                     {"path", entry.path.toStdString()},
                     {"size", entry.size},
                     {"modified", entry.modified.value_or(0)}});
  const std::string text = items.dump(); // throws before any call when it cannot be written
  CoreCall call;
  const QByteArray file = stateFile.toUtf8();
  std::uint32_t count = 0;
  call.check(qx_import_mark_imported(raw_, file.constData(), text.c_str(), &count, call.error()));
  return count;
}

std::uint64_t PhoneDevice::subscribe(EventHandler handler) {
  // The box has to exist before the core is given its pointer. It takes over the handler, wrapped
  // so that the handler gets decoded events.
  void *context = CallbackBox::registerCall(decodingCall<DeviceEvent>(std::move(handler), "A phone event"));
  CoreCall call;
  std::uint64_t id = 0;
  try {
    call.check(qx_device_subscribe(raw_, &CallbackBox::trampoline, context, &id, call.error()));
  } catch (...) {
    // No subscription was made, so the box goes at once, without the delay the destructor gives
    // it.
    CallbackBox::releaseNow(context);
    throw;
  }
  // Taken only after the core has answered, so the lock isn't held during a blocking call. An
  // event may therefore reach the handler before its id is recorded or returned.
  std::lock_guard guard(lock_);
  subscriptions_.emplace(id, context);
  return id;
}

// Reads a page that is already parsed whole, and both fields must be there. The pages of listPage
// and appendPage are read from the text by ListingText instead.
PhoneDevice::Page JsonRead<PhoneDevice::Page>::read(const Json &value) {
  const RecordReader r(value);
  return PhoneDevice::Page{
      .entries = r.required<std::vector<Entry>>("entries"),
      .total = r.required<std::int64_t>("total"),
  };
}

} // namespace vantorell
