/*
 * Carries a selection both ways between a view, which selects rows, and the window's model, which
 * selects entry ids. fromModel turns ids into rows and applies them as ranges; toModel turns the
 * view's rows back into ids. Two flags shared by these paths keep toModel quiet while the view's
 * selection changes for a reason other than the user's choice.
 */
#include "views/files/SelectionMirror.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntrySelection.h"

#include <QAbstractItemView>

#include <algorithm>

namespace vantorell {

SelectionMirror::SelectionMirror(QAbstractItemView &view, RowOf rowOf, IdAt idAt, Shown shown)
    : m_view(view), m_rowOf(std::move(rowOf)), m_idAt(std::move(idAt)), m_shown(std::move(shown)) {}

void SelectionMirror::follow(const QAbstractItemModel &rows) {
  for (auto signal : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
    QObject::connect(&rows, signal, &m_view, [this] { m_rowsChanging = true; });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    QObject::connect(&rows, signal, &m_view, [this] { m_rowsChanging = false; });
}

// Sorted rows 3, 4, 4, 7 give the ranges 3–4 and 7: the test with <= lets a repeated row join its
// run.
QItemSelection SelectionMirror::rangesOf(const QAbstractItemModel &model, std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  const int lastColumn = std::max(0, model.columnCount() - 1);
  QItemSelection selection;
  for (size_t k = 0; k < rows.size();) {
    size_t end = k;
    while (end + 1 < rows.size() && rows[end + 1] <= rows[end] + 1)
      ++end;
    selection.select(model.index(rows[k], 0), model.index(rows[end], lastColumn));
    k = end + 1;
  }
  return selection;
}

std::vector<int> SelectionMirror::viewRows() const {
  std::vector<int> rows;
  for (const QItemSelectionRange &range : m_view.selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row)
      rows.push_back(row);
  // Ranges that cover different columns of one row yield that row more than once.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<int> SelectionMirror::modelRows(const BrowserModel &model) const {
  std::vector<int> rows;
  for (std::uint64_t id : model.selection().ids())
    if (const int row = m_rowOf(id); row >= 0 && (!m_shown || m_shown(row)))
      rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  return rows;
}

void SelectionMirror::fromModel(const BrowserModel &model) {
  const std::vector<int> wanted = modelRows(model);
  // Also ends the round trip: a choice just told to the model comes back here and finds the view
  // in step.
  if (wanted == viewRows())
    return;
  QItemSelectionModel *selection = m_view.selectionModel();
  // select() reports its change at once; without the flag toModel would write back the shown rows
  // alone, and selected ids without a row would be lost.
  m_applying = true;
  selection->select(rangesOf(*m_view.model(), wanted), QItemSelectionModel::ClearAndSelect);
  // The current row follows a selection made elsewhere (the search ending,
  // type-ahead, a new listing), so the next arrow moves from a selected
  // row; the view does not scroll for it.
  const QModelIndex current = m_view.currentIndex();
  // With no current index the row is -1, which is never found, so the first selected row becomes
  // current.
  if (!wanted.empty() && !std::binary_search(wanted.begin(), wanted.end(), current.row())) {
    const bool scrolls = m_view.hasAutoScroll();
    m_view.setAutoScroll(false);
    selection->setCurrentIndex(m_view.model()->index(wanted.front(), std::max(0, current.column())),
                               QItemSelectionModel::NoUpdate);
    m_view.setAutoScroll(scrolls);
  }
  m_applying = false;
}

void SelectionMirror::toModel(BrowserModel &model) const {
  if (m_applying || m_rowsChanging)
    return;
  const int count = m_view.model()->rowCount();
  QSet<std::uint64_t> ids;
  for (int row : viewRows())
    if (row < count && (!m_shown || m_shown(row)))
      ids.insert(m_idAt(row));
  model.selection().setIds(ids);
}

} // namespace vantorell
