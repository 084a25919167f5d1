#include "views/files/SearchScroll.h"

#include "model/browser/BrowserModel.h"

namespace vantorell {

SearchScroll::SearchScroll(BrowserModel &model, Show show, QObject *parent)
    : QObject(parent), m_model(&model), m_show(std::move(show)) {
  for (auto signal :
       {&BrowserModel::queryTextChanged, &BrowserModel::searchWholePhoneChanged, &BrowserModel::wholeResultsChanged})
    connect(&model, signal, this, &SearchScroll::changed);
  // After the rows have followed the new list.
  connect(&model, &BrowserModel::visibleChanged, this, &SearchScroll::shown, Qt::QueuedConnection);
}

void SearchScroll::changed() {
  m_pending = true;
  QMetaObject::invokeMethod(this, &SearchScroll::shown, Qt::QueuedConnection);
}

void SearchScroll::shown() {
  // A long listing arranged on a worker shows its results when it lands.
  if (!m_pending || !m_model || !m_model->visibleCurrent())
    return;
  m_pending = false;
  m_show();
}

} // namespace vantorell
