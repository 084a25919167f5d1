/*
 * Lays the window's shared entry rows out as table cells. Each change signal of the shared rows is
 * passed on as this model's own, row for row, so a row number means the same entry in both; the
 * begin and end halves must stay paired around the source's change. Cells are built on demand in
 * data(): texts come from ListCellTexts, pictures from two caches, one by entry id for thumbnails
 * and one by symbol for glyphs. Showing a cell can start a request, and a later signal announces
 * that cell again.
 */
#include "views/files/ListBrowserModel.h"
#include "model/text/ShownText.h"

#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "views/design/Symbols.h"
#include "views/files/EntryListModel.h"
#include "views/files/KindGlyph.h"
#include "views/files/ListCellTexts.h"

#include <QPainter>

#include <array>

namespace vantorell {

namespace {

// The icon of a name cell, in points, and the scale it is drawn at.
constexpr int kListIconSide = 18;
constexpr qreal kListIconScale = 2.0;

// In the order of the Column enum, since info() and columnOf() index it by column number; a new
// column needs the same place in both.
const std::array<ListBrowserModel::ColumnInfo, ListBrowserModel::ColumnCount> kListColumns = {{
    {"name", "Name", 260, 160, SortKey::name, nullptr},
    {"kind", "Kind", 80, 60, SortKey::kind, nullptr},
    {"size", "Size", 76, 60, SortKey::size, nullptr},
    {"modified", "Date Modified", 150, 60, SortKey::modified, nullptr},
    {"taken", "Date Taken", 150, 60, std::nullopt,
     "When a photo or video was taken, from the file itself where it says"},
}};

} // namespace

// at() throws for a column outside the table, a negative one included, as the cast turns it into a
// huge number.
const ListBrowserModel::ColumnInfo &ListBrowserModel::info(int column) {
  return kListColumns.at(static_cast<size_t>(column));
}

// An empty sortKey equals no key, so Taken is never the answer; a key without a column falls back
// to Name.
int ListBrowserModel::columnOf(SortKey key) {
  for (int column = 0; column < ColumnCount; ++column)
    if (kListColumns[static_cast<size_t>(column)].sortKey == key)
      return column;
  return Name;
}

QColor ListBrowserModel::folderTint() { return QColor::fromRgbF(0.85f, 0.604f, 0.0f, 1.0f); }

// Keeps `rows` by reference, so they must outlive this model's use of them; the two caches are
// held by QPointer, which turns null when they are destroyed, and are tested before use.
ListBrowserModel::ListBrowserModel(EntryListModel &rows, Thumbnails &thumbnails, MediaFacts &facts, QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows), m_thumbnails(&thumbnails), m_facts(&facts) {
  connect(&rows, &QAbstractItemModel::modelAboutToBeReset, this, &ListBrowserModel::sourceAboutToReset);
  connect(&rows, &QAbstractItemModel::modelReset, this, &ListBrowserModel::sourceReset);
  connect(&rows, &QAbstractItemModel::layoutAboutToBeChanged, this, &ListBrowserModel::sourceLayoutAboutToChange);
  connect(&rows, &QAbstractItemModel::layoutChanged, this, &ListBrowserModel::sourceLayoutChanged);
  connect(&rows, &QAbstractItemModel::dataChanged, this, &ListBrowserModel::sourceDataChanged);
  connect(&rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
  connect(&rows, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
  connect(&rows, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
    // The ids can be read only while the rows are still there, so the pixmaps are dropped before
    // the removal goes through.
    for (int row = first; row <= last; ++row)
      m_thumbnailPixmaps.remove(entry(row).id());
    beginRemoveRows({}, first, last);
  });
  connect(&rows, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
  connect(&thumbnails, &Thumbnails::imageChanged, this, &ListBrowserModel::thumbnailChanged);
  connect(&thumbnails, &Thumbnails::imagesCleared, this, [this] {
    m_thumbnailPixmaps.clear();
    wholeColumnChanged(Name);
  });
  connect(&facts, &MediaFacts::takenChanged, this, &ListBrowserModel::takenChanged);
  connect(&facts, &MediaFacts::factsCleared, this, [this] { wholeColumnChanged(Taken); });
}

int ListBrowserModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.rowCount(); }

int ListBrowserModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

const Entry &ListBrowserModel::entry(int row) const { return m_rows.entry(row); }

int ListBrowserModel::rowOf(std::uint64_t id) const { return m_rows.row(id); }

void ListBrowserModel::setSecondaryColor(const QColor &color) {
  if (color == m_secondary)
    return;
  m_secondary = color;
  // Glyphs are cached by symbol alone, so those already drawn would keep the former colour.
  m_glyphs.clear();
  wholeColumnChanged(Name);
}

Qt::ItemFlags ListBrowserModel::flags(const QModelIndex &index) const {
  // The invalid index stands for the view's empty area, which accepts drops this way too.
  if (!index.isValid())
    return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
         Qt::ItemNeverHasChildren;
}

QPixmap ListBrowserModel::decoration(const Entry &shown) const {
  if (m_thumbnails) {
    if (const auto cached = m_thumbnailPixmaps.constFind(shown.id()); cached != m_thumbnailPixmaps.constEnd())
      return *cached;
    const QImage image = m_thumbnails->image(shown);
    if (!image.isNull()) {
      // 18 points at scale 2 make 36 pixels: a 4000 by 3000 photo is fitted to 36 by 27 and drawn
      // 4 pixels down, (36 - 27) / 2 rounded down, with clear strips above and below.
      const int side = qRound(kListIconSide * kListIconScale);
      QPixmap square(side, side);
      square.fill(Qt::transparent);
      const QImage fitted = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      QPainter painter(&square);
      painter.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
      painter.end();
      // Set only after drawing: with the ratio already on, the painter would count in points, and
      // the image and its offsets would come out doubled.
      square.setDevicePixelRatio(kListIconScale);
      m_thumbnailPixmaps.insert(shown.id(), square);
      return square;
    }
  }
  const QString symbol = KindGlyph::symbol(shown);
  // A symbol not seen yet is inserted here as a null pixmap and filled through the reference, so
  // later cells reuse it until the colour changes.
  QPixmap &glyph = m_glyphs[symbol];
  if (glyph.isNull())
    glyph = Symbols::pixmap(symbol, kListIconSide, shown.isFolder ? folderTint() : m_secondary, kListIconScale);
  return glyph;
}

QVariant ListBrowserModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.rowCount())
    return {};
  const Entry &shown = entry(index.row());
  switch (role) {
  case Qt::DisplayRole:
    switch (index.column()) {
    case Name: return ShownText::name(shown.name);
    case Kind: return ListCellTexts::kind(shown);
    case Size: return ListCellTexts::size(shown);
    case Modified: return ListCellTexts::modified(shown);
    case Taken:
      // With the facts gone, a photo or video reads as not known yet; other entries get their dash
      // without a request.
      if (!ListCellTexts::hasTakenDate(shown) || !m_facts)
        return ListCellTexts::taken(shown, std::nullopt);
      // Asks the phone the first time; takenChanged repaints this cell.
      return ListCellTexts::taken(shown, m_facts->takenDate(shown));
    default: return {};
    }
  case Qt::DecorationRole:
    if (index.column() != Name)
      return {};
    // While no image is there, decoration() returns the kind's glyph; thumbnailChanged() has the
    // cell painted again.
    if (m_thumbnails)
      m_thumbnails->request(shown); // photos and videos only, once each
    return decoration(shown);
  case Qt::AccessibleTextRole: {
    // A screen reader reads each cell with its column ("Date Modified:
    // …"), where a row would otherwise read two dates alike; the name as
    // it shows, without the marks that hold it in place on screen.
    if (index.column() == Name)
      return ShownText::visible(shown.name);
    // Goes through the display role, so what is spoken matches what is shown; for the taken column
    // this can start the request too.
    const QString text = data(index, Qt::DisplayRole).toString();
    return QString::fromUtf8(info(index.column()).title) + QStringLiteral(": ") + text;
  }
  case Qt::ToolTipRole: return index.column() == Name ? QVariant(ShownText::name(shown.name)) : QVariant();
  case Qt::TextAlignmentRole:
    return index.column() == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                  : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  // Other roles are answered by the shared row, whatever the column.
  default: return m_rows.data(m_rows.index(index.row()), role);
  }
}

QVariant ListBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
    return {};
  const ColumnInfo &column = info(section);
  switch (role) {
  case Qt::DisplayRole: return QString::fromUtf8(column.title);
  case Qt::ToolTipRole: return column.tooltip ? QVariant(QString::fromUtf8(column.tooltip)) : QVariant();
  case Qt::InitialSortOrderRole: return QVariant::fromValue(static_cast<int>(Qt::AscendingOrder));
  case Qt::TextAlignmentRole:
    return section == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  default: return {};
  }
}

void ListBrowserModel::sourceAboutToReset() { beginResetModel(); }

void ListBrowserModel::sourceReset() {
  // Cleared before the reset ends, as views may ask for cells again as soon as it does.
  m_thumbnailPixmaps.clear();
  endResetModel();
}

// Persistent indexes, such as those behind a view's selection, must follow their entries and not
// their row numbers. The signal goes first so that views can store indexes of their own, which the
// list taken next then includes. The ids are read now, because after the move the old row numbers
// lead to other entries.
void ListBrowserModel::sourceLayoutAboutToChange() {
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  m_heldIndexes = persistentIndexList();
  m_heldIds.clear();
  m_heldIds.reserve(static_cast<size_t>(m_heldIndexes.size()));
  // Runs parallel to m_heldIndexes, so a row out of range still adds an id, 0, to hold its place.
  for (const QModelIndex &held : m_heldIndexes)
    m_heldIds.push_back(held.row() < m_rows.rowCount() ? entry(held.row()).id() : 0);
}

// Finds each held entry's new row by its id and keeps the column: an index at row 2, column 1
// whose entry now stands at row 5 becomes row 5, column 1. An id without a row gives an invalid
// index. The indexes are changed before layoutChanged goes out, since views read their persistent
// ones on that signal.
void ListBrowserModel::sourceLayoutChanged() {
  QModelIndexList moved;
  moved.reserve(m_heldIndexes.size());
  for (qsizetype k = 0; k < m_heldIndexes.size(); ++k) {
    const int row = m_rows.row(m_heldIds[static_cast<size_t>(k)]);
    moved << (row < 0 ? QModelIndex() : index(row, m_heldIndexes[k].column()));
  }
  changePersistentIndexList(m_heldIndexes, moved);
  m_heldIndexes.clear();
  m_heldIds.clear();
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A change of selection alone is dropped. Anything else, an empty role list included, is announced
// for all columns, and the thumbnails of the rows, both ends included, are built anew when next
// shown.
void ListBrowserModel::sourceDataChanged(const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
  // The selection shows through the view's own selection.
  if (roles == QList<int>{EntryListModel::SelectedRole})
    return;
  for (int row = from.row(); row <= to.row(); ++row)
    m_thumbnailPixmaps.remove(entry(row).id());
  Q_EMIT dataChanged(index(from.row(), 0), index(to.row(), ColumnCount - 1));
}

void ListBrowserModel::thumbnailChanged(quint64 id) {
  // Removed before the signal, since the repaint looks in this cache first and would find the old
  // picture.
  m_thumbnailPixmaps.remove(id);
  if (const int row = m_rows.row(id); row >= 0)
    Q_EMIT dataChanged(index(row, Name), index(row, Name), {Qt::DecorationRole});
}

void ListBrowserModel::takenChanged(quint64 id) {
  if (const int row = m_rows.row(id); row >= 0)
    Q_EMIT dataChanged(index(row, Taken), index(row, Taken), {Qt::DisplayRole});
}

void ListBrowserModel::wholeColumnChanged(int column) {
  // Without rows the last row would be -1 and the signal would carry invalid indexes.
  if (rowCount() > 0)
    Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

} // namespace vantorell
