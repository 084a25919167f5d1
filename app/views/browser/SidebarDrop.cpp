/*
 * Filters the drag events of one sidebar line and turns a drop of local files into a copy to the
 * phone, into the storage and folder given at construction. takes() decides on enter, move and
 * drop alike. Entering sets a hint on the model's sheets, and leaving or dropping clears it.
 */
#include "views/browser/SidebarDrop.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/WindowSheets.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "views/files/DropRules.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace vantorell {

SidebarDrop::SidebarDrop(BrowserModel *model, std::uint32_t storage, const QString &folder, const QString &name,
                         QWidget *line)
    : QObject(line), m_model(model), m_storage(storage), m_folder(folder), m_name(name) {
  line->setAcceptDrops(true);
  line->installEventFilter(this);
}

bool SidebarDrop::takes(const QMimeData *data) {
  // A drag with the internal type is refused even if it carries file URLs as well.
  return data && !data->hasFormat(QString::fromLatin1(PhonePromiseProvider::internalType)) &&
         !DropRules::fileURLs(data).isEmpty();
}

bool SidebarDrop::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDragMoveEvent *>(event);
    if (!takes(drag->mimeData())) {
      drag->ignore();
      return true;
    }
    // Moves arrive again and again during a drag, so the hint is set only once, on entering.
    if (event->type() == QEvent::DragEnter)
      m_model->sheets().setDropHint(
          DropHint{QStringLiteral("Copy to ") + m_name, QStringLiteral("arrow.up.to.line"), false, false});
    // Files of this computer are always copied, never moved.
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    return true;
  }
  case QEvent::DragLeave: m_model->sheets().setDropHint(std::nullopt); return true;
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    // Qt sends no leave event after a drop, so the hint is cleared here, before the check, and a
    // refused drop clears it too.
    m_model->sheets().setDropHint(std::nullopt);
    if (!takes(drop->mimeData())) {
      drop->ignore();
      return true;
    }
    m_model->edits().copyToPhone(DropRules::fileURLs(drop->mimeData()), m_storage, m_folder);
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    return true;
  }
  default: return QObject::eventFilter(watched, event);
  }
}

} // namespace vantorell
