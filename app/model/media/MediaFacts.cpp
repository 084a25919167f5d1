/*
 * Answers from hash tables on the main thread and fills them from detached coroutines. A lookup
 * first brings the tables in line with the open phone, then asks at most once for what is missing;
 * the device call runs on the facts pool. After the await, an answer is stored and signalled only
 * if this object still exists and the same phone is open. Folder counts must also belong to the
 * current generation.
 */
#include "model/media/MediaFacts.h"

#include "bridge/MediaInfo.h"
#include "bridge/PhoneDevice.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QPointer>
#include <QTimeZone>

namespace vantorell {

namespace {

bool hasMediaFactsKind(const Entry &entry) {
  return entry.kind == QLatin1String("image") || entry.kind == QLatin1String("video");
}

// The same phone object, also when one side holds it weakly; two empty
// handles are the same "no phone".
bool factsSamePhone(const std::weak_ptr<ConnectedPhone> &a, const std::shared_ptr<ConnectedPhone> &b) {
  // Compares ownership without locking, so a handle whose phone is already destroyed still differs
  // from an empty one and the change is noticed.
  return !a.owner_before(b) && !b.owner_before(a);
}

// The first letter keeps the two questions about one id apart, as in "c42" and "t42";
// forgetCounts() picks out the counts by it.
QString factsQuestion(QChar kind, const Entry &entry) { return kind + QString::number(entry.id()); }

} // namespace

MediaFacts::MediaFacts(PhoneCenter &center, QObject *parent)
    : QObject(parent), m_center(center), m_phone(center.phone()) {
  connect(&center, &PhoneCenter::phoneChanged, this, &MediaFacts::phoneChanged);
  connect(&center, &PhoneCenter::revisionChanged, this, &MediaFacts::forgetCounts);
  connect(&center, &PhoneCenter::editedHere, this, &MediaFacts::forgetCounts);
}

MediaFacts::~MediaFacts() = default;

MediaFacts &MediaFacts::shared() {
  static MediaFacts *const facts = new MediaFacts(PhoneCenter::shared());
  return *facts;
}

std::optional<std::int64_t> MediaFacts::duration(quint64 id) const {
  const auto found = m_durations.constFind(id);
  if (found == m_durations.constEnd())
    return std::nullopt;
  return *found;
}

std::optional<std::int64_t> MediaFacts::count(const Entry &entry) {
  assertMainThread();
  // The caller may run before this object has received the phone center's signal, so the tables
  // are checked here before they are read.
  phoneChanged();
  const auto found = m_counts.constFind(entry.id());
  if (found != m_counts.constEnd())
    return *found;
  if (!entry.isFolder)
    return std::nullopt;
  if (const std::shared_ptr<ConnectedPhone> phone = ask(factsQuestion(u'c', entry)))
    startDetached(askCount(phone, phone->device, entry, m_countGeneration), "count a folder's items");
  return std::nullopt;
}

std::optional<QDateTime> MediaFacts::takenDate(const Entry &entry) {
  // Does not wait for the phone: a date not yet known is answered with none now and announced
  // later by takenChanged().
  readMediaInfo(entry);
  const auto found = m_taken.constFind(entry.id());
  if (found == m_taken.constEnd())
    return std::nullopt;
  return *found;
}

void MediaFacts::readMediaInfo(const Entry &entry) {
  assertMainThread();
  phoneChanged();
  if (m_taken.contains(entry.id()) || !hasMediaFactsKind(entry))
    return;
  if (const std::shared_ptr<ConnectedPhone> phone = ask(factsQuestion(u't', entry)))
    startDetached(askMediaInfo(phone, phone->device, entry), "read media facts");
}

std::shared_ptr<ConnectedPhone> MediaFacts::ask(const QString &question) {
  // Recorded also with no phone open: that question is not asked again until
  // the open phone changes.
  if (m_asked.contains(question))
    return nullptr;
  m_asked.insert(question);
  return m_center.phone();
}

QCoro::Task<void> MediaFacts::askCount(std::weak_ptr<ConnectedPhone> phone, std::shared_ptr<PhoneDevice> device,
                                       Entry entry, std::uint64_t generation) {
  // This object may be destroyed while the call runs, so self is tested before any member is
  // touched after the await.
  const QPointer<MediaFacts> self(this);
  const AskProbe probe = m_probe;
  // Runs on the pool thread, so it works on its own copies and reads no member.
  auto call = [device, storage = entry.storageId, path = entry.path, probe]() -> std::optional<std::int64_t> {
    std::optional<std::int64_t> items;
    try {
      items = device->countItems(storage, path);
    } catch (...) {
      items = std::nullopt; // a failed count stores nothing
    }
    if (probe)
      probe(("c" + path).toStdString());
    return items;
  };
  device.reset(); // the call holds it until its frame ends here on the main thread
  QCoro::Task<std::optional<std::int64_t>> counting = PhoneIO::runOn(PhoneIO::factsPool(), call);
  const std::optional<std::int64_t> items = co_await counting;
  // An answer asked for in generation 3 is dropped if forgetCounts() has since moved to 4; its
  // question was forgotten too, so the next count() asks again.
  if (!self || !items || !isOpen(phone) || generation != m_countGeneration)
    co_return;
  const quint64 id = entry.id();
  // value() gives 0 for a missing id, so without contains() an empty folder's count of 0 would
  // look unchanged and never be stored.
  if (!m_counts.contains(id) || m_counts.value(id) != *items) {
    m_counts.insert(id, *items);
    Q_EMIT countChanged(id);
  }
}

QCoro::Task<void> MediaFacts::askMediaInfo(std::weak_ptr<ConnectedPhone> phone, std::shared_ptr<PhoneDevice> device,
                                           Entry entry) {
  const QPointer<MediaFacts> self(this);
  const AskProbe probe = m_probe;
  // The facts are the object's, by its handle: a folder may hold two photos
  // of one name, and the path alone names the first.
  auto call = [device, entry, probe]() -> std::optional<MediaInfo> {
    std::optional<MediaInfo> info;
    try {
      info = device->mediaInfoObject(entry);
    } catch (...) {
      info = std::nullopt; // a failed read stores nothing
    }
    if (probe)
      probe(("t" + entry.path).toStdString());
    return info;
  };
  device.reset();
  QCoro::Task<std::optional<MediaInfo>> reading = PhoneIO::runOn(PhoneIO::factsPool(), call);
  const std::optional<MediaInfo> info = co_await reading;
  // No generation is checked, because forgetCounts() leaves media facts and their questions alone.
  if (!self || !info || !isOpen(phone))
    co_return;
  const quint64 id = entry.id();
  if (info->taken) {
    const QDateTime taken = QDateTime::fromSecsSinceEpoch(*info->taken, QTimeZone::utc());
    if (m_taken.value(id) != taken) {
      m_taken.insert(id, taken);
      Q_EMIT takenChanged(id);
    }
  }
  // Compared as optionals, so an unknown length differs from a known length of 0.
  if (info->durationMs && duration(id) != info->durationMs) {
    m_durations.insert(id, *info->durationMs);
    Q_EMIT durationChanged(id);
  }
}

void MediaFacts::forgetCounts() {
  assertMainThread();
  ++m_countGeneration;
  const qsizetype asked = m_asked.removeIf([](const QString &question) { return question.startsWith(u'c'); });
  // Questions still waiting count as well: their answers will be dropped, so the views must be
  // told to ask again.
  if (m_counts.isEmpty() && asked == 0)
    return;
  m_counts.clear();
  Q_EMIT factsCleared();
}

bool MediaFacts::isOpen(const std::weak_ptr<ConnectedPhone> &phone) const {
  const std::shared_ptr<ConnectedPhone> &open = m_center.phone();
  // With no phone open, an empty handle would compare equal, hence the test of open first.
  return open && factsSamePhone(phone, open);
}

void MediaFacts::phoneChanged() {
  const std::shared_ptr<ConnectedPhone> &open = m_center.phone();
  if (factsSamePhone(m_phone, open))
    return;
  // Updated before the signal: a view that calls count() from factsCleared() comes back through
  // here and must find the phone current.
  m_phone = open;
  m_counts.clear();
  m_taken.clear();
  m_durations.clear();
  m_asked.clear();
  Q_EMIT factsCleared();
}

} // namespace vantorell
