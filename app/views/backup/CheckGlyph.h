#pragma once

#include "model/backuprules/CheckState.h"

#include <QWidget>

namespace vantorell {

// The three-state tick box of the backup checklists, 20 × 20 points: an
// empty box in the secondary colour, or a filled box with a tick or a dash.
// The filled box is the backup fill (#7A5A00) with a white mark in the light
// appearance, and the backup amber with a black mark at 85 % in the dark
// one. Decoration only: the row it sits in says its state.
class CheckGlyph : public QWidget {
  Q_OBJECT

public:
  static constexpr int side = 20;

  explicit CheckGlyph(CheckState state = CheckState::off, QWidget *parent = nullptr);

  void setState(CheckState state);
  CheckState state() const { return m_state; }
  // The colours of the filled box and its mark in the widget's appearance.
  QColor boxColor() const;
  QColor markColor() const;

  QSize sizeHint() const override { return {side, side}; }

  // Paints the glyph of `state` into `box` in the appearance of `widget`.
  static void paint(QPainter &painter, const QRectF &box, CheckState state, const QWidget *widget);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  CheckState m_state;
};

} // namespace vantorell
