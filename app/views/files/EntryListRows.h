#pragma once
// The rows of one owner of a list of entries (EntryList) as an item model:
// the owner's rows as last told, in the order shown, with a map from entry
// id to row. It follows the one change the owner tells (EntryList::changed())
// as it tells it: rows whose entry changed inside (a rename, a new size) send
// dataChanged; the same entries in another order (another sort) change the
// layout, and persistent indexes follow them; runs of rows removed and
// inserted (a page of a big folder merged in, a new file, a file removed,
// both at once) are removed and inserted run by run, so the views keep their
// selection and scroll position; a rearrangement (rows come and go in more
// runs than are told, or those kept move) is one layout change with the
// persistent indexes kept on their entries by id; a reset resets the model.
// It never compares, sorts or places rows itself. The base of the file views'
// models (EntryListModel, ColumnBrowserRows), which add their roles. Main
// thread.

#include "bridge/Entry.h"
#include "model/browser/EntryList.h"

#include <QAbstractListModel>
#include <QHash>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorell {

class EntryListRows : public QAbstractListModel {
  Q_OBJECT
public:
  using Rows = EntryList::Rows;

  // The most runs of rows told as insertions or removals in one change.
  static constexpr size_t kMostRuns = EntryList::kMostRuns;

  explicit EntryListRows(QObject *parent = nullptr);
  ~EntryListRows() override;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;

  // The rows, in order: the owner's own list, not a copy. While rows are
  // being inserted or removed (between the signals of one change) it is the
  // longer of the two lists; rowCount(), entry() and row() then answer for
  // the rows told of so far.
  const std::vector<Entry> &entries() const { return *m_entries; }
  const Entry &entry(int row) const { return (*m_entries)[static_cast<size_t>(m_hidden.empty() ? row : listRow(row))]; }
  // The row of the entry with `id`, or -1.
  int row(std::uint64_t id) const {
    const int at = rowsById().value(id, -1);
    return m_hidden.empty() || at < 0 ? at : shownRow(at);
  }
  // Rows are being inserted or removed: the rows are not yet those of the
  // owner's list. Views that read the owner's list alongside wait for the
  // last insertion or removal, after which this is false.
  bool changingRows() const { return !m_hidden.empty(); }
  QModelIndex indexOf(std::uint64_t id) const;

  // Follows one change of the owner's rows: as its ranges when it was made
  // against the rows shown, else as a reset to the rows after it.
  void follow(const EntryList::Change &change);
  // Shows `rows` from the top (a reset), unless they are the rows shown.
  void showRows(Rows rows);

private:
  // A run of entries of m_entries that the rows do not show (yet, or any
  // more) while insertions or removals are told one run at a time.
  struct Run {
    int at = 0; // index in m_entries
    int count = 0;
  };
  // Tells the views of the runs removed (`removed`, from the last) then of
  // those inserted (`inserted`, from the first), and shows `fresh`.
  void removeThenInsert(Rows fresh, const std::vector<EntryList::Op> &removed,
                        const std::vector<EntryList::Op> &inserted);
  // Shows `fresh` as one layout change: rows of entries still shown keep
  // their persistent indexes, those of entries gone lose them.
  void relayout(Rows fresh, QAbstractItemModel::LayoutChangeHint hint);
  int listRow(int row) const;
  int shownRow(int at) const;
  // The rows' map by id follows a new list: made when first asked for, so
  // that a change of a big list that nobody looks up by id costs no map.
  void rebuildRows();
  const QHash<std::uint64_t, int> &rowsById() const;

  Rows m_entries;
  mutable QHash<std::uint64_t, int> m_rows; // id -> index in m_entries
  mutable bool m_rowsMade = false;
  // While rows are inserted or removed: the runs told of in one change, in
  // order; those from m_hiddenFrom on are not shown. Empty otherwise.
  std::vector<Run> m_hidden;
  size_t m_hiddenFrom = 0; // the runs before it are shown
  int m_hiddenCount = 0;
};

} // namespace vantorell
