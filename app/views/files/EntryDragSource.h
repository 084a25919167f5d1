#pragma once
// Dragging phone items out of a file view, and the press handling of the
// column view's rows. Installed on an item view, it turns the mouse on the
// view's rows into three things: a click (a release within 4 points of the
// press, measured in a straight line), a drag of the row's entry or of the
// whole selection once the pointer has moved further, and the row's context
// menu. Qt's own start distance is not used, and the view sees none of these
// events (it selects nothing by itself).
//
// A drag offers the items as a PhonePromiseProvider: moved or copied on the
// phone when dropped in this application, copied from the phone when dropped
// on another program. Whatever the target answers, nothing is removed from
// the phone here, and the window's drop hint is cleared when the drag ends.
// A drag that ends without a drop cancels the copies a target asked for
// while the drag passed over it; when the button was let go over a target
// still waiting for them, a notice says nothing was dropped.
//
// The model is held weakly: a row that outlives its window does nothing.
// Main thread.

#include "bridge/Entry.h"

#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QAbstractItemView;
class QDrag;

namespace vantorell {

class BrowserModel;
class Thumbnails;

class EntryDragSource final : public QObject {
  Q_OBJECT
public:
  // A release no further than this from its press is a click.
  static constexpr qreal kClickDistance = 4;
  // The drag image: icons of this side, each this much right of and below
  // the one before, the first this far from the row's leading edge.
  static constexpr int kImageSide = 18;
  static constexpr int kImageStep = 3;
  static constexpr int kImageInset = 4;
  // At most this many icons are stacked, however many items are dragged.
  static constexpr int kImageMost = 12;

  // The entry of the row at a point of the view's viewport, if any.
  using EntryAt = std::function<std::optional<Entry>(const QPoint &at)>;
  // The row's click action.
  using Click = std::function<void(const Entry &entry)>;
  // Runs a drag to its end and answers the target's action. Tests install
  // their own; the default runs QDrag::exec.
  using Runner = std::function<Qt::DropAction(QDrag &drag)>;

  EntryDragSource(QAbstractItemView &view, BrowserModel &model, Thumbnails &thumbnails, EntryAt entryAt, Click click);
  ~EntryDragSource() override;

  // Whether the pointer moved from `from` to `to` far enough to start a drag.
  static bool startsDrag(const QPointF &from, const QPointF &to);
  // The entries a drag from the row of `row` carries: the whole selection in
  // the order shown when the row is selected, else the row's entry alone.
  static std::vector<Entry> draggedEntries(const Entry &row, const BrowserModel &model);
  // The entries of the row's context menu; a file that is not selected
  // becomes the selection first (a folder never changes it).
  static std::vector<Entry> menuEntries(const Entry &row, BrowserModel &model);
  // The stacked icons of `entries`: thumbnails where cached, else the kind
  // glyphs.
  static QPixmap dragImage(const std::vector<Entry> &entries, const Thumbnails &thumbnails, qreal scale = 1.0);
  // Drags `entries` out of `source`; the pressed point lies `hotSpot` from
  // the image's top-left corner. Clears the model's drop hint at the end.
  static Qt::DropAction drag(const std::vector<Entry> &entries, BrowserModel &model, const Thumbnails &thumbnails,
                             QWidget *source, const QPoint &hotSpot);

  static void setRunner(Runner runner);

  // Whether a press is under way, and whether it started a drag.
  bool pressed() const { return m_downAt.has_value(); }
  bool dragged() const { return m_dragged; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool press(const QPointF &at);
  bool move(const QPointF &at);
  bool release();
  bool contextMenu(const QPoint &at, const QPoint &global);

  QPointer<QAbstractItemView> m_view;
  QPointer<BrowserModel> m_model;
  QPointer<Thumbnails> m_thumbnails;
  EntryAt m_entryAt;
  Click m_click;
  std::optional<QPointF> m_downAt;
  std::optional<Entry> m_pressedEntry;
  bool m_dragged = false;
};

} // namespace vantorell
