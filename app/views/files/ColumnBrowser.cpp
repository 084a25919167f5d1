#include "views/files/ColumnBrowser.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/ColumnListings.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/PhoneSearch.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/text/Formatting.h"
#include "views/design/PaletteFollower.h"
#include "views/design/SpokenNews.h"
#include "views/design/Theme.h"
#include "views/files/ColumnBrowserDelegate.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/ColumnPreview.h"
#include "views/files/EntryActions.h"
#include "views/files/ListBrowser.h"
#include "views/files/SearchScroll.h"
#include "views/files/TypeAhead.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>

#include <algorithm>

namespace vantorell {

namespace {

// The 1-point line between two columns.
QWidget *columnDivider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFixedWidth(1);
  line->setAutoFillBackground(true);
  // Its own Window role would make the line read as dark or light by
  // itself: the hairline follows the column's palette.
  keepColors(line, [line, parent] { return OwnColors{{QPalette::Window, Theme::hairline().resolve(parent)}}; });
  return line;
}

// The folder that holds `path`: "/" for a top-level folder, none for "/".
QString columnParent(const QString &path) {
  if (path.isEmpty() || path == QLatin1String("/"))
    return {};
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
    trimmed.chop(1);
  const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : trimmed.left(slash);
}

// Whether the folder `folder` is `location` or on the way to it.
bool columnOnPath(const QString &location, const QString &folder) {
  return location == folder ||
         location.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

ColumnBrowser::ColumnBrowser(BrowserModel *model, QWidget *parent)
    : ColumnBrowser(model, Thumbnails::shared(), MediaFacts::shared(), parent) {}

ColumnBrowser::ColumnBrowser(BrowserModel *model, Thumbnails &thumbnails, MediaFacts &facts, QWidget *parent)
    : QWidget(parent), m_model(model), m_thumbnails(&thumbnails), m_facts(&facts), m_pages(new QStackedLayout(this)),
      m_columnsPage(new QWidget(this)), m_scroll(new QScrollArea(m_columnsPage)), m_strip(new QWidget),
      m_row(new QHBoxLayout(m_strip)), m_preview(new ColumnPreview(*model, thumbnails, m_strip)) {
  Q_ASSERT(model);
  auto *page = new QVBoxLayout(m_columnsPage);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(m_scroll);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // The view takes the focus and the keys, not its scroll area.
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_row->setContentsMargins(0, 0, 0, 0);
  m_row->setSpacing(0);
  m_row->addWidget(m_preview);
  m_row->addStretch(1);
  m_scroll->setWidget(m_strip);
  m_pages->addWidget(m_columnsPage);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Files"));

  connect(model, &BrowserModel::locationChanged, this, &ColumnBrowser::locationChanged);
  connect(&model->columnListings(), &ColumnListings::columnsChanged, this, &ColumnBrowser::columnsChanged);
  connect(&model->selection(), &EntrySelection::selectionChanged, this, &ColumnBrowser::selectionChanged);
  // The location's own column shows the window's rows (a column follows the
  // rows it shows itself); a search shows its matches: the folder's own in
  // its column, the whole phone's in the list.
  connect(&model->rows(), &EntryList::changed, this, [this] {
    searchChanged();
    selectionChanged();
    chooseFirstWhenListed();
  });
  connect(&model->edits(), &EntryEdits::renamingChanged, this, &ColumnBrowser::renamingChanged);
  // New matches show from the top of their column, or from the first
  // selected one among them.
  new SearchScroll(
      *model,
      [this](std::uint64_t id) { return m_columns.empty() || showsList() ? -1 : m_columns.back()->rows().row(id); },
      [this](int row) {
        if (m_columns.empty() || showsList())
          return;
        ColumnBrowserList *last = m_columns.back();
        if (row >= 0)
          last->scrollTo(last->rows().index(row));
        else
          last->verticalScrollBar()->setValue(0);
      },
      this);
  columnsChanged();
  locationChanged();
}

ColumnBrowser::~ColumnBrowser() = default;

bool ColumnBrowser::showsList() const { return m_list && m_pages->currentWidget() == m_list; }

bool ColumnBrowser::wantsList() const {
  // A shortcut has no folder path, nor have the whole phone's results.
  return (m_model->location() && m_model->location()->isShortcut()) || m_model->search().isWholePhoneSearch();
}

void ColumnBrowser::locationChanged() {
  if (!m_model)
    return;
  const bool shortcut = wantsList();
  const bool focused = focusWithin() || (m_list && m_list->hasFocus());
  if (shortcut) {
    if (!m_list) {
      m_list = new ListBrowser(m_model, *m_thumbnails, *m_facts, this);
      m_pages->addWidget(m_list);
    }
    m_pages->setCurrentWidget(m_list);
    // The list takes the keys, and the focus when this view had it. Focus
    // given to the view (Escape leaving the search) reaches it too.
    setFocusProxy(m_list);
    if (focused)
      m_list->setFocus();
  } else {
    if (m_list && focusProxy() == m_list)
      setFocusProxy(nullptr);
    m_pages->setCurrentWidget(m_columnsPage);
  }
  for (ColumnBrowserList *column : m_columns)
    column->syncHighlight();
  syncKeyFocus(focused && !shortcut);
}

void ColumnBrowser::columnsChanged() {
  if (!m_model)
    return;
  const std::vector<ColumnListings::Column> &listed = m_model->columnListings().columns();
  // Columns are kept by position: the same place reuses its list.
  const bool focused = focusWithin();
  while (m_columns.size() > listed.size()) {
    // A column that goes hands the focus back to the view first.
    if (m_columns.back()->hasFocus() || focusProxy() == m_columns.back()) {
      setFocusProxy(nullptr);
      if (focused)
        setFocus(Qt::OtherFocusReason);
    }
    delete m_columns.back();
    m_columns.pop_back();
    delete m_dividers.back();
    m_dividers.pop_back();
  }
  while (m_columns.size() < listed.size()) {
    const int at = static_cast<int>(m_columns.size()) * 2;
    auto *column = new ColumnBrowserList(
        *m_model, *m_thumbnails, [this](const Entry &entry, bool last) { clicked(entry, last); }, m_strip);
    QWidget *divider = columnDivider(m_strip);
    m_row->insertWidget(at, column);
    m_row->insertWidget(at + 1, divider);
    column->installEventFilter(this);
    m_columns.push_back(column);
    m_dividers.push_back(divider);
  }
  fillColumns();
  syncKeyFocus(focused);
  m_preview->refresh();
  revealEnd();
  chooseFirstWhenListed();
}

void ColumnBrowser::fillColumns() {
  const std::vector<ColumnListings::Column> &listed = m_model->columnListings().columns();
  // Each column is a view of its folder's owner; the location's own column
  // shows the window's rows (the query's matches under a query), even while
  // the columns read the folder themselves.
  const std::optional<Location> &location = m_model->location();
  const bool ownColumn = location && location->isFolder() && !listed.empty() &&
                         listed.back().path == location->path() && !m_model->search().isWholePhoneSearch();
  for (size_t k = 0; k < listed.size() && k < m_columns.size(); ++k) {
    const bool last = k + 1 == listed.size();
    m_columns[k]->setColumn(listed[k].path, last && ownColumn ? &m_model->rows() : listed[k].owner, last);
  }
}

void ColumnBrowser::searchChanged() {
  if (!m_model)
    return;
  if (wantsList() != showsList())
    locationChanged();
  fillColumns();
  for (ColumnBrowserList *column : m_columns)
    column->syncHighlight();
  m_preview->refresh();
}

void ColumnBrowser::selectionChanged() {
  for (ColumnBrowserList *column : m_columns)
    column->syncHighlight();
  syncKeyFocus();
  m_preview->refresh();
  revealEnd();
}

// The preview of a selected item, else the last column, is scrolled into the
// window once the strip has its new width.
void ColumnBrowser::revealEnd() {
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<ColumnBrowser>(this)] {
        if (!self)
          return;
        if (self->m_preview->entry())
          self->m_scroll->ensureWidgetVisible(self->m_preview, 0, 0);
        else if (!self->m_columns.empty())
          self->m_scroll->ensureWidgetVisible(self->m_columns.back(), 0, 0);
      },
      Qt::QueuedConnection);
}

void ColumnBrowser::renamingChanged() {
  const QWidget *focus = QApplication::focusWidget();
  const bool inField = focus && focus != this && isAncestorOf(focus);
  for (ColumnBrowserList *column : m_columns)
    column->syncRename();
  // A rename that ends in its field gives the keys back to the columns,
  // not to whatever follows in the window.
  focus = QApplication::focusWidget();
  if (inField && !showsList() && (!focus || !isAncestorOf(focus)))
    setFocus();
}

void ColumnBrowser::keyPressEvent(QKeyEvent *event) {
  // A rename field or the preview's button keeps what it leaves; the list
  // shown at a shortcut has its own keys.
  const QWidget *focus = QApplication::focusWidget();
  if (!m_model || showsList() || (focus && focus != this && !isColumn(focus) && isAncestorOf(focus)))
    return QWidget::keyPressEvent(event);
  m_firstWhenListed.reset();
  static const std::vector<Entry> none;
  const std::vector<Entry> &shown = m_columns.empty() ? none : m_columns.back()->rows().sorted();
  if (selectAll(*event) || typeAheadInEarlierColumn(*event) || EntryActions::key(*event, *m_model, &shown) ||
      stepSelection(*event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ColumnBrowser::selectAll(const QKeyEvent &event) {
  if (!event.matches(QKeySequence::SelectAll) || m_columns.empty() || !m_model->location() ||
      !m_model->location()->isFolder())
    return false;
  const QString path = keyColumnPath();
  const std::vector<Entry> *shown = columnEntries(path);
  if (!shown)
    return true; // a column still on its way
  QSet<std::uint64_t> ids;
  for (const Entry &entry : *shown)
    ids.insert(entry.id());
  // What the commands act on is the selection of the location's own
  // column: an earlier column's items are selected there, that column's
  // folder becoming the location, as a file chosen there does.
  if (m_model->location()->path() != path)
    m_model->go(Location::folder(m_model->location()->storage(), path), false);
  steer(path, path);
  m_model->selection().setIds(ids);
  // No focus moves: the count selected is told.
  sayNews(this, sentenceLocale().toString(static_cast<qint64>(ids.size())) + QStringLiteral(" selected"));
  return true;
}

bool ColumnBrowser::typeAheadInEarlierColumn(const QKeyEvent &event) {
  // In the location's own column type-ahead selects, as in the other views.
  const QString path = keyColumnPath();
  if (!m_model->location() || !m_model->location()->isFolder() || path == m_model->location()->path())
    return false;
  const bool space = event.key() == Qt::Key_Space && TypeAhead::shared().typing();
  if (!space && !EntryActions::typesAheadKey(event))
    return false;
  if ((event.modifiers() & ~Qt::ShiftModifier) != Qt::NoModifier)
    return false;
  const std::vector<Entry> *shown = columnEntries(path);
  if (!shown)
    return true;
  // The entry typed is chosen in its column, as the arrows choose it.
  if (const std::optional<Entry> found = TypeAhead::shared().match(event.text(), *shown))
    choose(path, *found);
  return true;
}

std::optional<Entry> ColumnBrowser::chosenInKeyColumn() const {
  if (!m_model->location() || !m_model->location()->isFolder())
    return std::nullopt;
  const QString location = m_model->location()->path();
  const QString path = keyColumnPath();
  if (path == location)
    return std::nullopt;
  if (const std::vector<Entry> *shown = columnEntries(path))
    for (const Entry &entry : *shown)
      if (entry.isFolder && columnOnPath(location, entry.path))
        return entry;
  return std::nullopt;
}

void ColumnBrowser::contextMenuEvent(QContextMenuEvent *event) {
  // From the keys (a right click is the rows' own): the menu of the selected
  // files beside the first of them, else the location's own menu. With the
  // keys in an earlier column, the menu of the folder chosen there.
  if (!m_model || showsList() || event->reason() != QContextMenuEvent::Keyboard || m_columns.empty())
    return QWidget::contextMenuEvent(event);
  if (const std::optional<Entry> chosen = chosenInKeyColumn()) {
    for (ColumnBrowserList *column : m_columns)
      if (column->rows().path() == keyColumnPath()) {
        const int row = column->rows().row(chosen->id());
        EntryActions::popup({*chosen}, *m_model,
                            EntryActions::keyMenuPos(*column, row >= 0 ? column->rows().index(row) : QModelIndex()),
                            column);
        event->accept();
        return;
      }
  }
  ColumnBrowserList *last = m_columns.back();
  const std::vector<Entry> entries = m_model->selection().selectedEntries();
  const int row = entries.empty() ? -1 : last->rows().row(entries.front().id());
  EntryActions::popup(entries, *m_model,
                      EntryActions::keyMenuPos(*last, row >= 0 ? last->rows().index(row) : QModelIndex()), last);
  event->accept();
}

QString ColumnBrowser::keyColumnPath() const {
  if (!m_model || !m_model->location() || !m_model->location()->isFolder())
    return {};
  const QString location = m_model->location()->path();
  if (m_keyColumn && m_keyColumn->location == location)
    return m_keyColumn->path;
  return location;
}

void ColumnBrowser::steer(const QString &path, const QString &location) {
  m_keyColumn = KeyColumn{path, location};
  syncKeyFocus();
}

bool ColumnBrowser::isColumn(const QObject *object) const {
  return object && std::find(m_columns.begin(), m_columns.end(), object) != m_columns.end();
}

bool ColumnBrowser::focusWithin() const {
  const QWidget *focus = QApplication::focusWidget();
  return focus && (focus == this || isColumn(focus));
}

void ColumnBrowser::syncKeyFocus(bool focusWanted) {
  const bool within = focusWanted || focusWithin();
  const bool columns = !showsList();
  const QString keys = keyColumnPath();
  ColumnBrowserList *keyColumn = nullptr;
  for (ColumnBrowserList *column : m_columns)
    if (columns && column->rows().path() == keys)
      keyColumn = column;
  if (columns) {
    // The column the keys act in holds the focus, on its chosen row: a
    // screen reader reads the row as it becomes current, then each row
    // the arrows come to. A column the focus comes into makes its row
    // current again after its own focus, so that the row is read after it.
    const bool hadFocus = keyColumn && keyColumn->hasFocus();
    if (focusProxy() != keyColumn)
      setFocusProxy(keyColumn);
    if (within && keyColumn && !keyColumn->hasFocus())
      keyColumn->setFocus(Qt::OtherFocusReason);
    else if (within && !keyColumn && QApplication::focusWidget() != this && !isColumn(QApplication::focusWidget()))
      setFocus(Qt::OtherFocusReason);
    if (keyColumn) {
      if (!hadFocus && keyColumn->hasFocus())
        keyColumn->selectionModel()->clearCurrentIndex();
      keyColumn->currentToChosen();
    }
  }
  const bool focused = within && columns;
  for (ColumnBrowserList *column : m_columns) {
    const bool marked = focused && column == keyColumn;
    if (column->property(ColumnBrowserDelegate::kKeyFocusProperty).toBool() == marked)
      continue;
    column->setProperty(ColumnBrowserDelegate::kKeyFocusProperty, marked);
    column->viewport()->update();
  }
}

bool ColumnBrowser::eventFilter(QObject *watched, QEvent *event) {
  // The column with the focus takes the view's keys, not a list's own: the
  // arrows walk the columns, and what the view leaves goes on to the window.
  if (event->type() == QEvent::KeyPress && isColumn(watched) && static_cast<QKeyEvent *>(event)->key() != Qt::Key_Tab &&
      static_cast<QKeyEvent *>(event)->key() != Qt::Key_Backtab) {
    auto *key = static_cast<QKeyEvent *>(event);
    key->accept();
    keyPressEvent(key);
    if (!key->isAccepted() && parentWidget())
      QCoreApplication::sendEvent(parentWidget(), key);
    key->accept();
    return true;
  }
  if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && isColumn(watched))
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<ColumnBrowser>(this)] {
          if (self)
            self->syncKeyFocus();
        },
        Qt::QueuedConnection);
  return QWidget::eventFilter(watched, event);
}

void ColumnBrowser::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  syncKeyFocus();
}

void ColumnBrowser::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  syncKeyFocus();
}

// The folder's column comes after its rows: both call here.
void ColumnBrowser::chooseFirstWhenListed() {
  if (!m_firstWhenListed || !m_model->location() || m_model->location()->path() != *m_firstWhenListed ||
      keyColumnPath() != *m_firstWhenListed || !m_model->selection().ids().isEmpty())
    return;
  // Rows of the folder itself, not those shown before its own came.
  const std::vector<Entry> *inside = columnEntries(*m_firstWhenListed);
  if (!inside || inside->empty() || Location::parentPath(inside->front().path) != *m_firstWhenListed)
    return;
  const QString folder = *std::exchange(m_firstWhenListed, std::nullopt);
  choose(folder, inside->front());
}

const std::vector<Entry> *ColumnBrowser::columnEntries(const QString &path) const {
  for (ColumnBrowserList *column : m_columns)
    if (column->rows().path() == path)
      return &column->rows().sorted();
  return nullptr;
}

void ColumnBrowser::choose(const QString &path, Entry entry) {
  const std::uint32_t storage = m_model->location()->storage();
  if (entry.isFolder) {
    // Its contents show in the next column; the keys stay in this one.
    // Walking the columns leaves no trail in the back list.
    m_model->go(Location::folder(storage, entry.path), false);
    steer(path, entry.path);
    return;
  }
  if (m_model->location()->path() != path)
    m_model->go(Location::folder(storage, path), false);
  steer(path, path);
  m_model->selection().setIds({entry.id()});
  for (ColumnBrowserList *column : m_columns)
    if (column->rows().path() == path)
      column->reveal(entry.id());
}

bool ColumnBrowser::stepSelection(const QKeyEvent &event) {
  const int key = event.key();
  if ((key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Home &&
       key != Qt::Key_End) ||
      (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || m_columns.empty() || !m_model->location() ||
      !m_model->location()->isFolder())
    return false;
  const std::uint32_t storage = m_model->location()->storage();
  const QString location = m_model->location()->path();
  const QString path = keyColumnPath();
  const std::vector<Entry> *shown = columnEntries(path);
  // A column still on its way: the key waits for nothing.
  if (!shown)
    return true;
  const bool down = key == Qt::Key_Down;
  const int count = static_cast<int>(shown->size());
  // The chosen entry: in the location's own column the selection (from the
  // last selected going down, the first going up); in an earlier column the
  // folder open in the next one.
  int chosen = -1;
  for (int k = 0; k < count; ++k) {
    const Entry &entry = (*shown)[size_t(k)];
    const bool picked = path == location ? m_model->selection().ids().contains(entry.id())
                                         : entry.isFolder && columnOnPath(location, entry.path);
    if (picked) {
      chosen = k;
      if (!down || path != location)
        break;
    }
  }
  switch (key) {
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_Home:
  case Qt::Key_End: {
    if (count == 0)
      return true;
    int to = chosen < 0 ? (down ? 0 : count - 1) : std::clamp(chosen + (down ? 1 : -1), 0, count - 1);
    if (key == Qt::Key_Home || key == Qt::Key_End)
      to = key == Qt::Key_Home ? 0 : count - 1;
    if (to != chosen || path == location)
      choose(path, (*shown)[size_t(to)]);
    return true;
  }
  case Qt::Key_Right: {
    if (chosen < 0 || !(*shown)[size_t(chosen)].isFolder)
      return true;
    const QString folder = (*shown)[size_t(chosen)].path;
    if (location != folder) {
      // A folder selected in the location's own column opens first.
      m_model->go(Location::folder(storage, folder), true);
      steer(folder, folder);
      return true;
    }
    steer(folder, folder);
    const std::vector<Entry> *inside = columnEntries(folder);
    if (inside && !inside->empty())
      choose(folder, inside->front());
    else
      m_firstWhenListed = folder; // the folder's rows are on their way
    return true;
  }
  case Qt::Key_Left: {
    const QString parent = columnParent(path);
    if (parent.isEmpty())
      return true;
    // This column's folder stays chosen in its parent's column, its
    // contents in this one.
    if (location != path)
      m_model->go(Location::folder(storage, path), false);
    else
      m_model->selection().setIds({});
    steer(parent, path);
    return true;
  }
  default: return false;
  }
}

void ColumnBrowser::clicked(const Entry &entry, bool last) {
  if (!m_model)
    return;
  // The keys act in the clicked column from now on.
  const QString column = columnParent(entry.path);
  if (entry.isFolder) {
    m_model->go(Location::folder(entry.storageId, entry.path), true);
    steer(column, entry.path);
    return;
  }
  if (last)
    m_model->selection().setIds({entry.id()});
  if (m_model->location() && m_model->location()->isFolder())
    steer(column, m_model->location()->path());
}

} // namespace vantorell
