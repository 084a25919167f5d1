#include "views/files/TileGridView.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/browser/WindowSheets.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/Task.h"
#include "views/design/AccessibleElement.h"
#include "views/design/FocusRing.h"
#include "views/design/PlainText.h"
#include "views/design/SpokenNews.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/files/DropRules.h"
#include "views/files/EntryActions.h"
#include "views/files/EntryDragSource.h"
#include "views/files/EntryListModel.h"
#include "views/files/KindGlyph.h"
#include "views/files/RenameField.h"
#include "views/files/SearchScroll.h"
#include "views/files/SelectAllNews.h"
#include "views/files/SelectionMirror.h"
#include "views/files/SpringLoader.h"
#include "views/files/TileGeometry.h"
#include "views/files/TileGridAccessible.h"
#include "views/files/TypeAhead.h"
#include "views/files/ViewDrops.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace vantorell {

namespace {

// Waits out the double-click interval and a little more, then starts the
// rename unless a later press cancelled it.
QCoro::Task<void> tileRenameAfterDelay(QPointer<TileGridView> view, Entry entry, CancelToken token,
                                       std::function<void()> done) {
  const std::chrono::milliseconds delay(QApplication::doubleClickInterval() + TileGridView::kRenameExtraMs);
  QCoro::Task<bool> sleeping = Clock::shared().sleepFor(delay, token);
  const bool whole = co_await sleeping;
  if (!whole || token.isCancelled() || !view)
    co_return;
  done();
  if (BrowserModel *model = view->browserModel())
    model->edits().startRename(entry);
}

} // namespace

TileGridView::TileGridView(BrowserModel *model, QWidget *parent)
    : QAbstractItemView(parent), m_model(model), m_rows(new EntryListModel(*model, this)), m_delegate(this),
      // Tiles in a collapsed month are not shown, so neither selected.
      m_mirror(
          *this, [this](std::uint64_t id) { return m_rows->row(id); },
          [this](int row) { return m_rows->entry(row).id(); }, [this](int row) { return sectionOf(row) >= 0; }) {
  TileGridAccessible::install();
  // Before the selection model is made: its reactions to removed rows
  // come after the mirror's.
  m_mirror.follow(*m_rows);
  setModel(m_rows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  sayCountAfterSelectAll(this, *model);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  // The window shows through, as under the month headers.
  viewport()->setBackgroundRole(QPalette::Window);
  setAutoScroll(true);

  // The month sections follow the rows' groups (the months made with the
  // rows, and which are collapsed).
  connect(&m_model->rows(), &EntryList::groupsChanged, this, &TileGridView::updateSections);
  connect(m_model, &BrowserModel::tileSizeChanged, this, &TileGridView::updateSections);
  connect(m_model, &BrowserModel::locationChanged, this, [this] {
    verticalScrollBar()->setValue(0);
    updateSections();
  });
  connect(&m_model->selection(), &EntrySelection::selectionChanged, this, &TileGridView::applySelectionFromModel);
  // After the rows have followed the new listing.
  connect(
      &m_model->selection(), &EntrySelection::revealEntry, this,
      [this](std::uint64_t id) {
        if (const int row = m_rows->row(id); row >= 0 && sectionOf(row) >= 0)
          scrollTo(m_rows->index(row));
      },
      Qt::QueuedConnection);
  // New search results show from the top, or from the first selected one
  // among them.
  new SearchScroll(
      *m_model,
      [this](std::uint64_t id) {
        const int row = m_rows->row(id);
        return row >= 0 && sectionOf(row) >= 0 ? row : -1;
      },
      [this](int row) {
        executeDelayedItemsLayout();
        if (row >= 0)
          scrollTo(m_rows->index(row));
        else
          verticalScrollBar()->setValue(0);
      },
      this);
  connect(&m_model->edits(), &EntryEdits::renamingChanged, this, &TileGridView::syncEditor);
  connect(m_rows, &QAbstractItemModel::layoutChanged, this, [this] {
    m_hovered = -1; // rows moved; the next pointer move finds the tile again
    updateSections();
  });
  // Rows inserted or removed (a page of the folder, a file added or gone):
  // the sections are read again once the rows are the model's list; the
  // scroll position and the selection stay.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(m_rows, signal, this, [this] {
      if (m_rows->changingRows())
        return;
      m_hovered = -1;
      updateSections();
    });
  // The selection model empties itself after the view's own reset, so the
  // selection (and the current tile with it) is mirrored again after that.
  connect(m_rows, &QAbstractItemModel::modelReset, this, &TileGridView::applySelectionFromModel);
  updateSections();
  // A view made over rows already listed (the window switched to the icons)
  // starts on the model's selection, and the tile the keys come to is a
  // selected one.
  m_selectionMirrored = true;
  applySelectionFromModel();
}

TileGridView::~TileGridView() {
  cancelPendingRename();
  if (m_dropTarget && m_model)
    SpringLoader::shared().cancel();
}

void TileGridView::setCaches(Thumbnails &thumbnails, MediaFacts &facts) {
  if (m_thumbnails)
    disconnect(m_thumbnails, nullptr, this, nullptr);
  if (m_facts)
    disconnect(m_facts, nullptr, this, nullptr);
  m_thumbnails = &thumbnails;
  m_facts = &facts;
  m_asked.clear();
  connect(m_thumbnails, &Thumbnails::imageChanged, this, [this](quint64 id) {
    m_asked.remove(id);
    updateId(id);
  });
  connect(m_thumbnails, &Thumbnails::imagesCleared, this, [this] {
    m_asked.clear();
    viewport()->update();
  });
  connect(m_thumbnails, &Thumbnails::fittedChanged, this, [this](quint64 id) { updateId(id); });
  for (auto signal : {&MediaFacts::countChanged, &MediaFacts::durationChanged})
    connect(m_facts, signal, this, [this](quint64 id) { updateId(id); });
  connect(m_facts, &MediaFacts::factsCleared, viewport(), qOverload<>(&QWidget::update));
  viewport()->update();
}

// ---- Sections and layout ------------------------------------------------------

void TileGridView::updateSections() {
  if (!m_model)
    return;
  m_sectionsFrom = m_model->rows().snapshot();
  std::vector<Section> fresh;
  if (const auto groups = m_model->rows().groups()) {
    ++m_sectionReads;
    // The groups' rows are positions in the model's visible entries; the
    // rows shown are the same list unless they have yet to follow it.
    const std::shared_ptr<const std::vector<Entry>> grouped = m_model->rows().snapshot();
    const bool sameList = &m_rows->entries() == grouped.get();
    fresh.reserve(groups->size());
    for (const EntryGroup &group : *groups) {
      Section section;
      section.header = GroupHeader(group.id, group.title, group.collapsed);
      section.titled = !group.title.isEmpty();
      section.rows.reserve(group.rows.size());
      for (const int at : group.rows)
        if (sameList)
          section.rows.push_back(at);
        else if (const int row = m_rows->row((*grouped)[static_cast<size_t>(at)].id()); row >= 0)
          section.rows.push_back(row);
      section.size = static_cast<int>(section.rows.size());
      fresh.push_back(std::move(section));
    }
  } else {
    Section all;
    all.header = GroupHeader(QStringLiteral("all"), QString(), false);
    all.identity = true;
    all.size = m_rows->rowCount();
    fresh.push_back(std::move(all));
  }
  const qreal tile = m_model->tileSize();
  const QSet<QString> &newKeys = m_model->newPhotos().newKeys();
  if (fresh == m_sections && tile == m_laidTile && newKeys == m_newKeys) {
    applySelectionFromModel();
    syncEditor();
    return;
  }
  m_sections = std::move(fresh);
  m_laidTile = tile;
  m_newKeys = newKeys;
  m_places.clear();
  const bool grouped = m_sections.size() != 1 || !m_sections.front().identity;
  if (grouped) {
    m_places.assign(static_cast<size_t>(m_rows->rowCount()), Place{});
    for (size_t s = 0; s < m_sections.size(); ++s)
      for (size_t k = 0; k < m_sections[s].rows.size(); ++k)
        m_places[static_cast<size_t>(m_sections[s].rows[k])] = Place{static_cast<int>(s), static_cast<int>(k)};
  }
  ++m_relayouts;
  layoutFlow();
  applySelectionFromModel();
  syncEditor();
}

void TileGridView::layoutFlow() {
  std::vector<TileFlow::Section> shape;
  shape.reserve(m_sections.size());
  for (const Section &section : m_sections)
    shape.push_back({section.header.collapsed() ? 0 : section.size, section.titled});
  m_flow.layout(viewport()->width(), m_laidTile > 0 ? m_laidTile : 112, std::move(shape), isRightToLeft());
  updateGeometries();
  placeEditor();
  withdrawUnseen();
  viewport()->update();
}

void TileGridView::withdrawUnseen() {
  if (m_asked.isEmpty() || !m_thumbnails)
    return;
  const QRect shown = viewport()->rect();
  QSet<quint64> unseen;
  for (auto it = m_asked.begin(); it != m_asked.end();) {
    if (const int row = m_rows->row(*it); row >= 0 && visualRect(m_rows->index(row)).intersects(shown)) {
      ++it;
      continue;
    }
    unseen.insert(*it);
    it = m_asked.erase(it);
  }
  m_thumbnails->withdraw(unseen, this);
}

void TileGridView::doItemsLayout() {
  // The sections follow the model's signals themselves; this only lays out
  // for the present width.
  if (viewport()->width() != static_cast<int>(m_flow.width()))
    layoutFlow();
  QAbstractItemView::doItemsLayout();
}

void TileGridView::reset() {
  QAbstractItemView::reset();
  m_hovered = -1;
  m_markedHovered.clear();
  m_pressIndex = QPersistentModelIndex();
  updateSections();
}

void TileGridView::updateGeometries() {
  const int height = static_cast<int>(std::ceil(m_flow.contentHeight()));
  QScrollBar *bar = verticalScrollBar();
  bar->setRange(0, std::max(0, height - viewport()->height()));
  bar->setPageStep(viewport()->height());
  bar->setSingleStep(std::max(1, static_cast<int>(m_flow.rowStep() / 4)));
  QAbstractItemView::updateGeometries();
}

void TileGridView::changeEvent(QEvent *event) {
  QAbstractItemView::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange && m_flow.mirrored() != isRightToLeft())
    layoutFlow();
}

void TileGridView::resizeEvent(QResizeEvent *event) {
  QAbstractItemView::resizeEvent(event);
  if (viewport()->width() != static_cast<int>(m_flow.width()) || m_flow.mirrored() != isRightToLeft())
    layoutFlow();
  else
    updateGeometries();
}

// ---- Places ----------------------------------------------------------------------

TileGridView::Place TileGridView::placeOf(int row) const {
  if (row < 0 || row >= m_rows->rowCount())
    return {};
  if (m_places.empty())
    return m_sections.empty() ? Place{} : Place{0, row};
  // Rows the sections have not been read for yet are not shown.
  return static_cast<size_t>(row) < m_places.size() ? m_places[static_cast<size_t>(row)] : Place{};
}

int TileGridView::sectionOf(int row) const {
  const Place place = placeOf(row);
  if (place.section < 0 || m_sections[static_cast<size_t>(place.section)].header.collapsed())
    return -1;
  return place.section;
}

int TileGridView::tileCount(int section) const {
  if (section < 0 || section >= sectionCount() || m_sections[static_cast<size_t>(section)].header.collapsed())
    return 0;
  return m_flow.count(section);
}

int TileGridView::rowAt(int section, int item) const {
  const Section &shown = m_sections[static_cast<size_t>(section)];
  return shown.identity ? item : shown.rows[static_cast<size_t>(item)];
}

QModelIndex TileGridView::indexOfPlace(int section, int item) const {
  if (section < 0 || section >= sectionCount() || item < 0 || item >= m_flow.count(section))
    return {};
  return m_rows->index(rowAt(section, item));
}

const Entry *TileGridView::entryAt(const QModelIndex &index) const {
  if (!index.isValid() || index.model() != m_rows || index.row() >= m_rows->rowCount())
    return nullptr;
  return &m_rows->entry(index.row());
}

const Entry *TileGridView::entryAtPoint(const QPoint &point, QModelIndex *index) const {
  const QModelIndex at = indexAt(point);
  if (index)
    *index = at;
  return entryAt(at);
}

QRectF TileGridView::contentRect(int section, int item) const { return m_flow.itemRect(section, item); }

QRect TileGridView::visualRect(const QModelIndex &index) const {
  if (!index.isValid() || index.model() != m_rows)
    return {};
  const Place place = placeOf(index.row());
  if (place.section < 0 || place.item >= m_flow.count(place.section))
    return {};
  return contentRect(place.section, place.item).translated(0, -verticalOffset()).toAlignedRect();
}

QRect TileGridView::headerRect(int section) const {
  return m_flow.headerRect(section).translated(0, -verticalOffset()).toAlignedRect();
}

QRect TileGridView::labelRect(const QModelIndex &index) const {
  const QRect item = visualRect(index);
  return item.isNull() ? QRect() : TileGeometry::label(item, m_flow.tile()).toAlignedRect();
}

QRect TileGridView::boxRect(const QModelIndex &index) const {
  const QRect item = visualRect(index);
  return item.isNull() ? QRect() : TileGeometry::box(item, m_flow.tile()).toAlignedRect();
}

QRect TileGridView::copyAreaRect(const QModelIndex &index) const {
  const QRect item = visualRect(index);
  return item.isNull() ? QRect() : TileGeometry::copyArea(TileGeometry::box(item, m_flow.tile())).toAlignedRect();
}

QModelIndex TileGridView::indexAt(const QPoint &point) const {
  const TileFlow::Hit hit = m_flow.hit(QPointF(point.x(), point.y() + verticalOffset()));
  if (hit.item < 0)
    return {};
  return indexOfPlace(hit.section, hit.item);
}

int TileGridView::headerAt(const QPoint &point) const {
  const TileFlow::Hit hit = m_flow.hit(QPointF(point.x(), point.y() + verticalOffset()));
  return hit.header ? hit.section : -1;
}

bool TileGridView::onHeaderButton(const QPoint &point, int *section) const {
  const int at = headerAt(point);
  if (at < 0 || !GroupHeader::buttonRect(headerRect(at)).contains(point))
    return false;
  *section = at;
  return true;
}

int TileGridView::verticalOffset() const { return verticalScrollBar()->value(); }

bool TileGridView::isIndexHidden(const QModelIndex &index) const { return sectionOf(index.row()) < 0; }

void TileGridView::scrollTo(const QModelIndex &index, ScrollHint hint) {
  const Place place = placeOf(index.row());
  if (!index.isValid() || sectionOf(index.row()) < 0)
    return;
  const QRectF rect = contentRect(place.section, place.item);
  const int top = verticalOffset();
  const int height = viewport()->height();
  int to = top;
  switch (hint) {
  case PositionAtTop: to = static_cast<int>(rect.top()); break;
  case PositionAtBottom: to = static_cast<int>(rect.bottom()) - height; break;
  case PositionAtCenter: to = static_cast<int>(rect.center().y()) - height / 2; break;
  case EnsureVisible:
    if (rect.top() - TileFlow::kInsetTop < top)
      to = static_cast<int>(rect.top() - TileFlow::kInsetTop);
    else if (rect.bottom() + TileFlow::kInsetTop > top + height)
      to = static_cast<int>(std::ceil(rect.bottom() + TileFlow::kInsetTop)) - height;
    break;
  }
  verticalScrollBar()->setValue(to);
}

void TileGridView::scrollContentsBy(int dx, int dy) {
  QAbstractItemView::scrollContentsBy(dx, dy);
  withdrawUnseen();
  // The tile that was under the pointer has moved away from it; the next
  // pointer move finds the one there now.
  setHovered(-1);
  placeEditor();
}

// ---- Keys ------------------------------------------------------------------------

QModelIndex TileGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  // Left and Right move as they look: in a mirrored flow the next tile is
  // on the left.
  if (isRightToLeft() && (action == MoveLeft || action == MoveRight))
    action = action == MoveLeft ? MoveRight : MoveLeft;
  // The shown items in order: (section, item) pairs over the non-empty
  // sections.
  auto first = [this]() -> QModelIndex {
    for (int s = 0; s < sectionCount(); ++s)
      if (m_flow.count(s) > 0)
        return indexOfPlace(s, 0);
    return {};
  };
  auto last = [this]() -> QModelIndex {
    for (int s = sectionCount() - 1; s >= 0; --s)
      if (m_flow.count(s) > 0)
        return indexOfPlace(s, m_flow.count(s) - 1);
    return {};
  };
  const QModelIndex current = currentIndex();
  if (!current.isValid() || isIndexHidden(current))
    return action == MoveEnd ? last() : first();
  const Place place = placeOf(current.row());
  const int columns = m_flow.columns();
  auto previousSection = [this](int s) {
    for (--s; s >= 0; --s)
      if (m_flow.count(s) > 0)
        return s;
    return -1;
  };
  auto nextSection = [this](int s) {
    for (++s; s < sectionCount(); ++s)
      if (m_flow.count(s) > 0)
        return s;
    return -1;
  };
  const int s = place.section;
  const int k = place.item;
  const int count = m_flow.count(s);
  switch (action) {
  case MoveLeft:
  case MovePrevious:
    if (k > 0)
      return indexOfPlace(s, k - 1);
    if (const int p = previousSection(s); p >= 0)
      return indexOfPlace(p, m_flow.count(p) - 1);
    return current;
  case MoveRight:
  case MoveNext:
    if (k + 1 < count)
      return indexOfPlace(s, k + 1);
    if (const int n = nextSection(s); n >= 0)
      return indexOfPlace(n, 0);
    return current;
  case MoveUp:
    if (k >= columns)
      return indexOfPlace(s, k - columns);
    if (const int p = previousSection(s); p >= 0) {
      const int pc = m_flow.count(p);
      const int lastRowStart = (pc - 1) / columns * columns;
      return indexOfPlace(p, std::min(pc - 1, lastRowStart + k % columns));
    }
    return current;
  case MoveDown:
    if (k + columns < count)
      return indexOfPlace(s, k + columns);
    if (m_flow.rowOf(k) < m_flow.rowOf(count - 1))
      return indexOfPlace(s, count - 1);
    if (const int n = nextSection(s); n >= 0)
      return indexOfPlace(n, std::min(m_flow.count(n) - 1, k % columns));
    return current;
  case MoveHome: return first();
  case MoveEnd: return last();
  case MovePageUp:
  case MovePageDown: {
    const QRect rect = visualRect(current);
    const int step = std::max(1, viewport()->height()) * (action == MovePageUp ? -1 : 1);
    const QPoint target(rect.center().x(), rect.center().y() + step);
    const int y =
        std::clamp(target.y() + verticalOffset(), 0, std::max(0, static_cast<int>(m_flow.contentHeight()) - 1));
    for (int dy = 0; dy < viewport()->height(); dy += 8) {
      const int probe = action == MovePageUp ? y + dy : y - dy;
      const TileFlow::Hit hit = m_flow.hit(QPointF(target.x(), probe));
      if (hit.item >= 0)
        return indexOfPlace(hit.section, hit.item);
    }
    return action == MovePageUp ? first() : last();
  }
  }
  return current;
}

namespace {

// Tells a screen reader that the current tile has the focus, as a list
// tells it of its current row.
void tileGridFocusCurrent(TileGridView *view) {
  if (!AccessibleElement::listening() || !view->hasFocus() || !view->currentIndex().isValid())
    return;
  auto *grid = dynamic_cast<TileGridAccessible *>(QAccessible::queryAccessibleInterface(view));
  if (QAccessibleInterface *tile = grid ? grid->tile(view->currentIndex()) : nullptr) {
    QAccessibleEvent focus(tile, QAccessible::Focus);
    AccessibleElement::tell(focus);
  }
}

} // namespace

void TileGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QAbstractItemView::currentChanged(current, previous);
  if (current.isValid() && !m_focusHeader.isEmpty())
    focusHeader(-1);
  tileGridFocusCurrent(this);
}

int TileGridView::focusedHeader() const {
  if (m_focusHeader.isEmpty())
    return -1;
  for (int s = 0; s < sectionCount(); ++s)
    if (sectionTitled(s) && header(s).id() == m_focusHeader)
      return s;
  return -1;
}

void TileGridView::focusHeader(int section) {
  const int before = focusedHeader();
  m_focusHeader = section >= 0 && section < sectionCount() && sectionTitled(section) ? header(section).id() : QString();
  if (before >= 0)
    viewport()->update(headerRect(before));
  if (section < 0 || m_focusHeader.isEmpty())
    return;
  viewport()->update(headerRect(section));
  const QRect strip = headerRect(section);
  // The header comes into sight.
  if (strip.top() < 0)
    verticalScrollBar()->setValue(verticalScrollBar()->value() + strip.top());
  else if (strip.bottom() > viewport()->height())
    verticalScrollBar()->setValue(verticalScrollBar()->value() + strip.bottom() - viewport()->height());
  // A screen reader hears the header the keys are on, as it hears a tile.
  if (AccessibleElement::listening() && hasFocus())
    if (auto *grid = dynamic_cast<TileGridAccessible *>(QAccessible::queryAccessibleInterface(this)))
      if (QAccessibleInterface *element = grid->header(m_focusHeader)) {
        QAccessibleEvent focus(element, QAccessible::Focus);
        AccessibleElement::tell(focus);
      }
}

bool TileGridView::headerKey(QKeyEvent *event) {
  const int key = event->key();
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers != Qt::NoModifier && !(modifiers == Qt::ShiftModifier && key == Qt::Key_Down))
    return false;
  // The first non-empty section from `from` on (or back), or -1.
  const auto tiled = [this](int from, int step) {
    for (int s = from; s >= 0 && s < sectionCount(); s += step)
      if (tileCount(s) > 0)
        return s;
    return -1;
  };
  // Back on a tile, which is heard even when it was already the current one.
  const auto toTile = [this](const QModelIndex &tile) {
    focusHeader(-1);
    const bool same = currentIndex() == tile;
    selectionModel()->setCurrentIndex(tile, QItemSelectionModel::ClearAndSelect);
    if (same)
      tileGridFocusCurrent(this);
  };
  const int on = focusedHeader();
  if (on < 0) {
    // From a tile: Up from a month's first row goes to its header; Down
    // from its last row to the next month's header.
    const QModelIndex current = currentIndex();
    if (modifiers != Qt::NoModifier || !current.isValid() || isIndexHidden(current) ||
        (key != Qt::Key_Up && key != Qt::Key_Down))
      return false;
    const Place place = placeOf(current.row());
    const int count = m_flow.count(place.section);
    if (key == Qt::Key_Up && sectionTitled(place.section) && m_flow.rowOf(place.item) == 0) {
      focusHeader(place.section);
      return true;
    }
    if (key == Qt::Key_Down && m_flow.rowOf(place.item) == m_flow.rowOf(count - 1) &&
        place.section + 1 < sectionCount() && sectionTitled(place.section + 1)) {
      focusHeader(place.section + 1);
      return true;
    }
    return false;
  }
  const bool collapsed = header(on).collapsed();
  switch (key) {
  case Qt::Key_Space:
  case Qt::Key_Return:
  case Qt::Key_Enter: toggleHeader(on, false); return true;
  case Qt::Key_Left:
  case Qt::Key_Right:
    // Toward the reading's start hides the month, toward its end shows it.
    if (((key == Qt::Key_Left) != isRightToLeft()) != collapsed)
      toggleHeader(on, false);
    return true;
  case Qt::Key_Up: {
    // The last row of the month above, or its header when it is hidden.
    if (on == 0)
      return true;
    if (tileCount(on - 1) > 0) {
      const int last = tileCount(on - 1) - 1;
      toTile(indexOfPlace(on - 1, m_flow.rowOf(last) * m_flow.columns()));
    } else {
      focusHeader(on - 1);
    }
    return true;
  }
  case Qt::Key_Down: {
    if (modifiers == Qt::ShiftModifier) {
      // The whole month, the keys on its last tile.
      const int count = tileCount(on);
      if (count == 0)
        return true;
      toTile(indexOfPlace(on, count - 1));
      selectionModel()->select(runBetween({on, 0}, {on, count - 1}), QItemSelectionModel::ClearAndSelect);
      // The last tile is what the focus reads; how many were taken is not.
      sayNews(this, sentenceLocale().toString(count) + QStringLiteral(" selected"));
      return true;
    }
    if (tileCount(on) > 0) {
      toTile(indexOfPlace(on, 0));
    } else if (on + 1 < sectionCount()) {
      if (sectionTitled(on + 1))
        focusHeader(on + 1);
      else if (const int next = tiled(on + 1, 1); next >= 0)
        toTile(indexOfPlace(next, 0));
    }
    return true;
  }
  default: return false;
  }
}

// The focus mark comes and goes with the focus.
void TileGridView::focusInEvent(QFocusEvent *event) {
  QAbstractItemView::focusInEvent(event);
  viewport()->update();
  // After the view's own focus is told: the tile is what is read last.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (const int on = focusedHeader(); on >= 0)
          focusHeader(on);
        else
          tileGridFocusCurrent(this);
      },
      Qt::QueuedConnection);
}

void TileGridView::focusOutEvent(QFocusEvent *event) {
  QAbstractItemView::focusOutEvent(event);
  viewport()->update();
}

void TileGridView::keyPressEvent(QKeyEvent *event) {
  if (headerKey(event)) {
    event->accept();
    return;
  }
  // Delete and Space act on the tile that shows the focus mark when nothing
  // is selected (after an import, a search), as on a selected one, and
  // select nothing; a space typed into a name stays in it.
  const bool onFocused = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Space;
  if (onFocused && m_model && m_model->selection().ids().isEmpty() &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentIndex().isValid() &&
      !isIndexHidden(currentIndex()) && !TypeAhead::shared().typing()) {
    const Entry focused = m_rows->entry(currentIndex().row());
    if (event->key() == Qt::Key_Delete)
      m_model->edits().confirmDelete({focused});
    else
      EntryActions::preview(focused, *m_model);
    event->accept();
    return;
  }
  if (m_model && EntryActions::key(*event, *m_model, &m_rows->entries())) {
    event->accept();
    return;
  }
  // With nothing selected, the first arrow selects the item that shows the
  // focus mark rather than the one after it.
  const int key = event->key();
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  if (arrow && m_model && m_model->selection().ids().isEmpty() &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentIndex().isValid() &&
      !isIndexHidden(currentIndex())) {
    selectionModel()->setCurrentIndex(currentIndex(), QItemSelectionModel::ClearAndSelect);
    scrollTo(currentIndex());
    event->accept();
    return;
  }
  // Space with nothing selected does nothing (Qt's view would select the
  // current tile).
  if (event->key() == Qt::Key_Space) {
    event->accept();
    return;
  }
  QAbstractItemView::keyPressEvent(event);
}

// ---- Selection -------------------------------------------------------------------

// A click, a Shift-click or a Shift+arrow: the item view gives the anchor's
// point as the rect's first corner and the new end as its second. With both on
// tiles the selection is the run between them in the order shown, across rows
// and months, as in every file manager; otherwise (Shift-click on empty space)
// the tiles the rect meets. The rubber band selects its rectangle on its own
// (mouseMoveEvent).
void TileGridView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) {
  const TileFlow::Hit from = m_flow.hit(QPointF(rect.left(), rect.top() + verticalOffset()));
  const TileFlow::Hit to = m_flow.hit(QPointF(rect.right(), rect.bottom() + verticalOffset()));
  if (from.item < 0 || to.item < 0) {
    selectionModel()->select(selectionIn(rect), command);
    return;
  }
  selectionModel()->select(runBetween({from.section, from.item}, {to.section, to.item}), command);
}

QItemSelection TileGridView::runBetween(Place a, Place b) const {
  if (std::pair(b.section, b.item) < std::pair(a.section, a.item))
    std::swap(a, b);
  std::vector<int> rows;
  for (int s = a.section; s <= b.section; ++s) {
    const int last = s == b.section ? b.item : tileCount(s) - 1;
    for (int k = s == a.section ? a.item : 0; k <= last; ++k)
      rows.push_back(rowAt(s, k));
  }
  return SelectionMirror::rangesOf(*m_rows, std::move(rows));
}

QItemSelection TileGridView::selectionIn(const QRect &rect) const {
  const QRectF band = QRectF(rect.normalized()).translated(0, verticalOffset());
  std::vector<int> rows;
  for (int s = 0; s < sectionCount(); ++s) {
    if (!m_flow.sectionRect(s).intersects(band) && !m_flow.sectionRect(s).contains(band.topLeft()))
      continue;
    const auto [from, to] = m_flow.itemsBetween(s, band.top(), band.bottom() + 1);
    for (int k = from; k < to; ++k)
      if (contentRect(s, k).intersects(band.adjusted(0, 0, 1, 1)))
        rows.push_back(rowAt(s, k));
  }
  return SelectionMirror::rangesOf(*m_rows, std::move(rows));
}

QRegion TileGridView::visualRegionForSelection(const QItemSelection &selection) const {
  QRegion region;
  int seen = 0;
  const QRect shown = viewport()->rect();
  for (const QItemSelectionRange &range : selection) {
    for (int row = range.top(); row <= range.bottom(); ++row) {
      if (++seen > 2000)
        return shown;
      const QRect rect = visualRect(m_rows->index(row));
      if (rect.intersects(shown))
        region += rect;
    }
  }
  return region;
}

void TileGridView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
  QAbstractItemView::selectionChanged(selected, deselected);
  syncSelection();
}

void TileGridView::syncSelection() {
  if (m_model && m_selectionMirrored)
    m_mirror.toModel(*m_model);
}

void TileGridView::applySelectionFromModel() {
  if (m_model)
    m_mirror.fromModel(*m_model);
}

void TileGridView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
  // A changed entry (a rename, new dates or size) or its selected state:
  // repaint its tile, and follow a rename in progress.
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  // In months, new dates may move an entry to another month: the months are
  // read again once per new list, not once per changed row of it.
  if (!m_places.empty() && roles != QList<int>{EntryListModel::SelectedRole}) {
    const std::shared_ptr<const std::vector<Entry>> now = m_model ? m_model->rows().snapshot() : nullptr;
    if (m_sectionsFrom.owner_before(now) || now.owner_before(m_sectionsFrom))
      updateSections();
  }
  if (bottomRight.row() - topLeft.row() > 200) {
    viewport()->update();
  } else {
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
      updateRow(row);
  }
}

// ---- Repaints --------------------------------------------------------------------

void TileGridView::updateRow(int row) {
  if (row < 0)
    return;
  const QRect rect = visualRect(m_rows->index(row));
  if (!rect.isNull() && rect.intersects(viewport()->rect()))
    viewport()->update(rect);
}

void TileGridView::updateId(std::uint64_t id) { updateRow(m_rows->row(id)); }

void TileGridView::setHovered(int row) {
  if (row == m_hovered)
    return;
  const int was = m_hovered;
  m_hovered = row;
  updateRow(was);
  updateRow(row);
}

void TileGridView::markHovered(const std::function<bool(const Entry &)> &matches) {
  for (int row = 0; row < m_rows->rowCount(); ++row) {
    if (sectionOf(row) < 0)
      continue;
    const Entry *entry = entryAt(m_rows->index(row));
    if (!entry || !matches(*entry))
      continue;
    m_markedHovered.insert(entry->id());
    updateRow(row);
  }
}

void TileGridView::setDropTarget(std::optional<std::uint64_t> target) {
  if (target == m_dropTarget)
    return;
  const std::optional<std::uint64_t> was = m_dropTarget;
  m_dropTarget = target;
  if (was)
    updateId(*was);
  if (target)
    updateId(*target);
}

TileDelegate::Look TileGridView::look(const QModelIndex &index) const {
  TileDelegate::Look look;
  const Entry *entry = entryAt(index);
  if (!entry || !m_model)
    return look;
  look.entry = entry;
  look.item = visualRect(index);
  look.size = m_flow.tile();
  look.selected = m_model->selection().ids().contains(entry->id());
  look.hovered = index.row() == m_hovered || m_markedHovered.contains(entry->id());
  look.dropTarget = m_dropTarget == entry->id();
  look.isNew = m_model->newPhotos().isNew(*entry);
  look.editing = m_editor && m_model->edits().renaming() == entry->id();
  look.copyPressed = m_copyRow == index.row() && m_copyHit.highlighted();
  look.focused = hasFocus() && index == currentIndex();
  auto *self = const_cast<TileGridView *>(this);
  if (!m_thumbnails || !m_facts)
    self->setCaches(Thumbnails::shared(), MediaFacts::shared());
  if (entry->kind == QStringLiteral("image") || entry->kind == QStringLiteral("video")) {
    // The picture comes scaled for the tile from the thumbnails' worker,
    // with the thumbnail itself the first time, else on its own once the
    // tiles change size (asked for when the tile paints).
    const Thumbnails::Fit fit = TileDelegate::pictureFit(look.size, devicePixelRatioF());
    look.thumbnail = m_thumbnails->image(entry->id());
    if (look.thumbnail.isNull()) {
      ++self->m_thumbnailRequests;
      self->m_asked.insert(entry->id());
      m_thumbnails->request(*entry, this, fit);
    } else {
      look.picture = m_thumbnails->fitted(entry->id(), fit);
    }
  }
  if (entry->kind == QStringLiteral("video") && !entry->durationMs) {
    m_facts->readMediaInfo(*entry);
    look.duration = m_facts->duration(entry->id());
  }
  if (entry->isFolder && (look.hovered || look.selected))
    look.count = m_facts->count(*entry);
  return look;
}

QString TileGridView::tileToolTip(const QModelIndex &index) const {
  const TileDelegate::Look shown = look(index);
  QStringList lines;
  // The whole name, when its two lines under the tile cut it.
  const Place place = shown.entry ? placeOf(index.row()) : Place{};
  if (shown.entry && place.section >= 0 && place.item < m_flow.count(place.section)) {
    const qreal width = TileGeometry::label(contentRect(place.section, place.item), m_flow.tile()).width() - 4;
    if (TileDelegate::labelCut(ShownText::visible(shown.entry->name), shown.entry->isFolder, TileDelegate::labelFont(),
                               width))
      lines << ShownText::name(shown.entry->name);
  }
  if (shown.count)
    lines << TileDelegate::countText(*shown.count);
  return lines.join(QLatin1Char('\n'));
}

void TileGridView::paintEvent(QPaintEvent *event) {
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  const int offset = verticalOffset();
  const qreal top = exposed.top() + offset;
  const qreal bottom = exposed.bottom() + 1 + offset;
  painter.translate(0, -offset);
  for (int s = std::max(0, m_flow.sectionAt(top)); s >= 0 && s < sectionCount(); ++s) {
    const QRectF band = m_flow.sectionRect(s);
    if (band.top() >= bottom)
      break;
    if (const QRectF strip = m_flow.headerRect(s);
        !strip.isEmpty() && strip.intersects(QRectF(0, top, width(), bottom - top))) {
      m_sections[static_cast<size_t>(s)].header.paint(painter, strip, this);
      if (hasFocus() && s == focusedHeader()) {
        QPainterPath ring;
        ring.addRoundedRect(GroupHeader::buttonRect(strip).adjusted(-4, 4, 4, -4), 6, 6);
        FocusRing::paint(painter, ring, this);
      }
    }
    const auto [from, to] = m_flow.itemsBetween(s, top, bottom);
    for (int k = from; k < to; ++k) {
      TileDelegate::Look shown = look(m_rows->index(rowAt(s, k)));
      shown.item = contentRect(s, k);
      // Only tiles on show have a new size made for them (not those a
      // screen reader or a tool tip reads).
      if (!shown.thumbnail.isNull() && shown.picture.isNull())
        m_thumbnails->requestFit(shown.entry->id(), TileDelegate::pictureFit(shown.size, devicePixelRatioF()));
      m_delegate.paint(painter, shown);
    }
  }
  if (!m_band.isNull()) {
    painter.setPen(QPen(Theme::accent(this), 1));
    painter.setBrush(Theme::accent(this, 0.18));
    painter.drawRect(QRectF(m_band).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

// ---- Mouse -----------------------------------------------------------------------

bool TileGridView::copyHit(const QPoint &point, QModelIndex *index) const {
  const QModelIndex at = indexAt(point);
  if (!at.isValid())
    return false;
  const TileDelegate::Look shown = look(at);
  if (!shown.entry || !TileDelegate::showsCopyButton(shown))
    return false;
  if (!TouchHitArea::hitTest(point, copyAreaRect(at), true, true))
    return false;
  *index = at;
  return true;
}

void TileGridView::toggleHeader(int section, bool all) {
  if (!m_model || section < 0 || section >= sectionCount())
    return;
  const QString id = m_sections[static_cast<size_t>(section)].header.id();
  m_model->arrangement().toggleGroup(id, all);
}

void TileGridView::mousePressEvent(QMouseEvent *event) {
  cancelPendingRename();
  const QPoint point = event->position().toPoint();
  if (!m_model) {
    QAbstractItemView::mousePressEvent(event);
    return;
  }
  if (event->button() == Qt::LeftButton) {
    if (int section = -1; onHeaderButton(point, &section)) {
      toggleHeader(section, event->modifiers().testFlag(Qt::ControlModifier));
      event->accept();
      return;
    }
    if (QModelIndex at; copyHit(point, &at)) {
      m_copyRow = at.row();
      m_copyHit.setArea(copyAreaRect(at));
      m_copyHit.press(point);
      updateRow(m_copyRow);
      event->accept();
      return;
    }
  }
  if (event->button() == Qt::RightButton) {
    // The context menu decides the selection.
    event->accept();
    return;
  }
  QModelIndex index;
  const Entry *entry = entryAtPoint(point, &index);
  const bool onlySelected = entry && m_model->selection().ids() == QSet<std::uint64_t>{entry->id()};
  const bool onLabel = entry && labelRect(index).contains(point);
  const std::optional<Entry> pressed = entry ? std::optional<Entry>(*entry) : std::nullopt;

  m_pressIndex = index;
  m_pressPos = point;
  m_bandStart.reset();
  m_band = QRect();
  if (!index.isValid() && event->button() == Qt::LeftButton)
    m_bandStart = point + QPoint(0, verticalOffset());
  QAbstractItemView::mousePressEvent(event);
  m_bandBase = m_bandStart ? selectionModel()->selection() : QItemSelection();

  if (event->button() == Qt::LeftButton && pressed && onlySelected && onLabel &&
      !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
    scheduleRename(*pressed);
}

void TileGridView::mouseMoveEvent(QMouseEvent *event) {
  const QPoint point = event->position().toPoint();
  if (m_copyRow >= 0 && m_copyHit.pressing()) {
    m_copyHit.move(point);
    updateRow(m_copyRow);
    return;
  }
  if (!(event->buttons() & Qt::LeftButton)) {
    setHovered(indexAt(point).row());
    QAbstractItemView::mouseMoveEvent(event);
    return;
  }
  if (m_pressIndex.isValid() && (point - m_pressPos).manhattanLength() >= QApplication::startDragDistance() &&
      selectionModel()->isSelected(m_pressIndex)) {
    m_pressIndex = QPersistentModelIndex();
    cancelPendingRename();
    startDrag(Qt::CopyAction | Qt::MoveAction);
    setState(NoState);
    return;
  }
  if (m_pressIndex.isValid())
    return;
  if (m_bandStart) {
    // The band selects what it meets, added to what Shift or Ctrl kept.
    const QRect before = m_band;
    m_band = QRect(*m_bandStart, point + QPoint(0, verticalOffset())).normalized();
    viewport()->update(before.translated(0, -verticalOffset()).adjusted(-2, -2, 2, 2));
    viewport()->update(m_band.translated(0, -verticalOffset()).adjusted(-2, -2, 2, 2));
    QItemSelection chosen = m_bandBase;
    chosen.merge(selectionIn(m_band.translated(0, -verticalOffset())), QItemSelectionModel::Select);
    selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    setState(DragSelectingState); // the release keeps what the band chose
    return;
  }
  QAbstractItemView::mouseMoveEvent(event);
}

void TileGridView::mouseReleaseEvent(QMouseEvent *event) {
  const QPoint point = event->position().toPoint();
  if (m_copyRow >= 0 && m_copyHit.pressing()) {
    const int row = m_copyRow;
    const bool act = m_copyHit.release(point);
    m_copyRow = -1;
    updateRow(row);
    if (act)
      copyToComputer(row);
    event->accept();
    return;
  }
  if (!m_band.isNull())
    viewport()->update(m_band.translated(0, -verticalOffset()).adjusted(-2, -2, 2, 2));
  m_band = QRect();
  m_bandStart.reset();
  m_pressIndex = QPersistentModelIndex();
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QAbstractItemView::mouseReleaseEvent(event);
}

void TileGridView::mouseDoubleClickEvent(QMouseEvent *event) {
  cancelPendingRename();
  const QPoint point = event->position().toPoint();
  if (!m_model || event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  // The second press of a double-click on a header or the copy button counts
  // as one more press there.
  if (int section = -1; onHeaderButton(point, &section)) {
    toggleHeader(section, event->modifiers().testFlag(Qt::ControlModifier));
    event->accept();
    return;
  }
  if (QModelIndex at; copyHit(point, &at)) {
    mousePressEvent(event);
    return;
  }
  QModelIndex index;
  const Entry *entry = entryAtPoint(point, &index);
  if (!entry) {
    QAbstractItemView::mouseDoubleClickEvent(event);
    return;
  }
  const Entry opened = *entry;
  m_pressIndex = QPersistentModelIndex();
  event->accept();
  EntryActions::open(opened, *m_model);
}

void TileGridView::leaveEvent(QEvent *event) {
  setHovered(-1);
  QAbstractItemView::leaveEvent(event);
}

void TileGridView::cancelPendingRename() {
  if (m_pendingRename)
    m_pendingRename->cancel();
  m_pendingRename.reset();
}

void TileGridView::scheduleRename(const Entry &entry) {
  cancelPendingRename();
  const CancelToken token;
  m_pendingRename = token;
  const QPointer<TileGridView> self(this);
  std::function<void()> done = [self, token] {
    if (self && self->m_pendingRename == token)
      self->m_pendingRename.reset();
  };
  startDetached(tileRenameAfterDelay(self, entry, token, std::move(done)), "rename a tile after a slow click");
}

void TileGridView::copyToComputer(int row) {
  if (!m_model || row < 0 || row >= m_rows->rowCount())
    return;
  const Entry &entry = m_rows->entry(row);
  std::vector<Entry> entries;
  if (m_model->selection().ids().contains(entry.id()))
    entries = m_model->selection().selectedEntries();
  else
    entries.push_back(entry);
  m_model->sheets().setSheet(BrowserSheet::copyToComputer(std::move(entries)));
}

// ---- Context menu and tool tips -------------------------------------------------

void TileGridView::contextMenuEvent(QContextMenuEvent *event) {
  if (!m_model)
    return;
  cancelPendingRename();
  QPoint global = viewport()->mapToGlobal(event->pos());
  std::vector<Entry> entries;
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // From the keys: the selection's menu at its first shown tile; with
    // nothing selected, the folder's own.
    entries = m_model->selection().selectedEntries();
    const int row = entries.empty() ? -1 : m_rows->row(entries.front().id());
    global = EntryActions::keyMenuPos(*this, row >= 0 && sectionOf(row) >= 0 ? m_rows->index(row) : QModelIndex(),
                                      EntryActions::KeyMenuAt::centre);
  } else if (const Entry *entry = entryAtPoint(event->pos())) {
    if (!m_model->selection().ids().contains(entry->id()))
      m_model->selection().setIds({entry->id()});
    entries = m_model->selection().selectedEntries();
  }
  EntryActions::popup(entries, *m_model, global, this);
  event->accept();
}

bool TileGridView::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::ToolTip) {
    auto *help = static_cast<QHelpEvent *>(event);
    const QPoint point = help->pos();
    QString text;
    if (int section = -1; onHeaderButton(point, &section))
      text = m_sections[static_cast<size_t>(section)].header.toolTip();
    else if (QModelIndex at; copyHit(point, &at))
      text = QStringLiteral("Copy to Computer");
    else if (const QModelIndex at = indexAt(point); at.isValid())
      text = tileToolTip(at);
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), plainToolTip(text), viewport());
    return true;
  }
  return QAbstractItemView::viewportEvent(event);
}

// ---- Rename ----------------------------------------------------------------------

void TileGridView::syncEditor() {
  std::optional<std::uint64_t> renaming = m_model ? m_model->edits().renaming() : std::nullopt;
  int row = renaming ? m_rows->row(*renaming) : -1;
  bool wanted = row >= 0 && sectionOf(row) >= 0;
  if (m_editor && (!wanted || m_editor->entry().id() != *renaming)) {
    RenameField *gone = m_editor;
    m_editor = nullptr;
    // What was typed is committed before the field goes (not by the focus
    // change its hiding causes, in the middle of this step).
    gone->removedByModel();
    // The focus stays in the grid, on the renamed tile, instead of moving
    // on to the next control of the window as the field hides.
    const bool focused = gone->hasFocus();
    if (focused)
      setFocus(Qt::PopupFocusReason);
    gone->hide();
    gone->deleteLater();
    updateRow(m_rows->row(gone->entry().id()));
    if (focused) {
      const QModelIndex renamed = m_rows->indexOf(gone->entry().id());
      if (renamed.isValid())
        selectionModel()->setCurrentIndex(renamed, QItemSelectionModel::NoUpdate);
    }
    if (!m_model)
      return;
    renaming = m_model->edits().renaming();
    row = renaming ? m_rows->row(*renaming) : -1;
    wanted = row >= 0 && sectionOf(row) >= 0;
  }
  if (!wanted || m_editor)
    return;
  const QModelIndex index = m_rows->index(row);
  scrollTo(index);
  m_editor = new RenameField(m_rows->entry(row), *m_model, viewport());
  m_editor->setAlignment(Qt::AlignCenter);
  m_editor->setFont(TileDelegate::labelFont());
  placeEditor();
  m_editor->show();
  m_editor->focus();
  updateRow(row);
}

void TileGridView::placeEditor() {
  if (!m_editor)
    return;
  const QRect item = visualRect(m_rows->indexOf(m_editor->entry().id()));
  if (item.isNull()) {
    m_editor->hide();
    return;
  }
  m_editor->setGeometry(TileGeometry::editor(item, m_flow.tile()).toAlignedRect());
  m_editor->show();
}

// ---- Drag out ----------------------------------------------------------------------

void TileGridView::startDrag(Qt::DropActions) {
  if (!m_model || !m_thumbnails)
    return;
  // The same drag as the list and column views': the same picture, the same
  // promise and the same end. Nothing leaves this view whatever the target
  // did: a move inside the application happens on the phone and reaches the
  // view by a new listing.
  const QPointer<TileGridView> self(this);
  const QPoint hotSpot(EntryDragSource::kImageSide / 2, EntryDragSource::kImageSide / 2);
  EntryDragSource::drag(m_model->selection().selectedEntries(), *m_model, *m_thumbnails, this, hotSpot);
  if (self)
    setDropTarget(std::nullopt);
}

// ---- Drops ---------------------------------------------------------------------------

std::optional<Entry> TileGridView::folderUnder(const QPoint &point) const {
  const Entry *entry = entryAtPoint(point);
  if (entry && entry->isFolder)
    return *entry;
  return std::nullopt;
}

void TileGridView::dragEnterEvent(QDragEnterEvent *event) {
  ViewDrops::enter(*event, m_model && event->mimeData(), [&] { dragMoveEvent(event); });
}

void TileGridView::dragMoveEvent(QDragMoveEvent *event) {
  if (!m_model)
    return;
  const QPoint point = event->position().toPoint();
  const std::optional<Entry> folder = folderUnder(point);
  if (!ViewDrops::move(*event, folder, m_model))
    return;
  // The folder under the drag is marked whether it takes the drop or not.
  setDropTarget(folder ? std::optional<std::uint64_t>(folder->id()) : std::nullopt);
  // Scrolls near the edges as a drag nears them.
  const int edge = 24;
  if (point.y() < edge)
    verticalScrollBar()->setValue(verticalOffset() - 12);
  else if (point.y() > viewport()->height() - edge)
    verticalScrollBar()->setValue(verticalOffset() + 12);
}

void TileGridView::endDragHover() {
  ViewDrops::leave(m_model);
  setDropTarget(std::nullopt);
}

void TileGridView::dragLeaveEvent(QDragLeaveEvent *event) {
  endDragHover();
  event->accept();
}

void TileGridView::dropEvent(QDropEvent *event) {
  if (!m_model) {
    event->ignore();
    return;
  }
  const std::optional<Entry> folder = folderUnder(event->position().toPoint());
  setDropTarget(std::nullopt);
  ViewDrops::drop(*event, folder, *m_model);
  if (m_model)
    m_model->sheets().setDropHint(std::nullopt);
}

} // namespace vantorell
