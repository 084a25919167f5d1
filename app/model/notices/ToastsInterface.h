#pragma once
// What the models use of the shared list of notices. The shell installs the
// application's Toasts; until then, a stand-in logs each notice and shows
// nothing; tests install a fake. Main thread only.

#include "model/notices/ToastTone.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantorell {

class ToastsInterface {
public:
  virtual ~ToastsInterface() = default;

  // Puts a notice at the front, replacing any notice with the same `id`
  // (without one a fresh id is made).
  virtual void post(const QString &symbol, const QString &title, ToastTone tone,
                    const std::optional<QString> &id = std::nullopt) = 0;
  // The same with a second line under the title (the default drops it).
  virtual void postWithDetail(const QString &symbol, const QString &title, const QString &detail, ToastTone tone,
                              const std::optional<QString> &id = std::nullopt) {
    (void)detail;
    post(symbol, title, tone, id);
  }

  // A failure notice whose button ("Show in File Manager") selects `items`
  // in the file manager (the default drops the button).
  virtual void postRevealing(const QString &symbol, const QString &title, ToastTone tone, const QList<QUrl> &items) {
    (void)items;
    post(symbol, title, tone);
  }

  // Removes the notices posted with `id` (the default does nothing).
  virtual void dismiss(const QString &id) { (void)id; }

  // The installed notices, else the logging stand-in.
  static ToastsInterface &shared();
  // Installs `toasts` (not owned); nullptr restores the stand-in.
  static void setShared(ToastsInterface *toasts);
};

} // namespace vantorell
