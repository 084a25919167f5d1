#pragma once
// The one cache of the phone's small pictures of its photos and videos. The
// file views ask for an entry's picture each time they show it and repaint
// that entry when imageChanged(id) names it.
//
// Each picture is fetched once, one at a time, the newest request first, on
// the one-thread pool "vantorell.thumbnails"; the bytes become an image there
// too, scaled down to the largest tile the views draw. At most kMaxPictures
// are kept: storing one more drops the kEvicted oldest; and at most
// kMaxCacheBytes of pixels: the oldest go one by one until the rest fit.
//
// The icon view draws many pictures at once, at a tile size the user
// changes; the same worker scales them smoothly to its tiles (fitted()), so
// that painting only copies pixels. A fetch makes the size its view asked for
// along with the picture; another size (the tiles grew, another window) is
// made later from the kept picture, such scalings taking turns with the
// fetches. At most kMaxFittedBytes of scaled pictures are kept (more when the
// screens need it), the least recently drawn going first.
//
// Pictures are keyed by Entry::id(), and fetched by the entry's path and
// handle, so two photos of one name in one folder each get their own. An id
// only means something on the phone session it came from. So every request
// carries the phone that was open when it was asked, an answer counts only
// while that phone is still the open one, and a change of the open phone
// forgets everything.
//
// A QObject on the main thread; only the device call, the decoding and the
// scaling run elsewhere.

#include "bridge/Entry.h"

#include <qcoro/qcorotask.h>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vantorell {

class ConnectedPhone;
class PhoneCenter;

namespace testing {
struct ThumbnailsAccess;
}

// The length of a video for its tile: "m:ss" below an hour, "h:mm:ss" from an
// hour on, rounded to the nearest second (halves up). A negative length reads
// as 0:00.
QString durationText(std::int64_t milliseconds);

class Thumbnails final : public QObject {
  Q_OBJECT
public:
  // The most pictures kept, and how many of the oldest go when one more is
  // stored.
  static constexpr int kMaxPictures = 3000;
  static constexpr int kEvicted = 500;
  // Thumbnails larger than this, as bytes from the phone or as a decoded
  // picture, are not pictures anyone asked for: they give no picture.
  static constexpr qsizetype kMaxBytes = 8 * 1024 * 1024;
  static constexpr qsizetype kMaxDecodedBytes = 16 * 1024 * 1024;
  // The most bytes of pixels the cache keeps.
  static constexpr qint64 kMaxCacheBytes = qint64{256} * 1024 * 1024;
  // The most bytes of pixels of pictures scaled for the views' tiles.
  static constexpr qint64 kMaxFittedBytes = qint64{64} * 1024 * 1024;

  // A box a view draws pictures in: its size in device pixels, and the
  // device pixel ratio of the screen it is drawn on.
  struct Fit {
    QSize pixels;
    qreal ratio = 1;
    bool isValid() const { return !pixels.isEmpty() && ratio > 0; }
    friend bool operator==(const Fit &, const Fit &) = default;
  };

  // Over the phone center's open phone.
  explicit Thumbnails(PhoneCenter &center, QObject *parent = nullptr);
  ~Thumbnails() override;

  // The application's cache over PhoneCenter::shared(), made on first use and
  // kept for the run.
  static Thumbnails &shared();

  // The cached picture of the entry, or a null image.
  QImage image(const Entry &entry) const;
  QImage image(quint64 id) const;

  // The cached picture of `id` smoothly scaled to fit `fit` (its aspect ratio
  // kept, its device pixel ratio `fit.ratio`), as the worker made it; a null
  // image until then.
  QImage fitted(quint64 id, const Fit &fit) const;

  // Asks for the entry's picture: photos and videos only, each once (until
  // it is evicted or forgotten), and only while a phone is open. `asker`
  // names who wants it, for withdraw(); none stands for the views that
  // never withdraw. A valid `fit` asks for the picture scaled to fit it as
  // well, made by the fetch itself (the last fit asked for before the fetch
  // starts).
  void request(const Entry &entry, const QObject *asker = nullptr);
  void request(const Entry &entry, const QObject *asker, const Fit &fit);

  // Asks the worker for the cached picture of `id` scaled to fit `fit`;
  // fittedChanged(id) tells when it is there. Nothing when there is no
  // picture, or that scaling is made or under way. A scaling not yet
  // started for `id` gives way to this one.
  void requestFit(quint64 id, const Fit &fit);

  // `asker` (one that named itself in request(), never none) no longer
  // wants the pictures of `ids`. A request that has not started goes once
  // no asker wants it: it is not fetched, and a later request asks again. A
  // fetch under way goes on. The icon views withdraw what they asked for
  // tiles scrolled out of sight; the cache is shared by every window, so one
  // view never withdraws what another still shows.
  void withdraw(const QSet<quint64> &ids, const QObject *asker);

  // Forgets every picture and every request not yet started. A fetch under
  // way still stores its picture when it ends, if its phone is still open.
  void forgetAll();

  // The ids of the stored pictures, oldest first.
  const std::deque<quint64> &order() const { return m_order; }
  // Requests not yet started.
  std::size_t pendingCount() const { return m_pending.size(); }
  // A fetch, or a scaling for the tiles, is under way.
  bool working() const { return m_working; }
  // The bytes of pixels of the stored pictures.
  qint64 bytes() const { return m_bytes; }
  // The same of the pictures scaled for the tiles, to the kilobyte.
  qint64 fittedBytes() const { return qint64{m_fitted.totalCost()} * 1024; }

  // Decodes thumbnail bytes from the phone; a null image when they are not a
  // picture or too large. A picture whose width or height is more than
  // `largestSide` (when above 0) is scaled down to fit a square of that side.
  // Safe on any thread.
  static QImage decode(const QByteArray &bytes, int largestSide = 0);
  // The worker's scaling: `image` smoothly scaled to fit `fit`, up or down,
  // its aspect ratio kept and its device pixel ratio set. Safe on any
  // thread.
  static QImage fit(const QImage &image, const Fit &fit);
  // The side of the largest tile the views draw, in device pixels of the
  // sharpest screen.
  static int largestSide();

Q_SIGNALS:
  // The picture of `id` arrived or went.
  void imageChanged(quint64 id);
  // Every picture went at once.
  void imagesCleared();
  // A scaled picture of `id` arrived (or its scaling ended without one).
  void fittedChanged(quint64 id);

private:
  friend struct testing::ThumbnailsAccess;

  // Test seam: called on the pool thread with the path of each fetch, after
  // the device call, also when it failed.
  using FetchProbe = std::function<void(std::string_view path)>;

  struct Request {
    Entry entry;
    std::weak_ptr<ConnectedPhone> phone;
  };
  // A picture scaled to fit a box: what it was made from, and itself.
  struct FitKey {
    quint64 id = 0;
    Fit fit;
    friend bool operator==(const FitKey &, const FitKey &) = default;
    friend size_t qHash(const FitKey &key, size_t seed = 0) {
      return qHashMulti(seed, key.id, key.fit.pixels.width(), key.fit.pixels.height(), key.fit.ratio);
    }
  };
  struct Fitted {
    qint64 source = 0; // the cache key of the picture it was made from
    QImage image;
  };
  struct FitJob {
    FitKey key;
    QImage source;
  };

  void pump();
  bool startFits();
  QCoro::Task<void> fetch(Request request, Fit fit);
  QCoro::Task<void> fitAll(std::vector<FitJob> jobs);
  void store(quint64 id, const QImage &image);
  void keepFitted(const FitKey &key, const QImage &source, const QImage &fitted);
  void drop(quint64 id);
  bool isOpen(const std::weak_ptr<ConnectedPhone> &phone) const;
  void phoneChanged();

  PhoneCenter &m_center;
  QHash<quint64, QImage> m_images;
  QSet<quint64> m_requested;
  // Who wants each request not yet started.
  QHash<quint64, QSet<const QObject *>> m_askers;
  std::deque<quint64> m_order;
  qint64 m_bytes = 0;
  qint64 m_byteBudget = kMaxCacheBytes; // lowered by tests
  std::vector<Request> m_pending;       // the last one runs next
  bool m_working = false;
  // The scaled pictures, their cost in kilobytes.
  QCache<FitKey, Fitted> m_fitted{static_cast<qsizetype>(kMaxFittedBytes / 1024)};
  // The fit asked for with each request not yet started.
  QHash<quint64, Fit> m_fitWanted;
  // Scalings of cached pictures not yet started (one per picture, the last
  // asked for), and those under way.
  QHash<quint64, Fit> m_fitsPending;
  QSet<FitKey> m_fitsRunning;
  // The last work the worker did was a scaling: a fetch goes next.
  bool m_fitRanLast = false;
  std::weak_ptr<ConnectedPhone> m_phone; // the open phone the cache is about
  FetchProbe m_probe;
};

} // namespace vantorell
