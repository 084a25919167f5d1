#include "views/files/SelectAllNews.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/EntrySelection.h"
#include "model/text/Formatting.h"
#include "views/design/SpokenNews.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPointer>

namespace vantorell {

namespace {

class SelectAllNews final : public QObject {
public:
  SelectAllNews(QAbstractItemView *view, BrowserModel &model) : QObject(view), m_view(view), m_model(&model) {
    view->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Compared with the parent, not through the view's pointer: the view
    // sends events while it is torn down, when it is no longer a view.
    if (watched == parent() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::SelectAll))
      // Once the view has taken the key.
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (!m_model || !m_view || !m_view->hasFocus())
              return;
            const auto count = static_cast<qint64>(m_model->selection().ids().size());
            sayNews(m_view, sentenceLocale().toString(count) + QStringLiteral(" selected"));
          },
          Qt::QueuedConnection);
    return false;
  }

private:
  QPointer<QAbstractItemView> m_view;
  QPointer<BrowserModel> m_model;
};

} // namespace

void sayCountAfterSelectAll(QAbstractItemView *view, BrowserModel &model) { new SelectAllNews(view, model); }

} // namespace vantorell
