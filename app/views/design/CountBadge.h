#pragma once

#include "views/design/DynamicColor.h"

#include <QWidget>

namespace vantorell {

// A count in white on a capsule of `tint`: caption, semibold, grouped in the
// user's number format, padded 7 points across and 1 point down. Screen
// readers hear the counted phrase ("3 new items").
class CountBadge : public QWidget {
  Q_OBJECT

public:
  CountBadge(qint64 count, const DynamicColor &tint, QWidget *parent = nullptr);

  void setCount(qint64 count);
  qint64 count() const { return m_count; }
  // The digits as shown.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  qint64 m_count;
  DynamicColor m_tint;
};

} // namespace vantorell
