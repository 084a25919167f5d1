#pragma once

#include "views/design/DynamicColor.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace vantorell {

// A glyph of the symbol table, painted centred in the widget at `glyph`
// points, in `tint`, or in the screen's domain tint when none is given.
// Glyphs are decoration: the text beside one carries its meaning.
class SymbolView : public QWidget {
  Q_OBJECT

public:
  SymbolView(const QString &symbol, qreal glyph, std::optional<DynamicColor> tint = std::nullopt,
             QWidget *parent = nullptr);

  void setSymbol(const QString &symbol);
  QString symbol() const { return m_symbol; }
  void setTint(std::optional<DynamicColor> tint);
  qreal glyphSize() const { return m_glyph; }
  // The colour the glyph is painted in now.
  QColor color() const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_symbol;
  qreal m_glyph;
  std::optional<DynamicColor> m_tint;
};

} // namespace vantorell
