#include "views/files/SearchScroll.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"

namespace vantorell {

SearchScroll::SearchScroll(BrowserModel &model, RowOf rowOf, ScrollTo scrollTo, QObject *parent)
    : QObject(parent), m_model(&model), m_rowOf(std::move(rowOf)), m_scrollTo(std::move(scrollTo)) {
  connect(&model.rows(), &EntryList::changed, this, &SearchScroll::changed);
}

void SearchScroll::changed(const EntryList::Change &change) {
  if (!change.newResults)
    return;
  // After the views have followed the new rows.
  m_pending = true;
  QMetaObject::invokeMethod(this, &SearchScroll::shown, Qt::QueuedConnection);
}

void SearchScroll::shown() {
  // A long listing arranged on a worker shows its results when it lands.
  if (!m_pending || !m_model || !m_model->rows().current())
    return;
  m_pending = false;
  // The first selected row the view shows, else the top.
  int first = -1;
  for (std::uint64_t id : m_model->selection().ids())
    if (const int row = m_rowOf(id); row >= 0 && (first < 0 || row < first))
      first = row;
  m_scrollTo(first);
}

} // namespace vantorell
