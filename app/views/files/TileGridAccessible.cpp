/*
 * Presents the painted grid to Qt's accessibility as a list, with a small interface object for
 * each header or tile that is asked for. A child stores only the view and a key, and looks up its
 * present section and row on each call, so it follows rows that move and turns invalid while its
 * tile is hidden. The list makes children through childFor(), which registers them with Qt and
 * remembers their ids, and its destructor deletes them. install() has to run before Qt is asked
 * for a grid's interface; the view's constructor calls it.
 */
#include "views/files/TileGridAccessible.h"
#include "model/text/ShownText.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntrySelection.h"
#include "views/files/EntryListModel.h"
#include "views/files/TileDelegate.h"
#include "views/files/TileGridView.h"

#include <QPointer>
#include <QString>

#include <QWindow>
#include <cstdint>

namespace vantorell {

namespace {

// Where a child is now: a header's section, or a tile's section and model
// index; none when it is no longer shown. A tile is found through its row
// and the view's place of that row, a header among the sections: neither
// walks the tiles.
struct TileGridPlace {
  // Stays -1 when the child is not shown, which callers test before they use `tile`; for a header
  // `tile` is left invalid.
  int section = -1;
  QModelIndex tile;
};

TileGridPlace tileGridFind(const TileGridView &view, const TileGridAccessible::Key &key) {
  if (key.header) {
    for (int section = 0; section < view.sectionCount(); ++section)
      if (view.sectionTitled(section) && view.header(section).id() == key.id)
        return {section, {}};
    return {};
  }
  bool number = false;
  const std::uint64_t id = key.id.toULongLong(&number);
  const int row = number ? view.rows()->row(id) : -1;
  // sectionOf() also gives -1 for a tile in a collapsed month and for a row the sections have not
  // been read for yet, so such a tile counts as not shown.
  const int section = row >= 0 ? view.sectionOf(row) : -1;
  if (section < 0)
    return {};
  return {section, view.rows()->index(row)};
}

// One header or tile. It can outlive the view for a while, so the methods Qt calls go through the
// guarded pointer or place() and answer with nothing once the view is gone.
class TileGridItemAccessible final : public QAccessibleInterface {
public:
  TileGridItemAccessible(TileGridView *view, TileGridAccessible::Key key) : m_view(view), m_key(std::move(key)) {}

  bool isValid() const override { return m_view && place().section >= 0; }
  // Tiles and headers are painted and have no QObject of their own, which is why childFor()
  // registers them with Qt by hand.
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
  QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
  // A tile being renamed holds its rename field.
  QAccessibleInterface *child(int index) const override {
    RenameField *field = editor();
    return index == 0 && field ? QAccessible::queryAccessibleInterface(field) : nullptr;
  }
  int childCount() const override { return editor() ? 1 : 0; }
  int indexOfChild(const QAccessibleInterface *child) const override {
    RenameField *field = editor();
    return field && child && child->object() == field ? 0 : -1;
  }
  // Takes screen coordinates, as rect() gives them; the rename field is the only thing inside a
  // tile that can be found.
  QAccessibleInterface *childAt(int x, int y) const override {
    QAccessibleInterface *field = child(0);
    return field && field->rect().contains(x, y) ? field : nullptr;
  }
  void setText(QAccessible::Text, const QString &) override {}

  QString text(QAccessible::Text kind) const override {
    const TileGridPlace at = place();
    if (at.section < 0)
      return {};
    if (m_key.header) {
      const GroupHeader &header = m_view->header(at.section);
      switch (kind) {
      case QAccessible::Name: return header.title();
      // The value names what a press would do, not the present state; the description and the
      // state flags tell that.
      case QAccessible::Value: return header.collapsed() ? QStringLiteral("Show") : QStringLiteral("Hide");
      case QAccessible::Description:
        return (header.collapsed() ? QStringLiteral("Hidden. ") : QString()) +
               QStringLiteral("Space shows or hides this month; Shift+Down selects it");
      default: return {};
      }
    }
    const Entry &entry = m_view->rows()->entry(at.tile.row());
    switch (kind) {
    case QAccessible::Name: return ShownText::visible(entry.name);
    case QAccessible::Value: {
      // look() does more than read: for a photo or video without a thumbnail it requests one, and
      // for a video without a length it asks for the media info, so a later reading may say more.
      const TileDelegate::Look look = m_view->look(at.tile);
      return TileDelegate::accessibleValue(entry, look.isNew, look.duration);
    }
    // What a screen reader says after the name: where a search found it,
    // the value (a tile has no value a screen reader reads) and, in months,
    // the tile's month.
    case QAccessible::Description: {
      const QString where = m_view->rows()->whereFound(entry);
      QString words = where.isEmpty() ? QString() : where + QStringLiteral(". ");
      const TileDelegate::Look look = m_view->look(at.tile);
      words += TileDelegate::accessibleValue(entry, look.isNew, look.duration);
      // Only the part of the title before the first " · " is spoken: "May · 12" would give "May",
      // and a title without the separator is used whole.
      if (m_view->sectionTitled(at.section))
        words += QStringLiteral(", in ") + m_view->header(at.section).title().section(QStringLiteral(" · "), 0, 0);
      return words;
    }
    case QAccessible::Help: return TileDelegate::accessibleHelp();
    default: return {};
    }
  }

  QRect rect() const override {
    const TileGridPlace at = place();
    if (at.section < 0)
      return {};
    // Both rects are in the viewport's coordinates with the scroll offset taken off, so the
    // viewport, not the view, maps them to the screen.
    const QRect local = m_key.header ? m_view->headerRect(at.section) : m_view->visualRect(at.tile);
    return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
  }

  QAccessible::Role role() const override { return m_key.header ? QAccessible::Button : QAccessible::ListItem; }

  QAccessible::State state() const override {
    QAccessible::State state;
    const TileGridPlace at = place();
    if (at.section < 0) {
      state.invalid = true;
      return state;
    }
    const QRect shown = m_key.header ? m_view->headerRect(at.section) : m_view->visualRect(at.tile);
    // A child scrolled out of the viewport remains valid and keeps its position in the list; it is
    // only marked as out of sight.
    state.invisible = !shown.intersects(m_view->viewport()->rect());
    state.offscreen = state.invisible;
    if (m_key.header) {
      state.expandable = true;
      state.expanded = !m_view->header(at.section).collapsed();
      state.collapsed = !state.expanded;
      state.focusable = true;
      state.focused = m_view->hasFocus() && m_view->focusedHeader() == at.section;
      return state;
    }
    state.selectable = true;
    state.multiSelectable = true;
    state.focusable = true;
    state.focused = m_view->hasFocus() && m_view->currentIndex() == at.tile;
    const BrowserModel *model = m_view->browserModel();
    // Read from the browser model's selection, which the view's own selection mirrors, and by
    // entry id, so it holds when rows move.
    state.selected = model && model->selection().ids().contains(m_view->rows()->entry(at.tile.row()).id());
    return state;
  }

  const TileGridAccessible::Key &key() const { return m_key; }
  const TileGridView *view() const { return m_view.data(); }

private:
  // The view has one rename field at most; it belongs to this tile when the entry ids match. A
  // field that has finished may still exist until it is deleted, and is no longer offered as a
  // child.
  RenameField *editor() const {
    if (!m_view || m_key.header)
      return nullptr;
    RenameField *field = m_view->renameField();
    return field && !field->finished() && QString::number(field->entry().id()) == m_key.id ? field : nullptr;
  }

  TileGridPlace place() const { return m_view ? tileGridFind(*m_view, m_key) : TileGridPlace{}; }

  QPointer<TileGridView> m_view;
  TileGridAccessible::Key m_key;
};

// Qt asks this for all kinds of objects; null leaves the others to the remaining factories. The
// class name is ignored in favour of the cast.
QAccessibleInterface *tileGridAccessibleFactory(const QString &, QObject *object) {
  if (auto *view = qobject_cast<TileGridView *>(object))
    return new TileGridAccessible(view);
  return nullptr;
}

} // namespace

TileGridAccessible::TileGridAccessible(TileGridView *view) : QAccessibleWidget(view, QAccessible::List) {}

// Qt drops an interface by itself when its QObject dies, but the children have none, so without
// this they would stay registered after the grid.
TileGridAccessible::~TileGridAccessible() {
  for (const auto &[key, id] : m_children)
    QAccessible::deleteAccessibleInterface(id);
}

void TileGridAccessible::install() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  QAccessible::installFactory(tileGridAccessibleFactory);
}

// The cast holds because the constructor accepts nothing but a TileGridView.
TileGridView *TileGridAccessible::view() const { return static_cast<TileGridView *>(widget()); }

// Gives the same object for the same key, so a screen reader keeps its place. If Qt no longer
// knows the remembered id, a new child is made and its id replaces the old one.
QAccessibleInterface *TileGridAccessible::childFor(const Key &key) const {
  if (const auto known = m_children.find(key); known != m_children.end())
    if (QAccessibleInterface *child = QAccessible::accessibleInterface(known->second))
      return child;
  auto *child = new TileGridItemAccessible(view(), key);
  m_children[key] = QAccessible::registerAccessibleInterface(child);
  return child;
}

// The children run section by section: a month's header, then its shown
// tiles. Counting, finding the child at a position and the position of a
// child take a step per section, never one per tile.
int TileGridAccessible::childCount() const {
  const TileGridView *grid = view();
  int count = 0;
  for (int section = 0; section < grid->sectionCount(); ++section)
    count += (grid->sectionTitled(section) ? 1 : 0) + grid->tileCount(section);
  return count;
}

// Walks down the sections, taking off each header and its tiles. With a titled month of 3 tiles
// followed by another titled month, index 5 loses 1 and 3, then 1 for the second header, and ends
// at that month's tile 0. A collapsed month has a tile count of 0 and takes one index, its
// header's.
QAccessibleInterface *TileGridAccessible::child(int index) const {
  const TileGridView *grid = view();
  if (index < 0)
    return nullptr;
  for (int section = 0; section < grid->sectionCount(); ++section) {
    if (grid->sectionTitled(section)) {
      if (index == 0)
        return childFor({true, grid->header(section).id()});
      --index;
    }
    const int tiles = grid->tileCount(section);
    if (index < tiles) {
      const QModelIndex tile = grid->tileIndex(section, index);
      // Keyed by the entry's id rather than its row, so the child stays with its entry when the
      // listing is reordered.
      return tile.isValid() ? childFor({false, QString::number(grid->rows()->entry(tile.row()).id())}) : nullptr;
    }
    index -= tiles;
  }
  return nullptr;
}

int TileGridAccessible::indexOfChild(const QAccessibleInterface *child) const {
  const auto *item = dynamic_cast<const TileGridItemAccessible *>(child);
  // Turns away null, interfaces of other kinds and the children of another grid, whose keys could
  // match an entry here.
  if (!item || item->view() != view())
    return -1;
  const TileGridView *grid = view();
  const TileGridPlace at = tileGridFind(*grid, item->key());
  if (at.section < 0)
    return -1;
  // The reverse of child(), and it must count in the same order: tile 0 of the second month in the
  // example there is 1 + 3 + 1 + 0 = 5.
  int index = 0;
  for (int section = 0; section < at.section; ++section)
    index += (grid->sectionTitled(section) ? 1 : 0) + grid->tileCount(section);
  if (item->key().header)
    return index;
  index += grid->sectionTitled(at.section) ? 1 : 0;
  const int place = grid->itemOf(at.tile.row());
  return place >= 0 ? index + place : -1;
}

QAccessibleInterface *TileGridAccessible::tile(const QModelIndex &index) const {
  // A row number from another model would name an unrelated entry here.
  if (!index.isValid() || index.model() != view()->rows())
    return nullptr;
  return childFor({false, QString::number(view()->rows()->entry(index.row()).id())});
}

// The id is not looked up first: for an unknown one a child is still made, and it reports itself
// invalid.
QAccessibleInterface *TileGridAccessible::header(const QString &id) const { return childFor({true, id}); }

QAccessibleInterface *TileGridAccessible::childAt(int x, int y) const {
  const TileGridView *grid = view();
  const QPoint at = grid->viewport()->mapFromGlobal(QPoint(x, y));
  // Headers are tried first, over their whole strip and not just the button, because indexAt()
  // finds only tiles. A point in a gap between tiles gives no child.
  for (int section = 0; section < grid->sectionCount(); ++section)
    if (grid->sectionTitled(section) && grid->headerRect(section).contains(at))
      return childFor({true, grid->header(section).id()});
  const QModelIndex index = grid->indexAt(at);
  if (!index.isValid())
    return nullptr;
  return childFor({false, QString::number(grid->rows()->entry(index.row()).id())});
}

} // namespace vantorell
