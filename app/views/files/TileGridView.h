#pragma once
// The icon view of a browser window's file area: the window's visible entries
// as a grid of painted tiles over the shared EntryListModel, cut into month
// sections (each under a header that collapses it) when the window shows the
// Photos & Videos shortcut, else one untitled section.
//
// Everything it shows lives in the window's BrowserModel: the entries and
// months, the tile size, the selection (mirrored both ways), the new marks,
// the rename in progress and the drop hint. The view lays out again only when
// the sections' make-up, the collapsed months, the tile size or the new marks
// change; a change inside an entry (a rename, new dates), the selection, the
// hover, the drop target, thumbnails, video lengths and folder counts repaint
// the tiles concerned; pictures asked for tiles that leave the view (a scroll,
// a collapsed month, a removed entry) before they are fetched are withdrawn.
// Layout is arithmetic (TileFlow): the rect of any item,
// the item under a point and the tiles to paint never walk the entries.
//
// Keys go to EntryActions first, then to arrow navigation over the grid. The
// context menu and the drops follow EntryActions and DropRules; a drag out
// runs through the drag source the other views share (EntryDragSource) and
// never removes anything.

#include "bridge/Entry.h"
#include "task/CancelToken.h"
#include "views/files/GroupHeader.h"
#include "views/files/RenameField.h"
#include "views/files/SelectionMirror.h"
#include "views/files/TileDelegate.h"
#include "views/files/TileFlow.h"
#include "views/files/TouchHitArea.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDrag;

namespace vantorell {

class BrowserModel;
class EntryListModel;
class MediaFacts;
class Thumbnails;

class TileGridView : public QAbstractItemView {
  Q_OBJECT
public:
  // The delayed click-to-rename waits the double-click interval and this much.
  static constexpr int kRenameExtraMs = 100;

  TileGridView(BrowserModel *model, QWidget *parent = nullptr);
  ~TileGridView() override;

  BrowserModel *browserModel() const { return m_model; }
  EntryListModel *rows() const { return m_rows; }

  // The caches the tiles read (the application's shared ones unless a test
  // gives others).
  void setCaches(Thumbnails &thumbnails, MediaFacts &facts);

  // ---- What shows (also for tests and the automation) ----------------------
  int sectionCount() const { return static_cast<int>(m_sections.size()); }
  const GroupHeader &header(int section) const { return m_sections[static_cast<size_t>(section)].header; }
  // The header strip of a titled section, in viewport coordinates; empty for
  // the untitled one.
  QRect headerRect(int section) const;
  // The section and position of a model row; -1 when it is not shown.
  int sectionOf(int row) const;
  // The position of a shown model row in its section; -1 when not shown.
  int itemOf(int row) const { return sectionOf(row) >= 0 ? placeOf(row).item : -1; }
  // Whether a section has a header strip (a month), and its tiles shown in
  // order (none while collapsed).
  bool sectionTitled(int section) const { return m_sections[static_cast<size_t>(section)].titled; }
  int tileCount(int section) const;
  QModelIndex tileIndex(int section, int item) const { return indexOfPlace(section, item); }
  // The tile size the layout uses.
  qreal tileSize() const { return m_flow.tile(); }
  const TileFlow &flow() const { return m_flow; }
  // Parts of a shown tile, in viewport coordinates.
  QRect labelRect(const QModelIndex &index) const;
  QRect boxRect(const QModelIndex &index) const;
  QRect copyAreaRect(const QModelIndex &index) const;
  // The tile's look as it would paint now.
  TileDelegate::Look look(const QModelIndex &index) const;
  // The tile's tool tip: its item count while that shows, else none.
  QString tileToolTip(const QModelIndex &index) const;
  // Marks the shown tiles whose entry `matches` as hovered, as if the pointer
  // were over each (the script's "hover"); marks stay until the view resets.
  void markHovered(const std::function<bool(const Entry &)> &matches);
  // The folder tile a drag hovers.
  std::optional<std::uint64_t> dropTarget() const { return m_dropTarget; }
  RenameField *renameField() const { return m_editor; }
  // The month header the keys are on (Up from a month's first row, Down
  // from the row above it), by its section; -1 when they are on a tile.
  int focusedHeader() const;
  // Type-ahead replaces Qt's keyboard search.
  void keyboardSearch(const QString &) override {}
  bool renamePending() const { return m_pendingRename.has_value(); }
  // How often the sections were laid out again, read from the model's
  // month groups, and thumbnails asked for.
  int relayoutCount() const { return m_relayouts; }
  int sectionReadCount() const { return m_sectionReads; }
  int thumbnailRequests() const { return m_thumbnailRequests; }

  // ---- QAbstractItemView ---------------------------------------------------
  QRect visualRect(const QModelIndex &index) const override;
  void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint &point) const override;
  void doItemsLayout() override;
  void reset() override;

protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex &index) const override;
  void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection &selection) const override;
  void updateGeometries() override;
  void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                   const QList<int> &roles = QList<int>()) override;
  void scrollContentsBy(int dx, int dy) override;
  void startDrag(Qt::DropActions supportedActions) override;

  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool viewportEvent(QEvent *event) override;

private:
  struct Section {
    GroupHeader header;
    bool titled = false;
    // The model rows of the section's entries in order; empty with
    // `identity` (the one untitled section: item k is row k).
    std::vector<int> rows;
    bool identity = false;
    int size = 0; // entries in the section, shown or not
    friend bool operator==(const Section &a, const Section &b) {
      return a.header.id() == b.header.id() && a.header.title() == b.header.title() &&
             a.header.collapsed() == b.header.collapsed() && a.titled == b.titled && a.rows == b.rows &&
             a.identity == b.identity && a.size == b.size;
    }
  };
  struct Place {
    int section = -1;
    int item = -1;
  };

  // Reads the sections again and lays out when their make-up, the tile
  // size or the new marks changed; then mirrors the selection and the rename.
  void updateSections();
  void layoutFlow();
  // The tiles that meet `rect` (viewport coordinates).
  QItemSelection selectionIn(const QRect &rect) const;
  // The tiles from `a` to `b` (either way round) in the order shown.
  QItemSelection runBetween(Place a, Place b) const;
  void applySelectionFromModel();
  void syncSelection();
  void syncEditor();
  void placeEditor();

  Place placeOf(int row) const;
  int rowAt(int section, int item) const;
  const Entry *entryAt(const QModelIndex &index) const;
  const Entry *entryAtPoint(const QPoint &point, QModelIndex *index = nullptr) const;
  QRectF contentRect(int section, int item) const;
  QModelIndex indexOfPlace(int section, int item) const;
  // The header under a viewport point, or -1.
  int headerAt(const QPoint &point) const;
  bool onHeaderButton(const QPoint &point, int *section) const;
  bool copyHit(const QPoint &point, QModelIndex *index) const;
  void toggleHeader(int section, bool all);
  // The keys on a month header: Space or Return shows or hides the month,
  // Left hides and Right shows it, Shift+Down selects its tiles, Up and
  // Down go on; true when the key was used.
  bool headerKey(QKeyEvent *event);
  // Puts the keys on the header of `section` (-1: back on the tiles).
  void focusHeader(int section);
  void updateRow(int row);
  void updateId(std::uint64_t id);
  void setHovered(int row);
  void setDropTarget(std::optional<std::uint64_t> target);
  void cancelPendingRename();
  void scheduleRename(const Entry &entry);
  void copyToComputer(int row);
  std::optional<Entry> folderUnder(const QPoint &point) const;
  void endDragHover();

  QString m_focusHeader; // the id of the header the keys are on; empty on a tile
  void withdrawUnseen();

  QPointer<BrowserModel> m_model;
  EntryListModel *m_rows;
  Thumbnails *m_thumbnails = nullptr;
  MediaFacts *m_facts = nullptr;
  TileDelegate m_delegate;
  TileFlow m_flow;

  std::vector<Section> m_sections;
  // The model's visible list the sections were last read from: changed
  // entries in a list already read (a burst of dataChanged from one
  // refresh) need no second reading of the months.
  std::weak_ptr<const std::vector<Entry>> m_sectionsFrom;
  QSet<QString> m_newKeys;
  qreal m_laidTile = -1;
  std::vector<Place> m_places; // by model row, only when grouped
  SelectionMirror m_mirror;
  // The view's selection is told to the model: not while the view is being
  // made, when its empty selection model is handed in.
  bool m_selectionMirrored = false;

  int m_hovered = -1;
  QSet<std::uint64_t> m_markedHovered; // entry ids
  std::optional<std::uint64_t> m_dropTarget;
  QPointer<RenameField> m_editor;
  std::optional<CancelToken> m_pendingRename;

  // A press on a tile that may become a drag out.
  QPersistentModelIndex m_pressIndex;
  QPoint m_pressPos;
  // The copy button being pressed.
  TouchHitArea m_copyHit;
  int m_copyRow = -1;
  // The rubber band, in content coordinates, while one is drawn.
  std::optional<QPoint> m_bandStart;
  QRect m_band;
  QItemSelection m_bandBase; // the selection the band adds to

  int m_relayouts = 0;
  int m_sectionReads = 0;
  int m_thumbnailRequests = 0;
  // The pictures asked for and not yet arrived: those of tiles scrolled
  // out of sight (or hidden, or gone) are withdrawn before they are fetched.
  QSet<quint64> m_asked;
};

} // namespace vantorell
