#pragma once
// The rows of one column of the column view: a folder's entries, sorted by
// the window's sort (folders first, then the key, ties by name). The column
// sorts again only when its entries, the sort key or the direction change;
// highlight changes repaint only the rows they touch. Main thread.

#include "bridge/Entry.h"
#include "model/SortKey.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorell {

class ColumnBrowserRows final : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    IdRole = Qt::UserRole + 1, // qulonglong
    IsFolderRole,              // bool
    HighlightedRole,           // bool
    LastColumnRole,            // bool
    SymbolRole,                // QString, the kind glyph
  };

  explicit ColumnBrowserRows(QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

  // Shows `entries` of the folder `path` in the order of `key` and
  // `ascending`. Sorts only when the entries or the order changed; answers
  // whether it did. `arranged`, when given, is the same folder already in
  // that order (the window's visible entries): shared as it is when it holds
  // exactly `entries`, so that a big folder is neither copied nor sorted
  // again on the main thread.
  bool setEntries(const QString &path, const std::vector<Entry> &entries, SortKey key, bool ascending,
                  const std::shared_ptr<const std::vector<Entry>> &arranged = nullptr);
  // The highlighted rows: the selected entries, and in any column but the
  // last the folder on the way to `locationPath`.
  void setHighlight(bool last, const QString &locationPath, const QSet<std::uint64_t> &selection);

  const QString &path() const { return m_path; }
  bool isLast() const { return m_last; }
  const std::vector<Entry> &sorted() const { return *m_sorted; }
  const Entry &entry(int row) const { return (*m_sorted)[static_cast<size_t>(row)]; }
  int row(std::uint64_t id) const { return m_rows.value(id, -1); }
  bool highlighted(int row) const;
  // How many times the column sorted (benchmarks and tests).
  int sortCount() const { return m_sorts; }

  // Whether `entry` is a folder on the way to `locationPath`.
  static bool onPath(const Entry &entry, const QString &locationPath);

private:
  void indexRows();
  bool holdsExactly(const std::vector<Entry> &entries) const;
  void repaint(const QSet<std::uint64_t> &before, const QSet<std::uint64_t> &after);

  QString m_path;
  std::shared_ptr<const std::vector<Entry>> m_sorted; // never null
  QHash<std::uint64_t, int> m_rows;
  SortKey m_key = SortKey::name;
  bool m_ascending = true;
  bool m_sortedOnce = false;
  int m_sorts = 0;
  bool m_last = false;
  QString m_locationPath;
  QSet<std::uint64_t> m_onPath;      // folders on the way, found when the entries or the location change
  QSet<std::uint64_t> m_highlighted; // what is drawn highlighted now
};

} // namespace vantorell
