/*
 * Shows the window's entries as a table and keeps it in step with the window's BrowserModel. What
 * the user does to the selection, the sort mark or a row's name is written to that model, and its
 * change signals come back through syncSelection(), syncSort() and syncRename(). Rows are looked
 * up by entry id each time, since a reset, a new layout or a removal can move them or take them
 * away. Header saves, scrolling during a drag and a rename by click wait on timers or a
 * cancellable task, and the input handlers start and stop these.
 */
#include "views/files/ListBrowser.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntrySelection.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/text/Formatting.h"
#include "platform/DefaultsStore.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "views/design/AccessibleElement.h"
#include "views/design/Theme.h"
#include "views/files/EntryActions.h"
#include "views/files/EntryDates.h"
#include "views/files/EntryDragSource.h"
#include "views/files/EntryListModel.h"
#include "views/files/ListBrowserDelegate.h"
#include "views/files/ListBrowserModel.h"
#include "views/files/RenameField.h"
#include "views/files/SearchScroll.h"
#include "views/files/SelectAllNews.h"
#include "views/files/SelectionMirror.h"
#include "views/files/SpringLoader.h"
#include "views/files/ViewDrops.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vantorell {

namespace {

// View and model come as QPointers because either may be destroyed during the pause; the entry
// comes by value because the coroutine outlives the caller's reference.
QCoro::Task<void> listRenameAfterPause(QPointer<ListBrowser> view, QPointer<BrowserModel> model, Entry entry,
                                       CancelToken token) {
  QCoro::Task<bool> sleeping = Clock::shared().sleepFor(ListBrowser::renameDelay(), token);
  const bool whole = co_await sleeping;
  // The token is looked at again after the sleep, in case the cancel came once the pause was over.
  // The view is only checked: without a list there is no rename to begin.
  if (!whole || token.isCancelled() || !view || !model)
    co_return;
  // No field is opened here. The model's renamingChanged runs syncRename(), which places it.
  model->edits().startRename(entry);
}

} // namespace

ListBrowser::ListBrowser(BrowserModel *model, QWidget *parent)
    : ListBrowser(model, Thumbnails::shared(), MediaFacts::shared(), parent) {}

// The mirror's two lookups read m_table when they are called, not now. The table is made in the
// body, so nothing may use the mirror before that.
ListBrowser::ListBrowser(BrowserModel *model, Thumbnails &thumbnails, MediaFacts &facts, QWidget *parent)
    : QTreeView(parent), m_model(model), m_thumbnails(&thumbnails),
      m_mirror(
          *this, [this](std::uint64_t id) { return m_table->rowOf(id); },
          [this](int row) { return m_table->entry(row).id(); }) {
  Q_ASSERT(model);
  setAccessibleName(QStringLiteral("Files"));
  sayCountAfterSelectAll(this, *model);
  m_rows = new EntryListModel(*model, this);
  m_table = new ListBrowserModel(*m_rows, thumbnails, facts, this);
  m_delegate = new ListBrowserDelegate(this);
  m_table->setSecondaryColor(Theme::secondaryLabel(this));

  // Before the selection model is made: its reactions to removed rows
  // come after the mirror's.
  m_mirror.follow(*m_table);
  // Has to come before setUpHeader(), which sizes sections the header has only once there is a
  // model, and before the connect to selectionModel(), which setModel() replaces.
  setModel(m_table);
  setItemDelegate(m_delegate);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Qt then measures one row and takes the rest to be as high, which holds because the delegate's
  // sizeHint() gives every cell the same height.
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Qt's own editors stay out of the way; a rename uses a RenameField set as an index widget.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideMiddle);
  setIconSize(QSize(18, 18));
  setAllColumnsShowFocus(true);
  setFrameShape(QFrame::NoFrame);
  // The scroll bar shows only when the rows overflow.
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setDragEnabled(true);
  setAcceptDrops(true);
  // The row that takes a drop is marked in drawRow() instead.
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setAutoScroll(true);

  setUpHeader();

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListBrowser::tableSelectionChanged);
  // A reset throws away the view's index widgets, so the field is taken out beforehand and its
  // text kept for the syncRename() that follows the reset.
  connect(m_table, &QAbstractItemModel::modelAboutToBeReset, this, [this] { dropRenameField(true); });
  // Connected after setModel(), so it runs after the view's own reaction to the reset, which
  // clears the selection this puts back.
  connect(m_table, &QAbstractItemModel::modelReset, this, [this] {
    syncSelection();
    syncRename();
  });
  connect(m_table, &QAbstractItemModel::layoutChanged, this, [this] {
    syncSelection();
    syncRename();
  });
  // Rows inserted or removed (a page of the folder, a file added or gone)
  // keep the table's selection and scroll position; the rename field goes
  // with its row.
  connect(m_table, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
    if (!m_field)
      return;
    // The signal comes before the rows go, so the field's row can still be found. With the field
    // on row 5, removing rows 3 to 6 drops it and removing rows 6 to 9 does not.
    const int row = m_table->rowOf(m_field->entry().id());
    if (row >= first && row <= last)
      dropRenameField(true);
  });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(m_table, signal, this, [this] {
      // While the row model reports that it is still changing rows, selection and rename are not
      // matched against a half-changed table.
      if (m_rows->changingRows())
        return;
      syncSelection();
      syncRename();
    });
  connect(&model->selection(), &EntrySelection::selectionChanged, this, &ListBrowser::syncSelection);
  // After the rows have followed the new listing.
  connect(
      &model->selection(), &EntrySelection::revealEntry, this,
      [this](std::uint64_t id) {
        if (const int row = m_table->rowOf(id); row >= 0)
          scrollTo(m_table->index(row, 0));
      },
      Qt::QueuedConnection);
  // New search results show from the top, or from the first selected one
  // among them.
  new SearchScroll(
      *model, [this](std::uint64_t id) { return m_table->rowOf(id); },
      [this](int row) {
        // The view lays out new rows later, on its own time. Without this the scroll bar would
        // still have the range of the old rows and the position would be wrong.
        executeDelayedItemsLayout();
        if (row >= 0)
          scrollTo(m_table->index(row, 0));
        else
          verticalScrollBar()->setValue(0);
      },
      this);
  connect(&model->edits(), &EntryEdits::renamingChanged, this, &ListBrowser::syncRename);
  connect(&model->arrangement(), &EntryArrangement::sortKeyChanged, this, &ListBrowser::syncSort);
  connect(&model->arrangement(), &EntryArrangement::ascendingChanged, this, &ListBrowser::syncSort);

  // Each header change restarts this timer, so dragging a column's edge writes the defaults once,
  // 400 ms after the last move, and not at every step.
  m_saveTimer.setSingleShot(true);
  m_dragScroll.setInterval(50);
  connect(&m_dragScroll, &QTimer::timeout, this, [this] {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + m_dragScrollStep * verticalScrollBar()->singleStep());
  });
  m_saveTimer.setInterval(400);
  connect(&m_saveTimer, &QTimer::timeout, this, &ListBrowser::saveHeaderState);

  // The signals tell only of later changes, so the state the model already has is fetched once
  // here.
  syncSelection();
  syncSort();
  syncRename();
}

// The table and the header are children of the view and still exist in this body, which the header
// save and dropRenameField() need.
ListBrowser::~ListBrowser() {
  cancelPendingRename();
  // A save still waiting would be lost with its timer.
  if (m_saveTimer.isActive())
    saveHeaderState();
  if (m_field)
    dropRenameField(false);
}

// Longer than the double-click interval, so the second click of a double-click comes in time to
// cancel the rename. With an interval of 400 ms the wait is 500 ms.
std::chrono::milliseconds ListBrowser::renameDelay() {
  return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval()) + kRenameExtra;
}

void ListBrowser::setUpHeader() {
  QHeaderView *top = header();
  top->setSectionsClickable(true);
  top->setSectionsMovable(true);
  top->setSortIndicatorShown(true);
  top->setStretchLastSection(false);
  top->setHighlightSections(false);
  // Set before the loop below, because fittedWidth() never returns less than this.
  top->setMinimumSectionSize(60);
  for (int column = 0; column < ListBrowserModel::ColumnCount; ++column) {
    top->setSectionResizeMode(column, QHeaderView::Interactive);
    const int width = column == ListBrowserModel::Name ? ListBrowserModel::info(column).width : fittedWidth(column);
    // Lets fitColumnsToFont() tell a column still at its computed width from one the user has
    // sized. m_fitted has eight places, so ColumnCount must not grow past that.
    m_fitted[static_cast<size_t>(column)] = width;
    top->resizeSection(column, width);
  }
  // The kept state includes a sort mark. The signals are connected only further down, so restoring
  // it does not change the model's sort; the constructor's syncSort() then sets the mark from the
  // model.
  if (const std::optional<QByteArray> state = DefaultsStore::shared().dataValue(kHeaderKey))
    top->restoreState(*state);
  // A kept state with another number of sections is given up, since the loops here and
  // fitColumnsToFont() count on ColumnCount.
  if (top->count() != ListBrowserModel::ColumnCount)
    top->reset();
  // Kept widths from a smaller font widen to show a whole date.
  fitColumnsToFont();
  // After the kept state, which holds the modes too: the name takes the
  // rest of the width, wherever it stands (fitNameColumn), and never less
  // than its minimum, which a stretched section would not keep.
  for (int column = 0; column < ListBrowserModel::ColumnCount; ++column)
    top->setSectionResizeMode(column, column == ListBrowserModel::Name ? QHeaderView::Fixed : QHeaderView::Interactive);
  connect(top, &QHeaderView::sortIndicatorChanged, this, &ListBrowser::sortIndicatorChanged);
  connect(top, &QHeaderView::sectionMoved, this, [this] { m_saveTimer.start(); });
  // The name column's own resize asks for no new fit, as it is fitNameColumn() that causes it.
  connect(top, &QHeaderView::sectionResized, this, [this](int column) {
    m_saveTimer.start();
    if (column != ListBrowserModel::Name)
      fitNameColumn();
  });
  fitNameColumn();
}

// With a viewport 900 wide and the other columns taking 570, the name gets 330. In a viewport 600
// wide only 30 would be left, so it gets its minimum and the table scrolls sideways. Hidden
// columns take no room.
void ListBrowser::fitNameColumn() {
  QHeaderView *top = header();
  int others = 0;
  for (int column = 0; column < top->count(); ++column)
    if (column != ListBrowserModel::Name && !top->isSectionHidden(column))
      others += top->sectionSize(column);
  const int width = std::max(ListBrowserModel::info(ListBrowserModel::Name).minimumWidth, viewport()->width() - others);
  if (top->sectionSize(ListBrowserModel::Name) != width)
    top->resizeSection(ListBrowserModel::Name, width);
}

// Takes the largest of three widths: the widest sample with its margins, the title with its sort
// mark, and the header's minimum. It measures fixed samples and not the rows shown, so the width
// does not jump as a folder fills.
int ListBrowser::fittedWidth(int column) const {
  if (column == ListBrowserModel::Name)
    return ListBrowserModel::info(column).minimumWidth;
  QStringList samples;
  QFont font = this->font();
  int extra = 0;
  switch (column) {
  case ListBrowserModel::Kind:
    samples = {QStringLiteral("Folder"), QStringLiteral("Image"),    QStringLiteral("Video"),
               QStringLiteral("Audio"),  QStringLiteral("Document"), QStringLiteral("JPEG file")};
    break;
  case ListBrowserModel::Size:
    // The cells are painted in this font and keep this gap free, so both must be counted here too.
    font = ListBrowserDelegate::tabularDigits(font);
    extra = ListBrowserDelegate::kSizeTrailingGap;
    // Values just short of the next unit have the most digits. To one decimal, 999'949 is 999.9
    // thousand, while 999'950 would already round up to 1000.0.
    for (const std::int64_t bytes :
         {std::int64_t{999}, std::int64_t{999'949}, std::int64_t{999'949'000}, std::int64_t{999'949'000'000}})
      samples << byteString(bytes);
    break;
  case ListBrowserModel::Modified:
  case ListBrowserModel::Taken:
    // Every month's name, with a two-digit day and hours of both halves of
    // the day, in the local time the cells show.
    for (int month = 1; month <= 12; ++month)
      for (const int hour : {10, 22})
        samples << EntryDates::text(QDateTime(QDate(2026, month, 28), QTime(hour, 58)).toSecsSinceEpoch());
    break;
  default: break;
  }
  const QFontMetrics metrics(font);
  int text = 0;
  for (const QString &sample : samples)
    text = std::max(text, metrics.horizontalAdvance(sample));
  // The style's margins either side of a cell's text, and a little air.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  // A widest text of 130 with a margin of 3 gives 130 + 6 + 24 = 160, and the size column adds its
  // trailing gap.
  const int cell = text + 2 * margin + extra + 24;
  // The title and its sort mark.
  const QFontMetrics titleMetrics(header()->font());
  const int title = titleMetrics.horizontalAdvance(QString::fromUtf8(ListBrowserModel::info(column).title)) +
                    header()->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header()) +
                    4 * header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
  return std::max({cell, title, header()->minimumSectionSize()});
}

// Say the last font needed 150. If the new one needs 170, columns at 150 or 160 grow to 170 and
// one at 200 stays. If it needs 130, the column at 150 shrinks to 130, while one the user set to
// 140 stays.
void ListBrowser::fitColumnsToFont() {
  QHeaderView *top = header();
  if (top->count() != ListBrowserModel::ColumnCount)
    return;
  for (int column = 0; column < ListBrowserModel::ColumnCount; ++column) {
    if (column == ListBrowserModel::Name)
      continue;
    const int fitted = fittedWidth(column);
    int &last = m_fitted[static_cast<size_t>(column)];
    const int now = top->sectionSize(column);
    if (now < fitted || (now == last && now != fitted))
      top->resizeSection(column, fitted);
    // Noted even when the column kept the user's width, so that the next font change compares with
    // this font and not an older one.
    last = fitted;
  }
  fitNameColumn();
}

void ListBrowser::resizeEvent(QResizeEvent *event) {
  QTreeView::resizeEvent(event);
  fitNameColumn();
}

void ListBrowser::saveHeaderState() {
  // A direct call makes the waiting save needless.
  m_saveTimer.stop();
  DefaultsStore::shared().set(kHeaderKey, header()->saveState());
}

// ---- Selection ------------------------------------------------------------

void ListBrowser::syncSelection() {
  // m_model becomes null if the window's model is destroyed before the view; the table's selection
  // is then left as it is.
  if (m_model)
    m_mirror.fromModel(*m_model);
}

void ListBrowser::tableSelectionChanged() {
  if (m_model)
    m_mirror.toModel(*m_model);
}

// ---- Sort -----------------------------------------------------------------

void ListBrowser::syncSort() {
  if (!m_model)
    return;
  const int column = ListBrowserModel::columnOf(m_model->arrangement().sortKey());
  const Qt::SortOrder order = m_model->arrangement().ascending() ? Qt::AscendingOrder : Qt::DescendingOrder;
  // Ends the round trip: after a header click has reached the model, the mark already agrees and
  // nothing more is set.
  if (header()->sortIndicatorSection() == column && header()->sortIndicatorOrder() == order)
    return;
  // setSortIndicator() emits sortIndicatorChanged at once. The flag keeps the model's own state
  // from being written back to it as if it were a click.
  m_applyingSort = true;
  header()->setSortIndicator(column, order);
  m_applyingSort = false;
}

void ListBrowser::sortIndicatorChanged(int section, Qt::SortOrder order) {
  if (m_applyingSort || !m_model)
    return;
  // The header may report section -1 for no mark at all; that counts as a column without a sort
  // key.
  const std::optional<SortKey> key =
      section >= 0 && section < ListBrowserModel::ColumnCount ? ListBrowserModel::info(section).sortKey : std::nullopt;
  if (key) {
    // Setting the key can run syncSort() before the order is set, which puts the mark back to the
    // model's old order for a moment. The clicked order is safe from that in the `order` argument
    // and is applied next.
    if (m_model->arrangement().sortKey() != *key)
      m_model->arrangement().setSortKey(*key);
    const bool ascending = order == Qt::AscendingOrder;
    if (m_model->arrangement().ascending() != ascending)
      m_model->arrangement().setAscending(ascending);
  }
  // A column that does not sort gives the indicator back.
  syncSort();
}

// ---- Rename ---------------------------------------------------------------

void ListBrowser::syncRename() {
  // A model that is gone counts as no rename, so an open field is closed.
  const std::optional<std::uint64_t> renaming = m_model ? m_model->edits().renaming() : std::nullopt;
  if (m_field && (!renaming || m_field->entry().id() != *renaming)) {
    // The model ended or moved the rename: what was typed is committed
    // (which leaves the model's rename of now alone).
    m_field->removedByModel();
    dropRenameField(false);
  }
  if (!renaming) {
    // Kept text belongs to one rename. Left here, it would turn up in a later rename of the same
    // entry.
    m_keptId.reset();
    return;
  }
  const int row = m_table->rowOf(*renaming);
  // The entry has no row at present. The kept text stays, and the field opens when inserted rows
  // or a reset bring the row back.
  if (row < 0)
    return;
  const QModelIndex at = m_table->index(row, ListBrowserModel::Name);
  // Already in the right cell: making a new field would lose the cursor and the text selection.
  if (m_field && indexWidget(at) == m_field)
    return;
  // The right entry but another cell, as after a new layout: the field is dropped with its text
  // and made anew below.
  if (m_field)
    dropRenameField(true);
  auto *field = new RenameField(m_table->entry(row), *m_model);
  field->setFont(font());
  field->setAutoFillBackground(true);
  if (m_keptId == *renaming)
    field->setText(m_keptText);
  m_keptId.reset();
  // Set before the two calls below, so that a sync set off by their events would find this field.
  // The focus comes last because setIndexWidget() first has to make the field a child of the
  // viewport.
  m_field = field;
  setIndexWidget(at, field);
  field->focus();
}

// Takes the field out of its cell. With keepText an unfinished edit is remembered by entry id, and
// syncRename() fills it into the next field for that entry.
void ListBrowser::dropRenameField(bool keepText) {
  RenameField *field = m_field;
  // Cleared first, so that a call coming back in through the focus change below finds no field and
  // does nothing.
  m_field = nullptr;
  if (!field)
    return;
  if (keepText && !field->finished()) {
    m_keptId = field->entry().id();
    m_keptText = field->text();
  }
  // The field goes without committing (again) what it holds; a focus change
  // for a popup is not the end of an edit.
  if (field->hasFocus())
    setFocus(Qt::PopupFocusReason);
  const int row = m_table->rowOf(field->entry().id());
  if (row >= 0 && row < m_table->rowCount()) {
    const QModelIndex at = m_table->index(row, ListBrowserModel::Name);
    // After a new layout the entry's cell may hold another widget or none, and only this field may
    // be taken out.
    if (indexWidget(at) == field)
      setIndexWidget(at, nullptr);
  }
  // Hidden at once because the deletion waits for the event loop; the call may come from within
  // the field's own event handling.
  field->hide();
  field->deleteLater();
}

void ListBrowser::cancelPendingRename() {
  if (m_pendingRename)
    m_pendingRename->cancel();
  m_pendingRename.reset();
}

void ListBrowser::scheduleRename(const Entry &entry) {
  // At most one rename waits at a time. The coroutine gets a copy of the token kept here, through
  // which cancelPendingRename() stops it.
  cancelPendingRename();
  CancelToken token;
  m_pendingRename = token;
  startDetached(listRenameAfterPause(QPointer<ListBrowser>(this), m_model, entry, token), "rename by click");
}

// ---- Mouse and keys -------------------------------------------------------

std::optional<Entry> ListBrowser::entryAt(const QPoint &at) const {
  const QModelIndex index = indexAt(at);
  if (!index.isValid() || index.row() >= m_table->rowCount())
    return std::nullopt;
  return m_table->entry(index.row());
}

std::optional<Entry> ListBrowser::folderAt(const QPoint &at) const {
  std::optional<Entry> entry = entryAt(at);
  if (entry && !entry->isFolder)
    entry.reset();
  return entry;
}

void ListBrowser::mousePressEvent(QMouseEvent *event) {
  cancelPendingRename();
  m_renamePress.reset();
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  const std::optional<Entry> entry = entryAt(at);
  // Asked before the base class handles the press, which selects the row. Afterwards the first
  // click on an unselected row would already look like a click on the only selected one.
  const bool onlySelected = entry && m_model && m_model->selection().ids() == QSet<std::uint64_t>{entry->id()};
  QTreeView::mousePressEvent(event);
  // The name column by its logical index, wherever the user moved it. The
  // wait for the rename starts when the button is let go: a drag may start
  // well after the press (the desktop sends the moves late, or the hand
  // rests), and a press held that long is no click.
  if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && onlySelected &&
      index.column() == ListBrowserModel::Name)
    m_renamePress = RenamePress{*entry, at};
}

void ListBrowser::mouseReleaseEvent(QMouseEvent *event) {
  // Any release uses up the press, so an old one cannot pair with a later release.
  std::optional<RenamePress> press = std::exchange(m_renamePress, std::nullopt);
  QTreeView::mouseReleaseEvent(event);
  // With a drag distance of 10, a release 4 right and 5 down (9) is still a click; 6 and 4 (10) is
  // not.
  if (press && event->button() == Qt::LeftButton &&
      (event->position().toPoint() - press->at).manhattanLength() < QApplication::startDragDistance())
    scheduleRename(press->entry);
}

void ListBrowser::mouseDoubleClickEvent(QMouseEvent *event) {
  // The first click may have left a rename waiting, and it would open on the entry just opened.
  cancelPendingRename();
  m_renamePress.reset();
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton || !m_model)
    return;
  if (const std::optional<Entry> entry = entryAt(event->position().toPoint()))
    EntryActions::open(*entry, *m_model);
}

void ListBrowser::keyPressEvent(QKeyEvent *event) {
  if (m_model && EntryActions::key(*event, *m_model, &m_rows->entries())) {
    event->accept();
    return;
  }
  // Rows have no children to open or close: Left and Right would only
  // scroll the names sideways.
  if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void ListBrowser::contextMenuEvent(QContextMenuEvent *event) {
  if (!m_model)
    return;
  std::vector<Entry> entries;
  QPoint global = event->globalPos();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // From the keys: for the selection, below its first shown row; with
    // nothing selected, the folder's own menu.
    entries = m_model->selection().selectedEntries();
    global = EntryActions::keyMenuPos(*this, entries.empty() ? QModelIndex()
                                                             : m_table->index(m_table->rowOf(entries.front().id()), 0));
  } else if (const std::optional<Entry> entry = entryAt(event->pos())) {
    // A right click outside the selection makes that entry the whole selection; one inside keeps
    // it. With three rows selected, a click on a fourth gives a menu for the fourth alone. On
    // empty space the list stays empty, as for the keys with nothing selected.
    if (!m_model->selection().ids().contains(entry->id()))
      m_model->selection().setIds({entry->id()});
    entries = m_model->selection().selectedEntries();
  }
  EntryActions::popup(entries, *m_model, global, this);
  event->accept();
}

// ---- Drags out and drops in -----------------------------------------------

void ListBrowser::startDrag(Qt::DropActions) {
  // A press on the name of the only selected row that moves on is a drag,
  // not the second click of a rename.
  cancelPendingRename();
  m_renamePress.reset();
  if (!m_model || !m_thumbnails)
    return;
  std::vector<Entry> entries;
  for (int row : m_mirror.viewRows())
    if (row < m_table->rowCount())
      entries.push_back(m_table->entry(row));
  const QPoint hotSpot(EntryDragSource::kImageSide / 2, EntryDragSource::kImageSide / 2);
  EntryDragSource::drag(entries, *m_model, *m_thumbnails, this, hotSpot);
}

void ListBrowser::dragEnterEvent(QDragEnterEvent *event) {
  // Entering is also handled as a move, so the row under the pointer can be marked without waiting
  // for the next one. The lambda borrows `event` and must not be kept past this call.
  ViewDrops::enter(*event, m_model, [&] { dragMoveEvent(event); });
}

void ListBrowser::setDropRow(std::optional<std::uint64_t> id) {
  // Moves arrive in great numbers, and only a change needs a repaint. The whole viewport is
  // redrawn because the old row and the new one both change.
  if (m_dropRow == id)
    return;
  m_dropRow = id;
  viewport()->update();
}

// In a viewport 400 high with a margin of 16, y from 0 to 15 scrolls up, 384 and beyond scrolls
// down, and anything between stops it.
void ListBrowser::dragScroll(const QPoint &at) {
  const int height = viewport()->height();
  int step = 0;
  if (at.y() < kDragScrollMargin)
    step = -1;
  else if (at.y() >= height - kDragScrollMargin)
    step = 1;
  if (step == 0) {
    stopDragScroll();
    return;
  }
  // Reaching an edge scrolls one step at once. Further moves there only keep the timer going, so
  // the speed does not depend on how often moves arrive.
  const bool started = m_dragScrollStep == step;
  m_dragScrollStep = step;
  if (!started)
    verticalScrollBar()->setValue(verticalScrollBar()->value() + step * verticalScrollBar()->singleStep());
  if (!m_dragScroll.isActive())
    m_dragScroll.start();
}

void ListBrowser::stopDragScroll() {
  m_dragScroll.stop();
  // With the step back at zero, the next approach to an edge again scrolls at once.
  m_dragScrollStep = 0;
}

void ListBrowser::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QTreeView::drawRow(painter, option, index);
  // The mark goes by entry id, so it stays with its folder when rows shift during the drag.
  if (!m_dropRow || index.row() >= m_table->rowCount() || m_table->entry(index.row()).id() != *m_dropRow)
    return;
  // The folder that takes the drop, as a file manager marks it.
  const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
  painter->save();
  QColor fill = Theme::accent(this);
  fill.setAlphaF(0.25);
  painter->fillRect(row, fill);
  painter->setPen(QPen(Theme::accent(this), 2));
  // The pen is 2 wide and centred on the rectangle's line; drawn one pixel in, the frame stays
  // within its own row.
  painter->drawRect(row.adjusted(1, 1, -1, -1));
  painter->restore();
}

void ListBrowser::dragMoveEvent(QDragMoveEvent *event) {
  if (!m_model)
    return event->ignore();
  dragScroll(event->position().toPoint());
  const std::optional<Entry> folder = folderAt(event->position().toPoint());
  const std::optional<DropRules::Decision> decision = ViewDrops::move(*event, folder, m_model);
  if (!decision)
    return;
  // Only a folder that takes the drop is marked.
  setDropRow(folder && decision->operation != Qt::IgnoreAction ? std::optional<std::uint64_t>(folder->id())
                                                               : std::nullopt);
}

void ListBrowser::dragLeaveEvent(QDragLeaveEvent *event) {
  event->accept();
  // No moves follow a leave, so the timer would go on scrolling by itself.
  stopDragScroll();
  setDropRow(std::nullopt);
  ViewDrops::leave(m_model);
}

void ListBrowser::dropEvent(QDropEvent *event) {
  SpringLoader::shared().cancel();
  // A drop is not followed by a leave event, so the scrolling and the mark end here as well.
  stopDragScroll();
  setDropRow(std::nullopt);
  if (!m_model)
    return event->ignore();
  ViewDrops::drop(*event, folderAt(event->position().toPoint()), *m_model);
}

// ---- Geometry -------------------------------------------------------------

void ListBrowser::changeEvent(QEvent *event) {
  QTreeView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    m_table->setSecondaryColor(Theme::secondaryLabel(this));
  // A style change counts for both branches: it can alter the colours and also the margins that
  // fittedWidth() adds.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    fitColumnsToFont();
}

void ListBrowser::focusInEvent(QFocusEvent *event) {
  QTreeView::focusInEvent(event);
  if (!AccessibleElement::listening())
    return;
  // After the view's own focus is told (it is told after this event), so
  // that the row is the last word.
  QTimer::singleShot(0, this, [this] {
    // The focus may have moved on before this runs. The timer's context object drops the call if
    // the view is destroyed first.
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
      return;
    // The rows are one flat list of equal rows: the view's row is the
    // model's.
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = tree ? tree->tableInterface() : nullptr;
    QAccessibleInterface *cell = table ? table->cellAt(current.row(), current.column()) : nullptr;
    if (!cell)
      return;
    QAccessibleEvent focus(cell, QAccessible::Focus);
    AccessibleElement::tell(focus);
  });
}

} // namespace vantorell
