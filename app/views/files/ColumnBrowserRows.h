#pragma once
// The rows of one column of the column view: a folder's entries, sorted by
// the window's sort (folders first, then the key, ties by name). The column
// sorts again only when its entries, the sort key or the direction change;
// highlight changes repaint only the rows they touch. Main thread.
//
// One change of an earlier column's folder (ColumnListings::Edit) is taken
// as one row inserted at its place, one removed, or one moved or changed,
// told as those rows: the views keep their selection and scroll. The column
// of the folder shown follows the window's rows' changes (EntryList::Change)
// the same way when they are one run of rows inserted or removed.
//
// A big folder (kSortOnWorker entries or more) is put in order on a worker,
// as the window arranges its own: until its rows land, the column keeps the
// rows it shows (and their folder's path), and they replace them in one step
// (arrived()). Rows asked for again before they land are dropped when they
// do. The lists the column lets go are freed off the main thread.

#include "bridge/Entry.h"
#include "model/SortKey.h"
#include "model/browser/ColumnListings.h"
#include "model/browser/EntryList.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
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

  // A list that never changes, shared with whoever holds it.
  using Listing = std::shared_ptr<const std::vector<Entry>>;

  // A folder this long or longer is sorted (or the window's arrangement of
  // it checked) on a worker.
  static constexpr size_t kSortOnWorker = 3000;

  explicit ColumnBrowserRows(QObject *parent = nullptr);
  ~ColumnBrowserRows() override;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

  // Shows `entries` of the folder `path` in the order of `key` and
  // `ascending`. Sorts only when the entries or the order changed; answers
  // whether the rows changed now (a big folder's rows land later, with
  // arrived()). `arranged`, when given, is the same folder already in that
  // order (the window's visible entries): shared as it is when it holds
  // exactly `entries`, so that a big folder is neither copied nor sorted
  // again.
  bool setEntries(const QString &path, Listing entries, SortKey key, bool ascending, Listing arranged = nullptr);
  // The same over a copy of `entries`.
  bool setEntries(const QString &path, const std::vector<Entry> &entries, SortKey key, bool ascending,
                  const Listing &arranged = nullptr);
  // Takes one change of the folder shown, made to the list these rows were
  // last asked for: false when they were asked for another list, or are
  // being made (the column is then set again).
  bool takeEdit(const ColumnListings::Edit &edit);
  // Follows one change of the window's rows when these rows are the rows it
  // changed (the folder shown's own column) and it inserts or removes one
  // run of rows, or changes rows inside: told as those rows. False for any
  // other change (the column is then set again).
  bool follow(const EntryList::Change &change);
  // The highlighted rows: the selected entries, and in any column but the
  // last the folder on the way to `locationPath`.
  void setHighlight(bool last, const QString &locationPath, const QSet<std::uint64_t> &selection);

  const QString &path() const { return m_path; }
  bool isLast() const { return m_last; }
  const std::vector<Entry> &sorted() const { return *m_sorted; }
  const Entry &entry(int row) const { return (*m_sorted)[static_cast<size_t>(row)]; }
  int row(std::uint64_t id) const { return m_rows.value(id, -1); }
  // The first row drawn highlighted (the chosen one); -1 when none.
  int firstHighlightedRow() const;
  bool highlighted(int row) const;
  // How many times the column sorted (benchmarks and tests).
  int sortCount() const { return m_sorts; }
  // Whether rows asked for are still being made on a worker.
  bool pending() const { return m_pending != nullptr; }
  // Tests: the length from which a folder is put in order on a worker.
  void setSortOnWorkerFrom(size_t count) { m_sortOnWorker = count; }

  // Whether `entry` is a folder on the way to `locationPath`.
  static bool onPath(const Entry &entry, const QString &locationPath);

Q_SIGNALS:
  // Rows made on a worker took the place of the rows shown.
  void arrived();

private:
  // What rows are made from. Any thread.
  struct Request {
    QString path;
    Listing entries;
    SortKey key = SortKey::name;
    bool ascending = true;
    Listing arranged;
    // The rows shown when they were asked for, with their index, when they
    // are in this same order: they stay when they hold exactly `entries`.
    Listing shown;
    QHash<std::uint64_t, int> shownRows;
  };
  // The rows made, in order, with their index; none when the rows shown
  // stay.
  struct Made {
    QString path;
    Listing entries;
    SortKey key = SortKey::name;
    bool ascending = true;
    Listing sorted;
    std::shared_ptr<std::vector<Entry>> ownSorted; // `sorted`, when made here
    QHash<std::uint64_t, int> rows;
  };
  static Made make(const Request &request);
  // Shows what was made: answers whether the rows changed.
  bool apply(Made made);
  // Makes the rows on the columns' worker; they land unless `superseded`
  // is set first.
  void makeOnWorker(Request request, std::shared_ptr<const std::atomic<bool>> superseded);
  void findOnPath();
  // The row `entry` takes among the rows, in their order, without the row
  // `without` (-1: none): after those it ties with.
  int placeOf(const Entry &entry, int without) const;
  // The rows, to change in place (copied first when someone else holds them).
  std::vector<Entry> &ownRows();
  // Rows first...last index their entries again.
  void indexRows(int first, int last);
  void repaint(const QSet<std::uint64_t> &before, const QSet<std::uint64_t> &after);

  QString m_path;
  Listing m_sorted; // never null
  // The same list, when these rows made it and may change it in place.
  std::shared_ptr<std::vector<Entry>> m_ownSorted;
  QHash<std::uint64_t, int> m_rows;
  // The order of the rows shown.
  SortKey m_key = SortKey::name;
  bool m_ascending = true;
  bool m_sortedOnce = false;
  int m_sorts = 0;
  // What was asked for last, shown or on its way.
  // The list is only compared: its owner may change it in place along with
  // an edit these rows take.
  struct Asked {
    std::weak_ptr<const std::vector<Entry>> entries;
    SortKey key = SortKey::name;
    bool ascending = true;
  };
  std::optional<Asked> m_asked;
  // Set when the rows on their way are asked for again; none when nothing
  // is on its way.
  std::shared_ptr<std::atomic<bool>> m_pending;
  size_t m_sortOnWorker = kSortOnWorker;
  bool m_last = false;
  QString m_locationPath;
  QSet<std::uint64_t> m_onPath;      // folders on the way, found when the entries or the location change
  QSet<std::uint64_t> m_highlighted; // what is drawn highlighted now
};

} // namespace vantorell
