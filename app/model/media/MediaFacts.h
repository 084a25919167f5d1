#pragma once
// What the views show beside an entry that its listing does not carry: a
// folder's number of items, the date a photo or video was taken, and the
// length of a video. Each is asked of the phone once, in the background, on
// the one-thread pool "vantorell.facts", in the order asked; every answer comes
// back to the main thread on its own and is kept.
//
// Facts are keyed by Entry::id(), and media facts asked by the entry's path and
// handle, so two photos of one name in one folder each get their own. An id
// only means something on the phone session it came from: every question
// carries the phone that was open when it was asked, an answer counts only
// while that phone is still the open one, and a change of the open phone
// forgets every fact and every question. Folder counts are forgotten too when
// the phone's content changes (the phone center's revision), when a window
// changes it (a delete, move, copy, rename or new folder) and on Refresh.
//
// A QObject on the main thread; each fact signals its own id when it arrives.

#include "bridge/Entry.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vantorell {

class ConnectedPhone;
class PhoneCenter;
class PhoneDevice;

namespace testing {
struct MediaFactsAccess;
}

class MediaFacts final : public QObject {
  Q_OBJECT
public:
  // Over the phone center's open phone.
  explicit MediaFacts(PhoneCenter &center, QObject *parent = nullptr);
  ~MediaFacts() override;

  // The application's facts over PhoneCenter::shared(), made on first use and
  // kept for the run.
  static MediaFacts &shared();

  // The folder's number of items if known; when it is not, asks for it
  // (folders only, once per phone) and countChanged(id) tells of the answer.
  std::optional<std::int64_t> count(const Entry &entry);

  // Asks for the entry's media facts (photos and videos only, once per phone),
  // then answers the date it was taken if known.
  std::optional<QDateTime> takenDate(const Entry &entry);

  // Asks for the entry's media facts: the date taken and the length of a
  // video. Does nothing for other kinds, for a picture whose date is known, or
  // when they were asked of this phone before.
  void readMediaInfo(const Entry &entry);

  // Forgets every folder count, and answers still on their way, so that the
  // next count() asks the phone again: its content changed, or the user
  // asked to read it again. Tells the views with factsCleared().
  void forgetCounts();

  // The known lengths of videos in milliseconds, by entry id.
  const QHash<quint64, std::int64_t> &durations() const { return m_durations; }
  std::optional<std::int64_t> duration(quint64 id) const;

Q_SIGNALS:
  void countChanged(quint64 id);
  void takenChanged(quint64 id);
  void durationChanged(quint64 id);
  // Every fact went at once: the open phone changed.
  void factsCleared();

private:
  friend struct testing::MediaFactsAccess;

  // Test seam: called on the pool thread with each question ("c" or "t" and
  // the path), after the device call, also when it failed.
  using AskProbe = std::function<void(std::string_view question)>;

  // Records `question` and answers the phone to ask it of, or nothing when it
  // was asked before or no phone is open.
  std::shared_ptr<ConnectedPhone> ask(const QString &question);
  QCoro::Task<void> askCount(std::weak_ptr<ConnectedPhone> phone, std::shared_ptr<PhoneDevice> device, Entry entry,
                             std::uint64_t generation);
  QCoro::Task<void> askMediaInfo(std::weak_ptr<ConnectedPhone> phone, std::shared_ptr<PhoneDevice> device, Entry entry);
  bool isOpen(const std::weak_ptr<ConnectedPhone> &phone) const;
  void phoneChanged();

  PhoneCenter &m_center;
  QHash<quint64, std::int64_t> m_counts;
  QHash<quint64, QDateTime> m_taken;
  QHash<quint64, std::int64_t> m_durations;
  QSet<QString> m_asked;
  std::uint64_t m_countGeneration = 0;   // moves on each forgetCounts()
  std::weak_ptr<ConnectedPhone> m_phone; // the open phone the facts are about
  AskProbe m_probe;
};

} // namespace vantorell
