/*
 * Turns the drag events of a watched wrapper into a spring, a hint and a drop on the folder last
 * in the back history. Enter starts the spring and shows the hint, each move checks the folder
 * again, and leave or drop ends both. The drop reads its target from the history at that moment,
 * because the spring may have moved the window since the drag came in. The remembered target
 * belongs to the hint on screen and serves to rewrite it just when the folder changes.
 */
#include "views/transfers/BackDrop.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/DroppedItems.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/WindowSheets.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/Task.h"
#include "views/files/DropRules.h"
#include "views/files/SpringLoader.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <vector>

namespace vantorell {

BackDrop::BackDrop(BrowserModel &model, QObject *parent) : QObject(parent), m_model(&model) {
  // The spring can take the window back while the drag stays: the hint
  // then follows the new last folder.
  connect(&model, &BrowserModel::locationChanged, this, [this] {
    if (m_hovering && target() != m_hintTarget)
      showHint();
  });
}

BackDrop::~BackDrop() = default;

void BackDrop::attach(QWidget *wrapper) {
  wrapper->setAcceptDrops(true);
  wrapper->installEventFilter(this);
}

std::optional<BackDrop::Target> BackDrop::target() const {
  if (!m_model || m_model->backList().empty())
    return std::nullopt;
  const Location &last = m_model->backList().back();
  if (!last.isFolder())
    return std::nullopt;
  return Target{last.storage(), last.path()};
}

DropHint BackDrop::hint(const Target &target) {
  QString name;
  // A root path has no last part, so it is named before the split. "/DCIM/Camera" gives "Camera",
  // while a path ending in a slash, or an empty one, gives an empty name.
  if (target.path == QStringLiteral("/"))
    name = QStringLiteral("/");
  else
    name = target.path.section(QLatin1Char('/'), -1);
  if (name.isEmpty())
    name = QStringLiteral("the storage");
  return DropHint{QStringLiteral("Copy to ") + name, QStringLiteral("arrow.up.to.line"), false, false};
}

bool BackDrop::offers(const QMimeData *data) {
  return data && (data->hasUrls() || data->hasFormat(QString::fromLatin1(PhonePromiseProvider::internalType)));
}

void BackDrop::showHint() {
  m_hintTarget = target();
  if (!m_model)
    return;
  if (m_hintTarget)
    m_model->sheets().setDropHint(hint(*m_hintTarget));
  else
    m_model->sheets().setDropHint(std::nullopt);
}

void BackDrop::entered() {
  if (!m_model)
    return;
  m_hovering = true;
  SpringLoader::shared().hoverBack(true, *m_model);
  m_hintTarget = target();
  if (m_hintTarget)
    m_model->sheets().setDropHint(hint(*m_hintTarget));
}

Qt::DropAction BackDrop::updated() {
  const std::optional<Target> now = target();
  if (m_hovering && now != m_hintTarget)
    showHint();
  return now ? Qt::CopyAction : Qt::IgnoreAction;
}

void BackDrop::exited() {
  m_hovering = false;
  m_hintTarget.reset();
  SpringLoader::shared().cancel();
  if (m_model)
    m_model->sheets().setDropHint(std::nullopt);
}

bool BackDrop::perform(const QMimeData *data) {
  // Qt sends no leave after a drop, so the hover state, the spring and the hint are ended here as
  // well, ahead of the checks on the target and the data.
  m_hovering = false;
  m_hintTarget.reset();
  SpringLoader::shared().cancel();
  if (!m_model)
    return false;
  m_model->sheets().setDropHint(std::nullopt);
  const std::optional<Target> into = target();
  if (!into)
    return false;
  const std::shared_ptr<ConnectedPhone> phone = m_model->phoneCenter().phone();
  const QList<DraggedEntry> items = PhonePromiseProvider::entries(data);
  // Phone items win over URLs in the same drag. With no phone open they are passed over and the
  // drag's files, if it has any, are tried.
  if (!items.isEmpty() && phone) {
    // The work goes on after this returns, so true means the drop was taken, not that it finished.
    startDetached(placeDraggedItems(m_model, phone, items, into->storage, into->path), "place items dropped on Back");
    return true;
  }
  const QList<QUrl> files = DropRules::fileURLs(data);
  if (files.isEmpty())
    return false;
  // The window's road, so names already taken there are dealt with as "Same
  // names" says; without a phone it copies nothing.
  m_model->edits().copyToPhone(files, into->storage, into->path);
  return true;
}

bool BackDrop::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::DragEnter: {
    auto *enter = static_cast<QDragEnterEvent *>(event);
    // The event goes on to the wrapper, and no spring or hint is started.
    if (!offers(enter->mimeData()))
      return false;
    entered();
    // Taken even without a target, so the leave that stops the spring comes.
    enter->setDropAction(updated());
    enter->accept();
    return true;
  }
  case QEvent::DragMove: {
    auto *move = static_cast<QDragMoveEvent *>(event);
    const Qt::DropAction action = updated();
    // Ignoring a move refuses the drop at this spot only; moves keep coming, so a target that
    // appears later is taken up.
    if (action == Qt::IgnoreAction) {
      move->ignore();
    } else {
      move->setDropAction(action);
      move->accept();
    }
    return true;
  }
  case QEvent::DragLeave: exited(); return true;
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    if (perform(drop->mimeData())) {
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
    } else {
      drop->ignore();
    }
    return true;
  }
  default: break;
  }
  return QObject::eventFilter(watched, event);
}

} // namespace vantorell
