/*
 * Keeps the list of notices and builds the cards from it. The posting methods all end in
 * postNotice(), which replaces a notice of the same key, puts the new one in front and, for a
 * success, starts a timer that dismisses it by key. Changes to the list go through setNotices(),
 * the one place that signals them. Job cards are never stored; items() appends them to a copy.
 */
#include "model/notices/Toasts.h"

#include "model/jobs/TransferCenterInterface.h"
#include "model/notices/TransferJobCards.h"
#include "task/Clock.h"
#include "task/Observable.h"

#include <QUuid>

#include <chrono>

namespace vantorell {

namespace {

QString noticeId(const QString &key) { return QStringLiteral("notice:") + key; }

} // namespace

Toasts::Toasts(QObject *parent) : QObject(parent) {}

Toasts::~Toasts() { m_stop.cancel(); }

Toasts &Toasts::shared() {
  // Never deleted: removal timers and the notice stacks hold it until the end.
  static Toasts *const toasts = new Toasts;
  return *toasts;
}

void Toasts::post(const QString &symbol, const QString &title, ToastTone tone, const std::optional<QString> &id) {
  postWithDetail(symbol, title, QString(), tone, id);
}

void Toasts::postWithDetail(const QString &symbol, const QString &title, const QString &detail, ToastTone tone,
                            const std::optional<QString> &id) {
  postNotice(symbol, title, detail, tone, id, {});
}

void Toasts::postRevealing(const QString &symbol, const QString &title, ToastTone tone, const QList<QUrl> &items) {
  postNotice(symbol, title, QString(), tone, std::nullopt, items);
}

void Toasts::postNotice(const QString &symbol, const QString &title, const QString &detail, ToastTone tone,
                        const std::optional<QString> &id, const QList<QUrl> &reveal) {
  assertMainThread();
  // Without an id the random key matches no earlier notice, so such notices pile up instead of
  // replacing each other.
  const QString key = id ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces);
  removeId(noticeId(key));

  ToastItem item;
  item.id = noticeId(key);
  item.symbol = symbol;
  item.title = title;
  // An empty detail stays unset, which means no second line.
  if (!detail.isEmpty())
    item.detail = detail;
  item.tone = tone;
  item.showTitle = QStringLiteral("Show");
  if (!reveal.isEmpty()) {
    item.canShow = true;
    item.showTitle = QStringLiteral("Show in File Manager");
    item.reveal = reveal;
  }
  QList<ToastItem> notices = m_notices;
  notices.prepend(item);
  setNotices(notices);

  // The timer knows the key, not the notice: post "a" at 0 s and again at 5 s, and the first timer
  // takes the second notice away at 7 s.
  if (tone == ToastTone::success)
    startDetached(removeLater(QPointer<Toasts>(this), key, m_stop), "remove a notice");
}

QList<ToastItem> Toasts::items() const { return items(TransferCenterInterface::shared().jobs()); }

QList<ToastItem> Toasts::items(const std::vector<std::shared_ptr<TransferJob>> &jobs) const {
  QList<ToastItem> items = m_notices;
  for (ToastItem &card : TransferJobCards::cards(jobs))
    items.append(std::move(card));
  return items;
}

void Toasts::dismiss(const QString &key) { removeId(noticeId(key)); }

void Toasts::remove(const ToastItem &item) { removeId(item.id); }

void Toasts::setNotices(const QList<ToastItem> &notices) {
  setIfChanged(this, m_notices, notices, &Toasts::noticesChanged);
}

// Works on card ids, prefix included; callers holding a bare key go through noticeId() first. An
// unknown id leaves the list equal.
void Toasts::removeId(const QString &id) {
  QList<ToastItem> notices = m_notices;
  notices.removeIf([&id](const ToastItem &item) { return item.id == id; });
  setNotices(notices);
}

// Static, with its parameters by value: the coroutine keeps its own copies while it waits and
// reaches the list only through the QPointer, which turns null when the list is destroyed.
Task<void> Toasts::removeLater(QPointer<Toasts> toasts, QString key, CancelToken stop) {
  using namespace std::chrono_literals;
  // Bound first: no temporary of the call lives across the suspension.
  auto waiting = Clock::shared().sleepFor(7s, stop);
  co_await waiting;
  // Also when the wait was cut short; by then the list may be gone.
  if (toasts)
    toasts->dismiss(key);
}

} // namespace vantorell
