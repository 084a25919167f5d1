#pragma once
// Where a file view stands when a search shows new results: at the top, or
// at the first selected entry when the selection is among them. Another query,
// another scope or the whole phone's new results count as new results; it
// tells the view once the rows show them (after a long listing's arrangement
// on a worker lands), after the rows' own reactions. Main thread.
//
//   auto *scroll = new SearchScroll(model, [this] { startResults(); }, this);

#include <QObject>
#include <QPointer>

#include <functional>

namespace vantorell {

class BrowserModel;

class SearchScroll final : public QObject {
  Q_OBJECT
public:
  using Show = std::function<void()>;

  SearchScroll(BrowserModel &model, Show show, QObject *parent = nullptr);

private:
  void changed();
  void shown();

  QPointer<BrowserModel> m_model;
  Show m_show;
  bool m_pending = false;
};

} // namespace vantorell
