#include "views/files/EntryDragSource.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/WindowSheets.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/media/Thumbnails.h"
#include "views/design/Symbols.h"
#include "views/files/EntryActions.h"
#include "views/files/KindGlyph.h"
#include "views/files/ListBrowserModel.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantorell {

namespace {

EntryDragSource::Runner &dragSourceRunner() {
  static EntryDragSource::Runner runner;
  return runner;
}

} // namespace

EntryDragSource::EntryDragSource(QAbstractItemView &view, BrowserModel &model, Thumbnails &thumbnails, EntryAt entryAt,
                                 Click click)
    : QObject(&view), m_view(&view), m_model(&model), m_thumbnails(&thumbnails), m_entryAt(std::move(entryAt)),
      m_click(std::move(click)) {
  view.viewport()->installEventFilter(this);
}

EntryDragSource::~EntryDragSource() = default;

void EntryDragSource::setRunner(Runner runner) { dragSourceRunner() = std::move(runner); }

bool EntryDragSource::startsDrag(const QPointF &from, const QPointF &to) {
  return std::hypot(to.x() - from.x(), to.y() - from.y()) > kClickDistance;
}

std::vector<Entry> EntryDragSource::draggedEntries(const Entry &row, const BrowserModel &model) {
  if (!model.selection().ids().contains(row.id()))
    return {row};
  std::vector<Entry> selected = model.selection().selectedEntries();
  if (std::none_of(selected.begin(), selected.end(), [&](const Entry &each) { return each.id() == row.id(); }))
    return {row};
  return selected;
}

std::vector<Entry> EntryDragSource::menuEntries(const Entry &row, BrowserModel &model) {
  if (!row.isFolder && !model.selection().ids().contains(row.id()))
    model.selection().setIds({row.id()});
  if (!model.selection().ids().contains(row.id()))
    return {row};
  // A row of an earlier column is not among the shown folder's entries.
  std::vector<Entry> selected = model.selection().selectedEntries();
  if (std::none_of(selected.begin(), selected.end(), [&](const Entry &each) { return each.id() == row.id(); }))
    return {row};
  return selected;
}

QPixmap EntryDragSource::dragImage(const std::vector<Entry> &entries, const Thumbnails &thumbnails, qreal scale) {
  const int shown = std::clamp(static_cast<int>(entries.size()), 1, kImageMost);
  const int side = kImageSide + kImageStep * (shown - 1);
  QPixmap image(qRound(side * scale), qRound(side * scale));
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int k = 0; k < shown && k < static_cast<int>(entries.size()); ++k) {
    const Entry &item = entries[static_cast<size_t>(k)];
    const QRectF box(kImageStep * k, kImageStep * k, kImageSide, kImageSide);
    const QImage thumbnail = thumbnails.image(item);
    if (!thumbnail.isNull()) {
      const QSizeF fitted = QSizeF(thumbnail.size()).scaled(box.size(), Qt::KeepAspectRatio);
      painter.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), thumbnail);
    } else {
      Symbols::paint(painter, KindGlyph::symbol(item), box,
                     item.isFolder ? ListBrowserModel::folderTint() : QColor(128, 128, 128));
    }
  }
  return image;
}

Qt::DropAction EntryDragSource::drag(const std::vector<Entry> &entries, BrowserModel &model,
                                     const Thumbnails &thumbnails, QWidget *source, const QPoint &hotSpot) {
  if (entries.empty())
    return Qt::IgnoreAction;
  const QPointer<BrowserModel> window(&model);
  auto *drag = new QDrag(source);
  auto *promise = new PhonePromiseProvider(QList<Entry>(entries.begin(), entries.end()));
  // The platform owns the drag once it runs and deletes it, with the
  // promise, when it sees fit (a cancelled one at once, even while a target
  // waits for the copies): after exec only this handle is used.
  const std::function<void(Qt::DropAction, bool)> ended = promise->ender();
  promise->serveTargets();
  drag->setMimeData(promise);
  drag->setPixmap(dragImage(entries, thumbnails, source ? source->devicePixelRatioF() : 1.0));
  drag->setHotSpot(hotSpot);
  Qt::DropAction action = Qt::IgnoreAction;
  bool outside = false;
  if (const Runner &runner = dragSourceRunner()) {
    // A stand-in for the platform's run, which deletes the drag as Qt's does
    // (unless the stand-in already did); it says nothing of where it
    // dropped.
    const QPointer<QDrag> running(drag);
    action = runner(*drag);
    if (running)
      running->deleteLater();
  } else {
    const QPointer<QDrag> running(drag);
    action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // A drop on another program has no target here; the platform keeps such
    // a drag until that program is done with it.
    outside = action != Qt::IgnoreAction && running && !running->target();
  }
  // When no drop took the items, the copies a target asked for go, and a
  // target that waited for them when the button was let go is told.
  ended(action, outside);
  // Nothing is removed on the phone whatever the target did: a move on the
  // phone is the drop's own business, and another program only ever copies.
  if (window)
    window->sheets().setDropHint(std::nullopt);
  return action;
}

bool EntryDragSource::eventFilter(QObject *watched, QEvent *event) {
  // Only the viewport's mouse events matter. Other events come while the
  // view is being destroyed, when it is no longer a view to ask anything.
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::MouseButtonRelease:
  case QEvent::ContextMenu: break;
  default: return false;
  }
  if (!m_view || watched != m_view->viewport())
    return false;
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
      return mouse->button() == Qt::RightButton && m_entryAt(mouse->position().toPoint()).has_value();
    return press(mouse->position());
  }
  case QEvent::MouseMove: {
    auto *mouse = static_cast<QMouseEvent *>(event);
    return (mouse->buttons() & Qt::LeftButton) ? move(mouse->position()) : false;
  }
  case QEvent::MouseButtonRelease: {
    auto *mouse = static_cast<QMouseEvent *>(event);
    return mouse->button() == Qt::LeftButton ? release() : false;
  }
  case QEvent::ContextMenu: {
    auto *menu = static_cast<QContextMenuEvent *>(event);
    return contextMenu(menu->pos(), menu->globalPos());
  }
  default: return false;
  }
}

bool EntryDragSource::press(const QPointF &at) {
  m_pressedEntry = m_entryAt(at.toPoint());
  if (!m_pressedEntry) {
    m_downAt.reset();
    return false;
  }
  m_downAt = at;
  m_dragged = false;
  return true;
}

bool EntryDragSource::move(const QPointF &at) {
  if (!m_downAt)
    return false;
  if (m_dragged || !m_pressedEntry || !m_model || !m_thumbnails || !startsDrag(*m_downAt, at))
    return true;
  m_dragged = true;
  const std::vector<Entry> entries = draggedEntries(*m_pressedEntry, *m_model);
  const QRect row = m_view->visualRect(m_view->indexAt(m_downAt->toPoint()));
  const QPoint imageAt(row.left() + kImageInset, row.top() + (row.height() - kImageSide) / 2);
  const QPoint hotSpot = m_downAt->toPoint() - imageAt;
  const QPointer<EntryDragSource> self(this);
  drag(entries, *m_model, *m_thumbnails, m_view, hotSpot);
  if (self)
    m_downAt.reset(); // the drag took the release
  return true;
}

bool EntryDragSource::release() {
  if (!m_downAt)
    return false;
  const bool click = !m_dragged;
  const std::optional<Entry> entry = m_pressedEntry;
  m_downAt.reset();
  if (click && entry && m_model && m_click)
    m_click(*entry); // may rebuild the view
  return true;
}

bool EntryDragSource::contextMenu(const QPoint &at, const QPoint &global) {
  const std::optional<Entry> entry = m_entryAt(at);
  if (!entry || !m_model)
    return false;
  EntryActions::popup(menuEntries(*entry, *m_model), *m_model, global, m_view);
  return true;
}

} // namespace vantorell
