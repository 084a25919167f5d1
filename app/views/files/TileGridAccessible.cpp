#include "views/files/TileGridAccessible.h"

#include "model/browser/BrowserModel.h"
#include "views/files/EntryListModel.h"
#include "views/files/TileDelegate.h"
#include "views/files/TileGridView.h"

#include <QPointer>
#include <QWindow>

namespace vantorell {

namespace {

// Where a child is now: a header's section, or a tile's model index; none
// when it is no longer shown.
struct TileGridPlace {
  int section = -1;
  QModelIndex tile;
};

TileGridPlace tileGridFind(const TileGridView &view, const TileGridAccessible::Key &key) {
  for (int section = 0; section < view.sectionCount(); ++section) {
    if (key.header) {
      if (view.sectionTitled(section) && view.header(section).id() == key.id)
        return {section, {}};
      continue;
    }
    for (int item = 0; item < view.tileCount(section); ++item) {
      const QModelIndex index = view.tileIndex(section, item);
      if (index.isValid() && QString::number(view.rows()->entry(index.row()).id()) == key.id)
        return {section, index};
    }
  }
  return {};
}

class TileGridItemAccessible final : public QAccessibleInterface {
public:
  TileGridItemAccessible(TileGridView *view, TileGridAccessible::Key key) : m_view(view), m_key(std::move(key)) {}

  bool isValid() const override { return m_view && place().section >= 0; }
  QObject *object() const override { return nullptr; }
  QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
  QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
  QAccessibleInterface *child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface *) const override { return -1; }
  QAccessibleInterface *childAt(int, int) const override { return nullptr; }
  void setText(QAccessible::Text, const QString &) override {}

  QString text(QAccessible::Text kind) const override {
    const TileGridPlace at = place();
    if (at.section < 0)
      return {};
    if (m_key.header) {
      const GroupHeader &header = m_view->header(at.section);
      switch (kind) {
      case QAccessible::Name: return header.title();
      case QAccessible::Value: return header.collapsed() ? QStringLiteral("Show") : QStringLiteral("Hide");
      default: return {};
      }
    }
    const Entry &entry = m_view->rows()->entry(at.tile.row());
    switch (kind) {
    case QAccessible::Name: return entry.name;
    case QAccessible::Value: return TileDelegate::accessibleValue(entry, m_view->look(at.tile).isNew);
    case QAccessible::Help: return TileDelegate::accessibleHelp();
    default: return {};
    }
  }

  QRect rect() const override {
    const TileGridPlace at = place();
    if (at.section < 0)
      return {};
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
    state.invisible = !shown.intersects(m_view->viewport()->rect());
    state.offscreen = state.invisible;
    if (m_key.header) {
      state.expandable = true;
      state.expanded = !m_view->header(at.section).collapsed();
      state.collapsed = !state.expanded;
      return state;
    }
    state.selectable = true;
    state.multiSelectable = true;
    state.focusable = true;
    const BrowserModel *model = m_view->browserModel();
    state.selected = model && model->selection().contains(m_view->rows()->entry(at.tile.row()).id());
    return state;
  }

  const TileGridAccessible::Key &key() const { return m_key; }

private:
  TileGridPlace place() const { return m_view ? tileGridFind(*m_view, m_key) : TileGridPlace{}; }

  QPointer<TileGridView> m_view;
  TileGridAccessible::Key m_key;
};

QAccessibleInterface *tileGridAccessibleFactory(const QString &, QObject *object) {
  if (auto *view = qobject_cast<TileGridView *>(object))
    return new TileGridAccessible(view);
  return nullptr;
}

} // namespace

TileGridAccessible::TileGridAccessible(TileGridView *view) : QAccessibleWidget(view, QAccessible::List) {}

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

TileGridView *TileGridAccessible::view() const { return static_cast<TileGridView *>(widget()); }

std::vector<TileGridAccessible::Key> TileGridAccessible::keys() const {
  std::vector<Key> found;
  const TileGridView *grid = view();
  for (int section = 0; section < grid->sectionCount(); ++section) {
    if (grid->sectionTitled(section))
      found.push_back({true, grid->header(section).id()});
    for (int item = 0; item < grid->tileCount(section); ++item) {
      const QModelIndex index = grid->tileIndex(section, item);
      if (index.isValid())
        found.push_back({false, QString::number(grid->rows()->entry(index.row()).id())});
    }
  }
  return found;
}

QAccessibleInterface *TileGridAccessible::childFor(const Key &key) const {
  if (const auto known = m_children.find(key); known != m_children.end())
    if (QAccessibleInterface *child = QAccessible::accessibleInterface(known->second))
      return child;
  auto *child = new TileGridItemAccessible(view(), key);
  m_children[key] = QAccessible::registerAccessibleInterface(child);
  return child;
}

int TileGridAccessible::childCount() const { return static_cast<int>(keys().size()); }

QAccessibleInterface *TileGridAccessible::child(int index) const {
  const std::vector<Key> all = keys();
  if (index < 0 || index >= static_cast<int>(all.size()))
    return nullptr;
  return childFor(all[static_cast<size_t>(index)]);
}

int TileGridAccessible::indexOfChild(const QAccessibleInterface *child) const {
  for (const auto &[key, id] : m_children) {
    if (QAccessible::accessibleInterface(id) != child)
      continue;
    const std::vector<Key> all = keys();
    for (size_t k = 0; k < all.size(); ++k)
      if (!(all[k] < key) && !(key < all[k]))
        return static_cast<int>(k);
    return -1;
  }
  return -1;
}

QAccessibleInterface *TileGridAccessible::childAt(int x, int y) const {
  const TileGridView *grid = view();
  const QPoint at = grid->viewport()->mapFromGlobal(QPoint(x, y));
  for (int section = 0; section < grid->sectionCount(); ++section)
    if (grid->sectionTitled(section) && grid->headerRect(section).contains(at))
      return childFor({true, grid->header(section).id()});
  const QModelIndex index = grid->indexAt(at);
  if (!index.isValid())
    return nullptr;
  return childFor({false, QString::number(grid->rows()->entry(index.row()).id())});
}

} // namespace vantorell
