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
// Pictures are keyed by Entry::id(), and fetched by the entry's path and
// handle, so two photos of one name in one folder each get their own. An id
// only means something on the phone session it came from. So every request
// carries the phone that was open when it was asked, an answer counts only
// while that phone is still the open one, and a change of the open phone
// forgets everything.
//
// A QObject on the main thread; only the device call and the decoding run
// elsewhere.

#include "bridge/Entry.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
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

  // Over the phone center's open phone.
  explicit Thumbnails(PhoneCenter &center, QObject *parent = nullptr);
  ~Thumbnails() override;

  // The application's cache over PhoneCenter::shared(), made on first use and
  // kept for the run.
  static Thumbnails &shared();

  // The cached picture of the entry, or a null image.
  QImage image(const Entry &entry) const;
  QImage image(quint64 id) const;

  // Asks for the entry's picture: photos and videos only, each once (until
  // it is evicted or forgotten), and only while a phone is open. `asker`
  // names who wants it, for withdraw(); none stands for the views that
  // never withdraw.
  void request(const Entry &entry, const QObject *asker = nullptr);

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
  // A fetch is under way.
  bool working() const { return m_working; }
  // The bytes of pixels of the stored pictures.
  qint64 bytes() const { return m_bytes; }

  // Decodes thumbnail bytes from the phone; a null image when they are not a
  // picture or too large. A picture whose width or height is more than
  // `largestSide` (when above 0) is scaled down to fit a square of that side.
  // Safe on any thread.
  static QImage decode(const QByteArray &bytes, int largestSide = 0);
  // The side of the largest tile the views draw, in device pixels of the
  // sharpest screen.
  static int largestSide();

Q_SIGNALS:
  // The picture of `id` arrived or went.
  void imageChanged(quint64 id);
  // Every picture went at once.
  void imagesCleared();

private:
  friend struct testing::ThumbnailsAccess;

  // Test seam: called on the pool thread with the path of each fetch, after
  // the device call, also when it failed.
  using FetchProbe = std::function<void(std::string_view path)>;

  struct Request {
    Entry entry;
    std::weak_ptr<ConnectedPhone> phone;
  };

  void pump();
  QCoro::Task<void> fetch(Request request);
  void store(quint64 id, const QImage &image);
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
  std::weak_ptr<ConnectedPhone> m_phone; // the open phone the cache is about
  FetchProbe m_probe;
};

} // namespace vantorell
