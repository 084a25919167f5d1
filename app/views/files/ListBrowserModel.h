#pragma once
// The list view's table: the shared rows of the window (EntryListModel) in
// five columns, Name, Kind, Size, Date Modified and Date Taken; its rows are
// inserted, removed, moved and reset with the shared ones. The columns
// are logical: the user may move them on screen, the model's column numbers
// stay. It sorts nothing (the window's model does); a header click is the
// view's business.
//
// A thumbnail or a taken date that arrives repaints its one cell: the caches
// signal per entry id, and the id finds its row through the rows' id map.
// The name cell asks for its thumbnail, and the taken cell of a photo or
// video for its date, when it is shown. Main thread.

#include "bridge/Entry.h"
#include "model/SortKey.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <QPointer>

#include <optional>

namespace vantorell {

class EntryListModel;
class MediaFacts;
class Thumbnails;

class ListBrowserModel final : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { Name, Kind, Size, Modified, Taken, ColumnCount };

  struct ColumnInfo {
    const char *identifier;
    const char *title;
    int width;
    int minimumWidth;
    std::optional<SortKey> sortKey; // none: not sortable
    const char *tooltip;            // nullptr: none
  };
  static const ColumnInfo &info(int column);
  // The column that sorts by `key`.
  static int columnOf(SortKey key);

  // The symbol drawn for folders in the name column, in both appearances.
  static QColor folderTint();

  ListBrowserModel(EntryListModel &rows, Thumbnails &thumbnails, MediaFacts &facts, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

  EntryListModel &rows() const { return m_rows; }
  const Entry &entry(int row) const;
  int rowOf(std::uint64_t id) const;

  // The glyph colour of non-folder symbols; the view sets it from its palette.
  void setSecondaryColor(const QColor &color);

private:
  void sourceAboutToReset();
  void sourceReset();
  void sourceLayoutAboutToChange();
  void sourceLayoutChanged();
  void sourceDataChanged(const QModelIndex &from, const QModelIndex &to, const QList<int> &roles);
  void thumbnailChanged(quint64 id);
  void takenChanged(quint64 id);
  void wholeColumnChanged(int column);
  QPixmap decoration(const Entry &entry) const;

  EntryListModel &m_rows;
  QPointer<Thumbnails> m_thumbnails;
  QPointer<MediaFacts> m_facts;
  QColor m_secondary{128, 128, 128};
  mutable QHash<quint64, QPixmap> m_thumbnailPixmaps;
  mutable QHash<QString, QPixmap> m_glyphs;
  // Held across a move of the rows: the persistent indexes and their ids.
  QModelIndexList m_heldIndexes;
  std::vector<std::uint64_t> m_heldIds;
};

} // namespace vantorell
