#include "views/browser/SidebarDrop.h"

#include "model/PhonePromiseProvider.h"
#include "model/browser/BrowserModel.h"
#include "views/files/DropRules.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace vantorell {

SidebarDrop::SidebarDrop(BrowserModel *model, std::uint32_t storage, const QString &folder, const QString &name,
                         QWidget *line)
    : QObject(line), model_(model), storage_(storage), folder_(folder), name_(name) {
  line->setAcceptDrops(true);
  line->installEventFilter(this);
}

bool SidebarDrop::takes(const QMimeData *data) {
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
    if (event->type() == QEvent::DragEnter)
      model_->setDropHint(DropHint{QStringLiteral("Copy to ") + name_, QStringLiteral("arrow.up.to.line"), false, false});
    // Files of this computer are always copied, never moved.
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    return true;
  }
  case QEvent::DragLeave:
    model_->setDropHint(std::nullopt);
    return true;
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    model_->setDropHint(std::nullopt);
    if (!takes(drop->mimeData())) {
      drop->ignore();
      return true;
    }
    model_->copyToPhone(DropRules::fileURLs(drop->mimeData()), storage_, folder_);
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    return true;
  }
  default:
    return QObject::eventFilter(watched, event);
  }
}

} // namespace vantorell
