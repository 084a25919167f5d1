#pragma once

#include "views/design/DynamicColor.h"

#include <QAbstractButton>

namespace vantorell {

// The toolbar's main button: symbol and title in white (medium weight) on a
// 28-point rounded rectangle of a gentle vertical gradient of `fill`, edged
// with white at 12 %; pressed it shows at 85 %. Disabled it shows the title
// in the tertiary label colour on no fill and no edge. The whole rectangle
// takes clicks.
class PrimaryToolbarButton : public QAbstractButton {
  Q_OBJECT

public:
  PrimaryToolbarButton(const QString &title, const QString &symbol, const DynamicColor &fill,
                       QWidget *parent = nullptr);

  QColor ink() const;
  // Filled (the default) while it is the thing to do; plain, outlined,
  // while it has nothing to act on (Import New with nothing new).
  void setProminent(bool prominent);
  bool isProminent() const { return m_prominent; }
  // The symbol alone, where a narrow toolbar has no room for the title; the
  // title stays its name.
  void setIconOnly(bool iconOnly);
  bool iconOnly() const { return m_iconOnly; }
  QSize sizeFor(bool iconOnly) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  QString m_symbol;
  DynamicColor m_fill;
  bool m_prominent = true;
  bool m_iconOnly = false;
};

} // namespace vantorell
