#include "model/media/Thumbnails.h"

#include "bridge/PhoneDevice.h"
#include "model/Prefs.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vantorell {

namespace {

bool hasThumbnailKind(const Entry &entry) {
  return entry.kind == QLatin1String("image") || entry.kind == QLatin1String("video");
}

// The same phone object, also when the caller holds it weakly; two empty
// handles are the same "no phone".
bool thumbnailsSamePhone(const std::weak_ptr<ConnectedPhone> &a, const std::shared_ptr<ConnectedPhone> &b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

QString durationText(std::int64_t milliseconds) {
  const std::int64_t ms = std::max<std::int64_t>(milliseconds, 0);
  const std::int64_t seconds = ms / 1000 + (ms % 1000 >= 500 ? 1 : 0);
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 - hours * 60;
  const std::int64_t secs = seconds % 60;
  const QChar zero(u'0');
  if (seconds < 3600)
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, zero);
  return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, zero).arg(secs, 2, 10, zero);
}

Thumbnails::Thumbnails(PhoneCenter &center, QObject *parent)
    : QObject(parent), m_center(center), m_phone(center.phone()) {
  connect(&center, &PhoneCenter::phoneChanged, this, &Thumbnails::phoneChanged);
}

Thumbnails::~Thumbnails() = default;

Thumbnails &Thumbnails::shared() {
  static Thumbnails *const thumbnails = new Thumbnails(PhoneCenter::shared());
  return *thumbnails;
}

QImage Thumbnails::image(const Entry &entry) const { return image(entry.id()); }

QImage Thumbnails::image(quint64 id) const { return m_images.value(id); }

void Thumbnails::request(const Entry &entry, const QObject *asker) {
  assertMainThread();
  if (!hasThumbnailKind(entry))
    return;
  // A request made while the phone center tells its observers of a new phone
  // must not land in the cache of the old one.
  phoneChanged();
  const quint64 id = entry.id();
  if (m_requested.contains(id)) {
    // Waiting still: one more asker wants it.
    if (const auto waiting = m_askers.find(id); waiting != m_askers.end())
      waiting->insert(asker);
    return;
  }
  const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
  if (!phone)
    return;
  m_requested.insert(id);
  m_askers[id].insert(asker);
  m_pending.push_back(Request{entry, phone});
  pump();
}

void Thumbnails::withdraw(const QSet<quint64> &ids, const QObject *asker) {
  assertMainThread();
  // The views that never withdraw ask as none: what they want stays.
  Q_ASSERT(asker);
  if (!asker)
    return;
  QSet<quint64> unwanted;
  for (const quint64 id : ids) {
    const auto waiting = m_askers.find(id);
    if (waiting == m_askers.end())
      continue;
    waiting->remove(asker);
    if (!waiting->isEmpty())
      continue;
    m_askers.erase(waiting);
    m_requested.remove(id);
    unwanted.insert(id);
  }
  if (unwanted.isEmpty())
    return;
  const auto gone = std::remove_if(m_pending.begin(), m_pending.end(),
                                   [&](const Request &request) { return unwanted.contains(request.entry.id()); });
  m_pending.erase(gone, m_pending.end());
}

void Thumbnails::forgetAll() {
  assertMainThread();
  m_images.clear();
  m_requested.clear();
  m_askers.clear();
  m_order.clear();
  m_bytes = 0;
  m_pending.clear();
  Q_EMIT imagesCleared();
}

bool Thumbnails::isOpen(const std::weak_ptr<ConnectedPhone> &phone) const {
  const std::shared_ptr<ConnectedPhone> &open = m_center.phone();
  return open && thumbnailsSamePhone(phone, open);
}

void Thumbnails::phoneChanged() {
  const std::shared_ptr<ConnectedPhone> &open = m_center.phone();
  if (thumbnailsSamePhone(m_phone, open))
    return;
  m_phone = open;
  forgetAll();
}

void Thumbnails::pump() {
  if (m_working)
    return;
  while (!m_pending.empty()) {
    Request next = std::move(m_pending.back());
    m_pending.pop_back();
    m_askers.remove(next.entry.id());
    // A request of a phone that is no longer open would only fail.
    if (!isOpen(next.phone))
      continue;
    m_working = true;
    startDetached(fetch(std::move(next)), "read a thumbnail");
    return;
  }
}

QCoro::Task<void> Thumbnails::fetch(Request request) {
  const QPointer<Thumbnails> self(this);
  const quint64 id = request.entry.id();
  std::shared_ptr<PhoneDevice> device = request.phone.lock()->device;
  const FetchProbe probe = m_probe;
  // The call holds only the device; it lets go of it on the main thread,
  // where this frame ends.
  // The picture is the object's, by its handle: a folder may hold two photos
  // of one name, and the path alone names the first.
  auto read = [device, entry = request.entry, probe, side = largestSide()]() -> QImage {
    QImage image;
    try {
      if (const std::optional<QByteArray> bytes = device->thumbnailObject(entry))
        image = decode(*bytes, side);
    } catch (...) {
      image = QImage(); // a failed read gives no picture
    }
    if (probe)
      probe(entry.path.toStdString());
    return image;
  };
  device.reset();
  QCoro::Task<QImage> reading = PhoneIO::runOn(PhoneIO::thumbnailsPool(), read);
  const QImage image = co_await reading;
  if (!self)
    co_return;
  m_working = false;
  if (!image.isNull() && isOpen(request.phone))
    store(id, image);
  pump();
}

void Thumbnails::store(quint64 id, const QImage &image) {
  // A picture stored again (its fetch ended after forgetAll() and a new
  // request for it ran) moves to the end of the order; it is never in it
  // twice.
  if (const auto found = m_images.constFind(id); found != m_images.constEnd()) {
    m_bytes -= found->sizeInBytes();
    m_order.erase(std::find(m_order.begin(), m_order.end(), id));
  }
  m_images.insert(id, image);
  m_bytes += image.sizeInBytes();
  m_order.push_back(id);
  Q_EMIT imageChanged(id);
  if (m_order.size() > static_cast<std::size_t>(kMaxPictures))
    for (int evicted = 0; evicted < kEvicted && !m_order.empty(); ++evicted)
      drop(m_order.front());
  // The newest picture stays, whatever its size.
  while (m_bytes > m_byteBudget && m_order.size() > 1)
    drop(m_order.front());
}

void Thumbnails::drop(quint64 oldest) {
  m_order.pop_front();
  m_bytes -= m_images.value(oldest).sizeInBytes();
  m_images.remove(oldest);
  m_requested.remove(oldest);
  Q_EMIT imageChanged(oldest);
}

int Thumbnails::largestSide() {
  qreal ratio = 1;
  for (const QScreen *screen : QGuiApplication::screens())
    ratio = std::max(ratio, screen->devicePixelRatio());
  return static_cast<int>(std::ceil(Prefs::kMaxTileSize * ratio));
}

QImage Thumbnails::decode(const QByteArray &bytes, int largestSide) {
  if (bytes.isEmpty() || bytes.size() > kMaxBytes)
    return {};
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly))
    return {};
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The header tells the size before anything is allocated for the pixels;
  // a picture that does not tell it, or is too large, is not decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || static_cast<qint64>(size.width()) * size.height() * 4 > kMaxDecodedBytes)
    return {};
  QImage image = reader.read();
  if (image.isNull() || image.sizeInBytes() > kMaxDecodedBytes)
    return {};
  if (largestSide > 0 && (image.width() > largestSide || image.height() > largestSide))
    return image.scaled(largestSide, largestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

} // namespace vantorell
