#pragma once
// One expanded card of the notice stack: the symbol tinted by the tone, the
// title, a bar while there is progress, the detail, the job buttons and the
// close button in the corner. 340 wide; the body can slide towards the
// trailing edge while the card enters or leaves. Main thread only.

#include "model/notices/ToastItem.h"

#include <QWidget>

class QHBoxLayout;
class QPushButton;

namespace vantorell {

class ElidedLabel;
class IconButton;
class PacedProgressBar;
class SymbolView;

class ToastCard : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal slide READ slide WRITE setSlide)
public:
  static constexpr int kWidth = 340;
  static constexpr qreal kRadius = 12;

  explicit ToastCard(QWidget *parent = nullptr);

  // Shows `item`; `hasJob` and `jobHasDestination` tell about its job.
  void setItem(const ToastItem &item, bool hasJob, bool jobHasDestination);
  const ToastItem &item() const { return m_item; }

  qreal slide() const { return m_slide; }
  void setSlide(qreal slide);

  QPushButton *pauseButton() const { return m_pause; }
  QPushButton *cancelButton() const { return m_cancel; }
  QPushButton *showButton() const { return m_show; }
  IconButton *closeButton() const { return m_close; }
  PacedProgressBar *bar() const { return m_bar; }
  ElidedLabel *titleLabel() const { return m_title; }
  ElidedLabel *detailLabel() const { return m_detail; }
  bool buttonRowShown() const;

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

Q_SIGNALS:
  void pauseOrResumePressed();
  void cancelPressed();
  void showPressed();
  void closePressed();

protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  class Body;
  void placeBody();

  ToastItem m_item;
  qreal m_slide = 0;
  QWidget *m_body;
  SymbolView *m_symbol;
  ElidedLabel *m_title;
  PacedProgressBar *m_bar;
  ElidedLabel *m_detail;
  bool m_detailPaced = false; // the detail's words are read at the bar's pace
  QWidget *m_buttonRow;
  QPushButton *m_pause;
  QPushButton *m_cancel;
  QPushButton *m_show;
  IconButton *m_close;
};

} // namespace vantorell
