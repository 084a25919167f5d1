/*
 * Turns file drags into copies to the phone. handle() takes the drag events: an enter publishes a
 * hint through the model, enter and move answer whether a copy can be made, a leave clears the
 * hint, and a drop is checked again before perform() hands the files to the model. The target is
 * the folder given at construction or, without one, the model's current location, which is read
 * anew at each check.
 */
#include "views/browser/FinderDrop.h"

#include "model/browser/BrowserModel.h"
#include "views/design/DropHint.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace vantorell {

FinderDrop::FinderDrop(BrowserModel &model, std::optional<std::uint32_t> storage, std::optional<QString> folder)
    : m_model(model), m_storage(storage), m_folder(std::move(folder)) {}

// Keeps the order of the drag and drops what is not a local file with a path: a web link beside
// one file gives a list of just that file. Null data and data without URLs give an empty list,
// which validate() turns into a refusal.
QList<QUrl> FinderDrop::fileUrls(const QMimeData *data) {
  QList<QUrl> files;
  if (!data || !data->hasUrls())
    return files;
  for (const QUrl &url : data->urls())
    if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
      files.append(url);
  return files;
}

bool FinderDrop::allowed() const {
  if (m_folder)
    return true;
  const auto &location = m_model.location();
  return location && location->isFolder();
}

bool FinderDrop::validate(const QMimeData *data) const { return !fileUrls(data).isEmpty() && allowed(); }

DropHint FinderDrop::hint() const {
  if (!allowed())
    return {QStringLiteral("Shortcuts can't take files. Drop on a folder."), QStringLiteral("nosign"), true, true};
  QString name;
  if (m_folder) {
    const QString trimmed = *m_folder;
    // Empty sections are skipped, so "/DCIM/Camera/" gives "Camera" despite its last slash. "/"
    // has no section to give and is kept whole; otherwise the hint would fall back to "the phone".
    name = trimmed == QLatin1String("/") ? trimmed : trimmed.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
  } else {
    name = m_model.locationTitle();
  }
  return {QStringLiteral("Copy to ") + (name.isEmpty() ? QStringLiteral("the phone") : name),
          QStringLiteral("arrow.up.to.line"), true, false};
}

void FinderDrop::entered() { m_model.setDropHint(hint()); }

void FinderDrop::exited() { m_model.setDropHint(std::nullopt); }

bool FinderDrop::perform(const QMimeData *data) {
  m_model.setDropHint(std::nullopt);
  const QList<QUrl> files = fileUrls(data);
  if (!files.isEmpty())
    m_model.copyToPhone(files, m_storage, m_folder);
  return true;
}

bool FinderDrop::handle(QEvent *event) {
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDragMoveEvent *>(event);
    if (!drag->mimeData() || !drag->mimeData()->hasUrls()) {
      drag->ignore();
      return true;
    }
    if (event->type() == QEvent::DragEnter)
      entered();
    // Only ever a copy: a move would let the source delete its files.
    if (validate(drag->mimeData()) && (drag->possibleActions() & Qt::CopyAction)) {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
    } else {
      // Accept the enter so the refusal hint stays up, but propose nothing.
      drag->setDropAction(Qt::IgnoreAction);
      if (event->type() == QEvent::DragEnter)
        drag->accept();
      else
        drag->ignore();
    }
    return true;
  }
  case QEvent::DragLeave:
    exited();
    return true;
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    // perform() is not reached on a refusal, so the hint has to be cleared here.
    if (!validate(drop->mimeData()) || !(drop->possibleActions() & Qt::CopyAction)) {
      exited();
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    perform(drop->mimeData());
    return true;
  }
  default:
    return false;
  }
}

} // namespace vantorell
