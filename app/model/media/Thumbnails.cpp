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

// The kilobytes the scaled pictures may take: kMaxFittedBytes, or room for
// every screen filled three times over with pictures, whichever is more. What
// one screen shows must fit, or storing each scaled picture would push out
// another one on show, whose tile then asks for it again, and so on.
qsizetype thumbnailsFittedBudget() {
  qint64 pixels = 0;
  for (const QScreen *screen : QGuiApplication::screens()) {
    const QSizeF size = QSizeF(screen->size()) * screen->devicePixelRatio();
    pixels += static_cast<qint64>(size.width()) * static_cast<qint64>(size.height());
  }
  return static_cast<qsizetype>(std::max(Thumbnails::kMaxFittedBytes, 3 * 4 * pixels) / 1024);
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

QImage Thumbnails::fitted(quint64 id, const Fit &fit) const {
  const Fitted *kept = m_fitted.object(FitKey{id, fit});
  if (!kept)
    return {};
  // Made from the picture cached now, not from one it replaced.
  const auto picture = m_images.constFind(id);
  if (picture == m_images.constEnd() || picture->cacheKey() != kept->source)
    return {};
  return kept->image;
}

void Thumbnails::request(const Entry &entry, const QObject *asker) { request(entry, asker, Fit()); }

void Thumbnails::request(const Entry &entry, const QObject *asker, const Fit &fit) {
  assertMainThread();
  if (!hasThumbnailKind(entry))
    return;
  // A request made while the phone center tells its observers of a new phone
  // must not land in the cache of the old one.
  phoneChanged();
  const quint64 id = entry.id();
  if (m_requested.contains(id)) {
    // Waiting still: one more asker wants it.
    if (const auto waiting = m_askers.find(id); waiting != m_askers.end()) {
      waiting->insert(asker);
      if (fit.isValid())
        m_fitWanted.insert(id, fit);
    }
    return;
  }
  const std::shared_ptr<ConnectedPhone> &phone = m_center.phone();
  if (!phone)
    return;
  m_requested.insert(id);
  m_askers[id].insert(asker);
  if (fit.isValid())
    m_fitWanted.insert(id, fit);
  m_pending.push_back(Request{entry, phone});
  pump();
}

void Thumbnails::requestFit(quint64 id, const Fit &fit) {
  assertMainThread();
  if (!fit.isValid() || !m_images.contains(id) || m_fitsRunning.contains(FitKey{id, fit}) || !fitted(id, fit).isNull())
    return;
  m_fitsPending.insert(id, fit);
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
    m_fitWanted.remove(id);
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
  m_fitted.clear();
  m_fitWanted.clear();
  m_fitsPending.clear();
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
  // Scalings and fetches take turns: the tiles on screen get their size
  // soon, and scrolling through cached pictures holds up no fetch for long.
  if (!m_fitRanLast && startFits())
    return;
  while (!m_pending.empty()) {
    Request next = std::move(m_pending.back());
    m_pending.pop_back();
    const quint64 id = next.entry.id();
    m_askers.remove(id);
    const Fit fit = m_fitWanted.take(id);
    // A request of a phone that is no longer open would only fail.
    if (!isOpen(next.phone))
      continue;
    m_working = true;
    m_fitRanLast = false;
    startDetached(fetch(std::move(next), fit), "read a thumbnail");
    return;
  }
  startFits();
}

bool Thumbnails::startFits() {
  std::vector<FitJob> jobs;
  jobs.reserve(static_cast<std::size_t>(m_fitsPending.size()));
  for (auto it = m_fitsPending.cbegin(); it != m_fitsPending.cend(); ++it)
    if (const auto picture = m_images.constFind(it.key()); picture != m_images.constEnd()) {
      const FitKey key{it.key(), it.value()};
      m_fitsRunning.insert(key);
      jobs.push_back(FitJob{key, *picture});
    }
  m_fitsPending.clear();
  if (jobs.empty())
    return false;
  m_working = true;
  m_fitRanLast = true;
  startDetached(fitAll(std::move(jobs)), "scale thumbnails");
  return true;
}

QCoro::Task<void> Thumbnails::fetch(Request request, Fit fit) {
  const QPointer<Thumbnails> self(this);
  const quint64 id = request.entry.id();
  std::shared_ptr<PhoneDevice> device = request.phone.lock()->device;
  const FetchProbe probe = m_probe;
  // The call holds only the device; it lets go of it on the main thread,
  // where this frame ends.
  // The picture is the object's, by its handle: a folder may hold two photos
  // of one name, and the path alone names the first.
  struct Read {
    QImage image;
    QImage fitted;
  };
  auto read = [device, entry = request.entry, probe, side = largestSide(), fit]() -> Read {
    Read made;
    try {
      if (const std::optional<QByteArray> bytes = device->thumbnailObject(entry))
        made.image = decode(*bytes, side);
    } catch (...) {
      made.image = QImage(); // a failed read gives no picture
    }
    if (!made.image.isNull() && fit.isValid())
      made.fitted = Thumbnails::fit(made.image, fit);
    if (probe)
      probe(entry.path.toStdString());
    return made;
  };
  device.reset();
  QCoro::Task<Read> reading = PhoneIO::runOn(PhoneIO::thumbnailsPool(), read);
  const Read made = co_await reading;
  if (!self)
    co_return;
  m_working = false;
  if (!made.image.isNull() && isOpen(request.phone)) {
    store(id, made.image);
    if (!made.fitted.isNull())
      keepFitted(FitKey{id, fit}, made.image, made.fitted);
  }
  pump();
}

QCoro::Task<void> Thumbnails::fitAll(std::vector<FitJob> jobs) {
  const QPointer<Thumbnails> self(this);
  auto scale = [jobs]() {
    std::vector<QImage> made;
    made.reserve(jobs.size());
    for (const FitJob &job : jobs)
      made.push_back(fit(job.source, job.key.fit));
    return made;
  };
  QCoro::Task<std::vector<QImage>> scaling = PhoneIO::runOn(PhoneIO::thumbnailsPool(), scale);
  const std::vector<QImage> made = co_await scaling;
  if (!self)
    co_return;
  m_working = false;
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    m_fitsRunning.remove(jobs[k].key);
    keepFitted(jobs[k].key, jobs[k].source, made[k]);
  }
  pump();
}

void Thumbnails::keepFitted(const FitKey &key, const QImage &source, const QImage &fitted) {
  if (fitted.isNull())
    return;
  // A picture replaced or gone meanwhile: the view that still shows one
  // asks again.
  if (const auto picture = m_images.constFind(key.id);
      picture != m_images.constEnd() && picture->cacheKey() == source.cacheKey()) {
    m_fitted.setMaxCost(thumbnailsFittedBudget());
    m_fitted.insert(key, new Fitted{source.cacheKey(), fitted},
                    std::max<qsizetype>(1, static_cast<qsizetype>(fitted.sizeInBytes() / 1024)));
  }
  Q_EMIT fittedChanged(key.id);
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

QImage Thumbnails::fit(const QImage &image, const Fit &fit) {
  if (image.isNull() || !fit.isValid())
    return {};
  QImage scaled = image.scaled(fit.pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(fit.ratio);
  return scaled;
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
