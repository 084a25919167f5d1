#pragma once
// What screen readers see of the icon view: the grid as a list whose
// children are the month headers and the tiles, in the order shown. A tile
// gives its name, its value ("Folder", or "New photo, 2 MB, modified …")
// and how to open it, and holds the rename field while it is renamed; a month
// header its title and whether a press shows or hides the month. The children
// are made on demand and kept while the view lives, so each keeps its
// identity; a child and its position are found without walking the tiles, so
// a screen reader can read a folder of any size. Main thread.

#include <QAccessibleWidget>
#include <QString>

#include <map>

namespace vantorell {

class TileGridView;

class TileGridAccessible final : public QAccessibleWidget {
public:
  explicit TileGridAccessible(TileGridView *view);
  ~TileGridAccessible() override;

  // Lets Qt's accessibility ask this class for every tile grid. Once is
  // enough; later calls do nothing.
  static void install();

  int childCount() const override;
  QAccessibleInterface *child(int index) const override;
  int indexOfChild(const QAccessibleInterface *child) const override;
  QAccessibleInterface *childAt(int x, int y) const override;
  // The child of the tile at `index`; none for an index not shown.
  QAccessibleInterface *tile(const QModelIndex &index) const;
  // The child of the month header `id`.
  QAccessibleInterface *header(const QString &id) const;

  // A child: a month header (`header` true) by its id, or a tile by its
  // entry's id.
  struct Key {
    bool header = false;
    QString id;
    friend bool operator<(const Key &a, const Key &b) { return a.header != b.header ? a.header : a.id < b.id; }
  };

private:
  TileGridView *view() const;
  QAccessibleInterface *childFor(const Key &key) const;

  mutable std::map<Key, QAccessible::Id> m_children;
};

} // namespace vantorell
