/*
 * Refuses file drags over one row while a hint tells why. An enter that carries takeable files
 * sets the hint on the window's sheets, and a leave or a drop clears it. Drag events end in this
 * filter, as it returns true for them; other events go on to the row.
 */
#include "views/browser/ForbiddenDrop.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "views/browser/SidebarDrop.h"

#include <QDropEvent>
#include <QWidget>

namespace vantorell {

// Qt sends drag events only to widgets that accept drops, so the row must accept them for the
// refusal to show. As its parent, the row also destroys the filter.
ForbiddenDrop::ForbiddenDrop(BrowserModel *model, QWidget *row) : QObject(row), m_model(model) {
  row->setAcceptDrops(true);
  row->installEventFilter(this);
}

bool ForbiddenDrop::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::DragEnter: {
    auto *drag = static_cast<QDragEnterEvent *>(event);
    if (!SidebarDrop::takes(drag->mimeData())) {
      drag->ignore();
      return true;
    }
    m_model->sheets().setDropHint(DropHint{QStringLiteral("Shortcuts can't take files. Drop on a folder."),
                                           QStringLiteral("nosign"), false, true});
    // Taken, so that leaving is reported, but refused where it moves.
    drag->accept();
    return true;
  }
  case QEvent::DragMove: static_cast<QDragMoveEvent *>(event)->ignore(); return true;
  case QEvent::DragLeave: m_model->sheets().setDropHint(std::nullopt); return true;
  case QEvent::Drop:
    m_model->sheets().setDropHint(std::nullopt);
    static_cast<QDropEvent *>(event)->ignore();
    return true;
  default: return QObject::eventFilter(watched, event);
  }
}

} // namespace vantorell
