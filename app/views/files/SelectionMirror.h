#pragma once
// The window model's selection shown in a view's own selection, and the
// view's selection (a click, the rubber band, keys) told back to the model:
// what the icon and list views share of "the selection lives in the model".
// Rows are the view's model's rows; a selected row spans every column.
//
//   SelectionMirror mirror(view, rowOfId, idOfRow, isShown);
//   mirror.follow(rows); // the view's model, before view.setModel(&rows)
//   connect(&model.selection(), &EntrySelection::selectionChanged, [&] { mirror.fromModel(model); });
//   ...in the view's selectionChanged: mirror.toModel(model);
//
// Main thread only.

#include "model/browser/EntrySelection.h"
#include <QItemSelection>

#include <cstdint>
#include <functional>
#include <vector>

class QAbstractItemView;

namespace vantorell {

class BrowserModel;

class SelectionMirror {
public:
  using RowOf = std::function<int(std::uint64_t id)>; // -1: no row
  using IdAt = std::function<std::uint64_t(int row)>; // a row below rowCount()
  using Shown = std::function<bool(int row)>;         // none: every row is

  SelectionMirror(QAbstractItemView &view, RowOf rowOf, IdAt idAt, Shown shown = {});

  // Shows the model's selection: its shown rows selected and no other, the
  // current row moved to the first of them when it is not one (without
  // scrolling). Nothing when the view shows that selection already.
  void fromModel(const BrowserModel &model);
  // The view's own selection loses the rows removed from `rows` (the view's
  // model): that is no choice of the user's, so while rows come or go
  // nothing is told to the window's model, which keeps its own selection.
  // Called before the view is given `rows`, so that this is known before
  // the view's selection model reacts.
  void follow(const QAbstractItemModel &rows);

  // Tells the model the view's selection (its shown rows); nothing while
  // fromModel is applying the model's, nor while rows come or go.
  void toModel(BrowserModel &model) const;

  // The rows the view selects, in order, each once.
  std::vector<int> viewRows() const;
  // The model's selected rows the view shows, in order.
  std::vector<int> modelRows(const BrowserModel &model) const;

  // Selection ranges over `rows` of `model`: one range per run of
  // neighbouring rows, over all columns.
  static QItemSelection rangesOf(const QAbstractItemModel &model, std::vector<int> rows);

private:
  QAbstractItemView &m_view;
  RowOf m_rowOf;
  IdAt m_idAt;
  Shown m_shown;
  bool m_applying = false;
  bool m_rowsChanging = false;
};

} // namespace vantorell
