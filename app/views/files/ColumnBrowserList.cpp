#include "views/files/ColumnBrowserList.h"
#include "model/text/ShownText.h"

#include "bridge/Storage.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/WindowSheets.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "views/design/AccessibleElement.h"
#include "views/files/ColumnBrowserDelegate.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/ColumnRenameField.h"
#include "views/files/EntryDragSource.h"
#include "views/files/ViewDrops.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTimer>

namespace vantorell {

ColumnBrowserList::ColumnBrowserList(BrowserModel &model, Thumbnails &thumbnails, Click click, QWidget *parent)
    : QListView(parent), m_model(&model), m_rows(new ColumnBrowserRows(this)), m_click(std::move(click)) {
  setModel(m_rows);
  setItemDelegate(new ColumnBrowserDelegate(this));
  setUniformItemSizes(true);
  setLayoutMode(QListView::SinglePass);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setFixedWidth(kWidth);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setViewportMargins(0, 4, 0, 4);
  setMouseTracking(false);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  viewport()->setAutoFillBackground(false);

  auto entryAt = [this](const QPoint &at) -> std::optional<Entry> {
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || index.row() >= m_rows->rowCount())
      return std::nullopt;
    return m_rows->entry(index.row());
  };
  auto clicked = [this](const Entry &entry) {
    if (m_click)
      m_click(entry, m_last);
  };
  m_dragSource = new EntryDragSource(*this, model, thumbnails, entryAt, clicked);
  connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, &ColumnBrowserList::dropField);
  // An owner's rows that land later (a big folder's, arranged on a worker),
  // and each change the rows follow: the highlight and the rename field
  // follow them.
  connect(m_rows, &ColumnBrowserRows::arrived, this, [this] {
    syncHighlight();
    if (hasFocus())
      currentToChosen();
    syncRename();
  });
  connect(m_rows, &ColumnBrowserRows::followed, this, [this] {
    syncHighlight();
    syncRename();
  });
}

void ColumnBrowserList::setColumn(const QString &path, const EntryList *owner, bool last) {
  if (!m_model)
    return;
  m_last = last;
  // Screen readers name a column by the folder it lists.
  const QString folder = path.section(u'/', -1, -1, QString::SectionSkipEmpty);
  setAccessibleName(folder.isEmpty() ? QStringLiteral("Files") : ShownText::visible(folder));
  const bool shown = m_rows->show(path, owner);
  syncHighlight();
  if (shown)
    syncRename();
}

void ColumnBrowserList::syncHighlight() {
  if (!m_model)
    return;
  const std::optional<Location> &at = m_model->location();
  m_rows->setHighlight(m_last, at && at->isFolder() ? at->path() : QString(), m_model->selection().ids());
}

void ColumnBrowserList::currentToChosen() {
  const int chosen = m_rows->firstHighlightedRow();
  // None chosen: none current either (a list given the focus makes its
  // first row current), so that the first arrow's row is read.
  if (chosen < 0) {
    if (currentIndex().isValid())
      selectionModel()->clearCurrentIndex();
    return;
  }
  // A current row still chosen stays current (Select All moves nothing).
  if (currentIndex().row() == chosen || (currentIndex().isValid() && m_rows->highlighted(currentIndex().row())))
    return;
  selectionModel()->setCurrentIndex(m_rows->index(chosen), QItemSelectionModel::NoUpdate);
}

void ColumnBrowserList::focusInEvent(QFocusEvent *event) {
  QListView::focusInEvent(event);
  m_currentRead = false;
  if (!AccessibleElement::listening())
    return;
  // A column that takes the keys with its row already current (a view
  // switched to the columns, the search ended) says that row after its own
  // name, as an arrow's row is said; a row made current after the focus
  // came was read as it became current.
  QTimer::singleShot(0, this, [this] {
    const QModelIndex current = currentIndex();
    if (!hasFocus() || m_currentRead || !current.isValid())
      return;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface *row = table ? table->cellAt(current.row(), 0) : nullptr;
    if (!row)
      return;
    m_currentRead = true;
    QAccessibleEvent focus(row, QAccessible::Focus);
    AccessibleElement::tell(focus);
  });
}

void ColumnBrowserList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QListView::currentChanged(current, previous);
  if (hasFocus() && current.isValid())
    m_currentRead = true;
}

void ColumnBrowserList::dropField() {
  ColumnRenameField *field = m_field;
  m_field = nullptr;
  if (!field)
    return;
  const int row = m_rows->row(field->entry().id());
  if (row >= 0) {
    const QModelIndex at = m_rows->index(row);
    if (indexWidget(at) == field)
      setIndexWidget(at, nullptr);
  }
  field->hide();
  field->deleteLater();
}

void ColumnBrowserList::syncRename() {
  const std::optional<std::uint64_t> renaming = m_model ? m_model->edits().renaming() : std::nullopt;
  const int row = renaming ? m_rows->row(*renaming) : -1;
  if (m_field && (row < 0 || m_field->entry().id() != *renaming))
    dropField();
  if (row < 0)
    return;
  const QModelIndex at = m_rows->index(row);
  if (m_field && indexWidget(at) == m_field)
    return;
  auto *field = new ColumnRenameField(*m_model, m_rows->entry(row));
  m_field = field;
  setIndexWidget(at, field);
  field->focus();
}

void ColumnBrowserList::reveal(std::uint64_t id) {
  if (const int row = m_rows->row(id); row >= 0)
    scrollTo(m_rows->index(row));
}

QRect ColumnBrowserList::rowRect(std::uint64_t id) const {
  const int row = m_rows->row(id);
  return row < 0 ? QRect() : visualRect(m_rows->index(row));
}

std::optional<DropRules::Target> ColumnBrowserList::dropTarget() const {
  if (!m_model || !m_model->location() || !m_model->location()->isFolder())
    return std::nullopt;
  const std::uint32_t storage = m_model->location()->storage();
  const QString &path = m_rows->path();
  QString name = ShownText::name(path.section(QLatin1Char('/'), -1));
  if (name.isEmpty()) {
    name = QStringLiteral("Storage");
    if (const std::shared_ptr<ConnectedPhone> &phone = m_model->phoneCenter().phone())
      for (const Storage &each : phone->storages)
        if (each.id == storage)
          name = ShownText::storageName(each);
  }
  return DropRules::Target{storage, path, name};
}

bool ColumnBrowserList::takesDrop(const QMimeData *data) const {
  // Phone items dragged from a row carry no files of this computer.
  if (!data || qobject_cast<const PhonePromiseProvider *>(data) ||
      data->hasFormat(QString::fromLatin1(PhonePromiseProvider::internalType)))
    return false;
  return !DropRules::fileURLs(data).isEmpty() && dropTarget().has_value();
}

void ColumnBrowserList::dragEnterEvent(QDragEnterEvent *event) {
  ViewDrops::enter(*event, takesDrop(event->mimeData()), [&] { dragMoveEvent(event); });
}

void ColumnBrowserList::dragMoveEvent(QDragMoveEvent *event) {
  if (!m_model || !takesDrop(event->mimeData()))
    return event->ignore();
  // The column's folder takes the files as a copy, whatever the hint says.
  ViewDrops::showHint(*m_model,
                      DropRules::evaluate(event->mimeData(), event->modifiers(), dropTarget(), *m_model, false));
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ColumnBrowserList::dragLeaveEvent(QDragLeaveEvent *event) {
  event->accept();
  if (m_model)
    m_model->sheets().setDropHint(std::nullopt);
}

void ColumnBrowserList::dropEvent(QDropEvent *event) {
  if (!m_model || !takesDrop(event->mimeData())) {
    if (m_model)
      m_model->sheets().setDropHint(std::nullopt);
    return event->ignore();
  }
  // Only the local files, as a copy: the drag's source never loses them.
  QMimeData files;
  files.setUrls(DropRules::fileURLs(event->mimeData()));
  DropRules::perform(&files, Qt::NoModifier, dropTarget(), *m_model);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

} // namespace vantorell
