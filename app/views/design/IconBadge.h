#pragma once

#include "views/design/DynamicColor.h"

#include <QWidget>

namespace vantorell {

// A rounded square of `size` points (corner radius 0.28 × size) filled with a
// soft vertical gradient of `tint`, a faint white edge and a white symbol of
// 0.45 × size, casting a tinted shadow. The widget keeps shadowMargin() free
// on every side for the shadow; the badge is hidden from screen readers.
class IconBadge : public QWidget {
  Q_OBJECT

public:
  IconBadge(const QString &symbol, const DynamicColor &tint, qreal size, QWidget *parent = nullptr);

  void setSymbol(const QString &symbol);
  void setTint(const DynamicColor &tint);
  QString symbol() const { return m_symbol; }
  qreal size() const { return m_size; }
  qreal cornerRadius() const { return 0.28 * m_size; }
  qreal glyphSize() const { return 0.45 * m_size; }
  int shadowMargin() const;
  // Where the badge itself lies in the widget.
  QRectF badgeRect() const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_symbol;
  DynamicColor m_tint;
  qreal m_size;
};

} // namespace vantorell
