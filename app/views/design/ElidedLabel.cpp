#include "views/design/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace vantorell {

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), text_(text), maxLines_(maxLines) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(text);
}

void ElidedLabel::setText(const QString &text) {
  if (text_ == text) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void ElidedLabel::setMaxLines(int maxLines) {
  maxLines_ = maxLines;
  updateGeometry();
  update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
  elideMode_ = mode;
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void ElidedLabel::setInk(std::optional<DynamicColor> ink) {
  ink_ = std::move(ink);
  update();
}

QColor ElidedLabel::inkColor() const { return ink_ ? ink_->resolve(this) : palette().color(foregroundRole()); }

void ElidedLabel::setPreferredWidth(int width) {
  preferredWidth_ = width;
  updateGeometry();
}

QStringList ElidedLabel::lines(qreal width) const {
  const QFontMetricsF metrics(font());
  QStringList out;
  if (text_.isEmpty() || width <= 0) return out;
  if (maxLines_ == 1) {
    // Line breaks of the text show as blanks on a single line.
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out << metrics.elidedText(flat, elideMode_, width);
    return out;
  }
  // Line breaks of the text are forced breaks of the layout.
  QString broken = text_;
  broken.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(broken, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (maxLines_ > 0 && out.size() == maxLines_ - 1) {
      // The last line allowed takes the rest of its paragraph, shortened,
      // and ends in an ellipsis when more text follows.
      QString rest = text_.mid(line.textStart());
      const qsizetype end = rest.indexOf(QLatin1Char('\n'));
      const bool more = end >= 0 && !rest.mid(end).trimmed().isEmpty();
      if (end >= 0) rest.truncate(end);
      QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
      if (more && !shown.endsWith(QChar(0x2026))) shown = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
      out << shown;
      break;
    }
    out << text_.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

int ElidedLabel::heightForWidth(int width) const {
  // A layout may ask at a width the label never gets (an aligned item is
  // held to its size hint and its maximum): the lines wrap at the narrower.
  width = std::min(width, maximumWidth());
  const qsizetype count = std::max<qsizetype>(1, lines(width).size());
  return int(std::ceil(count * QFontMetricsF(font()).lineSpacing()));
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  qreal natural = 0;
  for (const QString &part : text_.split(QLatin1Char('\n'))) natural = std::max(natural, metrics.horizontalAdvance(part));
  int width = int(std::ceil(natural)) + 1;
  if (preferredWidth_ > 0) width = std::min(width, preferredWidth_);
  return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetricsF metrics(font());
  return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))), int(std::ceil(metrics.lineSpacing()))};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(inkColor());
  painter.setFont(font());
  const QFontMetricsF metrics(font());
  qreal y = 0;
  for (const QString &line : lines(width())) {
    painter.drawText(QRectF(0, y, width(), metrics.lineSpacing()), int(alignment_ | Qt::AlignTop) | Qt::TextSingleLine,
                     line);
    y += metrics.lineSpacing();
  }
}

void ElidedLabel::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

} // namespace vantorell
