#pragma once

#include "model/browser/DropHint.h"
#include "views/design/DynamicColor.h"

#include <QWidget>

namespace vantorell {

// What a drop target shows while something is dragged over it, laid over
// the target and inset 6 points from its edges: for a drop onto the whole
// area a dashed tinted frame with a faint fill, and always a capsule at the
// bottom with the hint's symbol and words. A refused drop shows only the
// capsule, with the "nosign" symbol and a red outline. Mouse events pass
// through to the target.
class DropOverlay : public QWidget {
  Q_OBJECT

public:
  explicit DropOverlay(QWidget *parent = nullptr);

  // The default tint: amber, lighter in dark appearance.
  static const DynamicColor &defaultTint();

  void setHint(const DropHint &hint);
  const DropHint &hint() const { return m_hint; }
  void setTint(const DynamicColor &tint);

  // What the hint makes the overlay draw.
  bool showsFrame() const { return m_hint.framesFiles && !m_hint.forbidden; }
  QString capsuleSymbol() const;
  // The capsule's outline colour; transparent when it has none.
  QColor capsuleOutline() const;
  QRectF capsuleRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QFont capsuleFont() const;

  DropHint m_hint;
  DynamicColor m_tint;
};

} // namespace vantorell
