#pragma once
// The list view of a browser window's file area: a table of the window's
// visible entries in five columns (name with its icon or thumbnail, kind,
// size, date modified, date taken). The table keeps nothing of its own beyond
// the rows it shows: the selection, the sort, the entry under rename and the
// drop hint live in the window's model, and the table mirrors them both ways.
//
// A header click sorts the model (the table never sorts rows itself; "Date
// Taken" does not sort). Rows are multi-selected; a double-click opens; a
// second, slow click on the name of the only selected row renames it in
// place; keys and the context menu go through EntryActions; rows drag out as
// phone items; phone items and files of this computer drop onto folder rows
// or into the shown folder. The user may move and resize the columns: their
// widths and order are kept in the user defaults under kHeaderKey, and cells
// are always addressed by their logical column, wherever it stands. The name
// column takes the width the other columns leave (long names elided in the
// middle), but never less than its minimum: where the other columns leave
// less, the table scrolls sideways.
//
//   auto *list = new ListBrowser(&model, parent);

#include "bridge/Entry.h"
#include "task/CancelToken.h"
#include "views/files/RenameField.h"
#include "views/files/SelectionMirror.h"

#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include <array>
#include <chrono>
#include <optional>

namespace vantorell {

class BrowserModel;
class EntryListModel;
class ListBrowserDelegate;
class ListBrowserModel;
class MediaFacts;
class RenameField;
class Thumbnails;

class ListBrowser final : public QTreeView {
  Q_OBJECT
public:
  // The user defaults key of the columns' widths and order.
  static inline const QString kHeaderKey = QStringLiteral("vantorell.list.v2");
  // A rename by click starts this long after the double-click interval.
  static constexpr std::chrono::milliseconds kRenameExtra{100};
  static constexpr int kRowHeight = 24;

  // Over the application's thumbnails and media facts.
  ListBrowser(BrowserModel *model, QWidget *parent = nullptr);
  // Over the given caches (tests).
  ListBrowser(BrowserModel *model, Thumbnails &thumbnails, MediaFacts &facts, QWidget *parent = nullptr);
  ~ListBrowser() override;

  BrowserModel *browserModel() const { return m_model; }
  ListBrowserModel &table() const { return *m_table; }
  // The open rename field, if any.
  RenameField *renameField() const { return m_field; }
  // Whether a rename by click waits to start.
  bool renamePending() const { return m_pendingRename.has_value(); }
  // How long a rename by click waits.
  static std::chrono::milliseconds renameDelay();

  // Type-ahead replaces Qt's keyboard search.
  void keyboardSearch(const QString &) override {}

  // While a drag is within this far of the top or bottom edge, the rows
  // scroll that way.
  static constexpr int kDragScrollMargin = 16;
  // The folder row a drag over the rows would drop into, drawn highlighted.
  std::optional<std::uint64_t> dropRow() const { return m_dropRow; }

  // Writes the columns' widths and order to the user defaults now.
  void saveHeaderState();

  // The width `column` needs in the view's font for its title and its
  // widest usual text: a full date, a size, a kind. The name's is its least
  // width before the table scrolls sideways.
  int fittedWidth(int column) const;

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  // The view taking the keyboard (a switch of view, back from a sheet, a
  // notice or a field) tells a screen reader of its current row, as a move
  // of the row does: the view alone is read without it.
  void focusInEvent(QFocusEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void changeEvent(QEvent *event) override;
  void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void setUpHeader();
  // Gives the name column the width the others leave, at least its minimum.
  void fitNameColumn();
  // Widens each other column to what the font in use needs; a column left at
  // the width the last font needed follows the new one either way.
  void fitColumnsToFont();
  void syncSelection();
  void tableSelectionChanged();
  void syncSort();
  void sortIndicatorChanged(int section, Qt::SortOrder order);
  void syncRename();
  void dropRenameField(bool keepText);
  void cancelPendingRename();
  void scheduleRename(const Entry &entry);
  std::optional<Entry> entryAt(const QPoint &at) const;
  std::optional<Entry> folderAt(const QPoint &at) const;
  void setDropRow(std::optional<std::uint64_t> id);
  // Scrolls a step towards the edge the drag at `at` is near, and keeps
  // scrolling while it stays there; stops elsewhere.
  void dragScroll(const QPoint &at);
  void stopDragScroll();

  QPointer<BrowserModel> m_model;
  QPointer<Thumbnails> m_thumbnails;
  EntryListModel *m_rows = nullptr;
  ListBrowserModel *m_table = nullptr;
  ListBrowserDelegate *m_delegate = nullptr;
  SelectionMirror m_mirror;
  bool m_applyingSort = false;
  QPointer<RenameField> m_field;
  std::optional<std::uint64_t> m_keptId; // the text of a field a reset took away
  QString m_keptText;
  std::optional<CancelToken> m_pendingRename;
  // A press on the name of the only selected row: a rename once it is let go
  // where it was pressed, unless a drag started from it first.
  struct RenamePress {
    Entry entry;
    QPoint at;
  };
  std::optional<RenamePress> m_renamePress;
  QTimer m_saveTimer;
  std::optional<std::uint64_t> m_dropRow;
  QTimer m_dragScroll;
  int m_dragScrollStep = 0;      // rows per tick, negative upwards
  std::array<int, 8> m_fitted{}; // by column: the width the font last needed
};

} // namespace vantorell
