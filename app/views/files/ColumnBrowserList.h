#pragma once
// One column of the column view: the rows of one folder, 220 points wide,
// built lazily with uniform heights. Its rows take the mouse through an
// EntryDragSource (click, drag, context menu); it has no selection or keys of
// its own. Files of this computer dropped anywhere on it are copied into its
// folder; phone items dragged from a row are not taken. The row under rename
// shows a ColumnRenameField and drags nothing.

#include "bridge/Entry.h"
#include "model/SortKey.h"
#include "views/files/ColumnRenameField.h"
#include "views/files/DropRules.h"

#include <QListView>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vantorell {

class BrowserModel;
class ColumnBrowserRows;
class EntryList;
class ColumnRenameField;
class EntryDragSource;
class Thumbnails;

class ColumnBrowserList final : public QListView {
  Q_OBJECT
public:
  static constexpr int kWidth = 220;

  // `click` is the row's click action, told whether this is the last column.
  using Click = std::function<void(const Entry &entry, bool last)>;

  ColumnBrowserList(BrowserModel &model, Thumbnails &thumbnails, Click click, QWidget *parent = nullptr);

  ColumnBrowserRows &rows() const { return *m_rows; }
  EntryDragSource &dragSource() const { return *m_dragSource; }
  ColumnRenameField *renameField() const { return m_field; }

  // Shows the folder `path` as the rows of `owner` (ColumnBrowserRows::show),
  // as the last column or not. A big folder's rows show once its owner has
  // them in order.
  void setColumn(const QString &path, const EntryList *owner, bool last);
  bool isLast() const { return m_last; }
  // Follows the model's selection, location and sort.
  void syncHighlight();
  void syncRename();
  // Makes the chosen (highlighted) row the current one: with the focus, a
  // screen reader reads it as it becomes current.
  void currentToChosen();

  // Where a drop on this column goes: this column's folder on the shown
  // location's storage; none when the location is not a folder.
  std::optional<DropRules::Target> dropTarget() const;
  // Scrolls the row of `id` into sight.
  void reveal(std::uint64_t id);
  // The rectangle of the row of `id` in the viewport (tests).
  QRect rowRect(std::uint64_t id) const;

protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
  bool takesDrop(const QMimeData *data) const;
  void dropField();

  QPointer<BrowserModel> m_model;
  ColumnBrowserRows *m_rows;
  EntryDragSource *m_dragSource;
  Click m_click;
  QPointer<ColumnRenameField> m_field;
  bool m_last = false;
  // A row became current since the focus came: it was read then.
  bool m_currentRead = false;
};

} // namespace vantorell
