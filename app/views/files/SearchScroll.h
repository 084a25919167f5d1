#pragma once
// Where a file view stands when a search shows new results: at the top, or
// at the first selected entry when the selection is among them. Another query,
// another scope or the whole phone's new results count as new results (the
// window's rows say so with the change that shows them, after a long list's
// arrangement on a worker lands); it tells the view after the rows' own
// reactions. Main thread.
//
//   new SearchScroll(
//       model, [this](std::uint64_t id) { return rows->row(id); },
//       [this](int row) { row >= 0 ? scrollTo(rows->index(row)) : scrollToTop(); }, this);

#include "model/browser/EntryList.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

namespace vantorell {

class BrowserModel;

class SearchScroll final : public QObject {
  Q_OBJECT
public:
  // The view's row of the entry with `id`, or -1 when it does not show it.
  using RowOf = std::function<int(std::uint64_t id)>;
  // Shows `row` in the view, or the view's top when `row` is -1.
  using ScrollTo = std::function<void(int row)>;

  SearchScroll(BrowserModel &model, RowOf rowOf, ScrollTo scrollTo, QObject *parent = nullptr);

private:
  void changed(const EntryList::Change &change);
  void shown();

  QPointer<BrowserModel> m_model;
  RowOf m_rowOf;
  ScrollTo m_scrollTo;
  bool m_pending = false;
};

} // namespace vantorell
