#pragma once
// The application's one list of short notices (an error, a finished deletion,
// "Opening" a file) that the notice stack of each browser window draws as
// cards, newest first, followed by the cards of the newest transfer jobs.
// Success notices go away by themselves after 7 seconds; the others stay
// until dismissed, removed or replaced. Main thread only.

#include "model/notices/ToastItem.h"
#include "model/notices/ToastsInterface.h"
#include "task/CancelToken.h"
#include "task/Task.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class TransferJob;

class Toasts : public QObject, public ToastsInterface {
  Q_OBJECT
public:
  explicit Toasts(QObject *parent = nullptr);
  // Ends the removal timers still waiting.
  ~Toasts() override;

  // Created empty on first use; lives for the whole run. What
  // ToastsInterface::shared() answers unless a test installed another.
  static Toasts &shared();

  // Puts a notice with card id "notice:" + key at the front, after removing
  // the notices with that id. The key is `id`, or a new random one. A success
  // notice is removed 7 seconds later (by the clock's monotonic time), along
  // with any notice posted with the same key since.
  void post(const QString &symbol, const QString &title, ToastTone tone,
            const std::optional<QString> &id = std::nullopt) override;
  void postWithDetail(const QString &symbol, const QString &title, const QString &detail, ToastTone tone,
                      const std::optional<QString> &id = std::nullopt) override;
  // A notice whose show button, "Show in File Manager", selects `items`.
  void postRevealing(const QString &symbol, const QString &title, ToastTone tone, const QList<QUrl> &items) override;
  // Removes the notices posted with `key`.
  void dismiss(const QString &key) override;
  // Removes the notices whose card id is the item's id.
  void remove(const ToastItem &item);

  // The cards to offer the notice stack, made afresh on each call: the
  // notices, then a card for each of the five newest jobs of the shared
  // transfer center that are not hidden.
  QList<ToastItem> items() const;
  // The same with the jobs of `jobs` (newest first).
  QList<ToastItem> items(const std::vector<std::shared_ptr<TransferJob>> &jobs) const;

  const QList<ToastItem> &notices() const { return m_notices; }
  void setNotices(const QList<ToastItem> &notices);

Q_SIGNALS:
  void noticesChanged();

private:
  static Task<void> removeLater(QPointer<Toasts> toasts, QString key, CancelToken stop);
  // Posts one notice; one that reveals `reveal` when it isn't empty.
  void postNotice(const QString &symbol, const QString &title, const QString &detail, ToastTone tone,
                  const std::optional<QString> &id, const QList<QUrl> &reveal);
  void removeId(const QString &id);

  QList<ToastItem> m_notices;
  CancelToken m_stop; // cancelled when the list goes
};

} // namespace vantorell
