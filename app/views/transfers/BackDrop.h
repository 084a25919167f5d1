#pragma once
// The Back button as a drop target. A drag resting on it for 0.8 s springs
// the window back; a drop moves or copies phone items into the folder last
// in the window's back history, or copies files of this computer there.
// While a drag hovers, the window's hint reads "Copy to " and that folder's
// name; when the spring takes the window back during the drag, the hint
// follows the folder that is now last (none: the hint goes).
//
// Qt sends drags only to enabled widgets, and Back is disabled whenever the
// window cannot go back or the phone is not ready, so BackDrop watches an
// always-enabled wrapper around the button (`attach`). It asks neither the
// phone state nor the button. Main thread only.

#include "model/browser/DropHint.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class QMimeData;
class QWidget;

namespace vantorell {

class BrowserModel;

class BackDrop : public QObject {
  Q_OBJECT
public:
  struct Target {
    std::uint32_t storage = 0;
    QString path;
    bool operator==(const Target &) const = default;
  };

  explicit BackDrop(BrowserModel &model, QObject *parent = nullptr);
  ~BackDrop() override;

  // Takes the drag events of `wrapper` (which is made to accept drops).
  void attach(QWidget *wrapper);

  // The folder last in the back history, or none (empty history, shortcut).
  std::optional<Target> target() const;
  // The hint for `target`: "Copy to " and the folder's last name ("/" for a
  // root, "the storage" when the name is empty).
  static DropHint hint(const Target &target);
  // Whether a drag offers what Back takes: file URLs or phone items.
  static bool offers(const QMimeData *data);

  void entered();
  Qt::DropAction updated();
  void exited();
  bool perform(const QMimeData *data);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void showHint();

  QPointer<BrowserModel> m_model;
  bool m_hovering = false;
  std::optional<Target> m_hintTarget;
};

} // namespace vantorell
