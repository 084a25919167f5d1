#pragma once

#include "views/design/DynamicColor.h"

#include <QWidget>

#include <optional>

namespace vantorell {

// Plain text (never markup) on at most `maxLines` lines (0: no limit),
// passed through ShownText::sentence() as PlainText's helpers pass theirs,
// wrapped at word boundaries, the last line shortened with an ellipsis when
// the text needs more. A single-line label is shortened where `elideMode`
// says. It asks for height for its width, and never forces its parent wider
// than one ellipsis.
class ElidedLabel : public QWidget {
  Q_OBJECT

public:
  explicit ElidedLabel(const QString &text = {}, int maxLines = 1, QWidget *parent = nullptr);

  void setText(const QString &text);
  QString text() const { return m_text; }
  // What a screen reader reads of the label in place of its text, for a
  // text that changes at every step of some work ("Copying 3 of 10 files")
  // while its words stay ("Copying 10 files"); none: the text.
  void setSpokenText(const std::optional<QString> &spoken);
  void setMaxLines(int maxLines);
  int maxLines() const { return m_maxLines; }
  void setElideMode(Qt::TextElideMode mode);
  // Horizontal alignment of the lines.
  void setAlignment(Qt::Alignment alignment);
  // The text's colour; without one, the palette's colour of the foreground
  // role.
  void setInk(std::optional<DynamicColor> ink);
  QColor inkColor() const;
  // Caps the width the label asks for (the lines then wrap there).
  void setPreferredWidth(int width);

  // The lines as shown at `width`, the last one shortened where needed.
  QStringList lines(qreal width) const;
  QStringList visibleLines() const { return lines(width()); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  QString m_text;
  std::optional<QString> m_spoken;
  int m_maxLines;
  Qt::TextElideMode m_elideMode = Qt::ElideRight;
  Qt::Alignment m_alignment = Qt::AlignLeft;
  int m_preferredWidth = 0;
  std::optional<DynamicColor> m_ink;
};

} // namespace vantorell
