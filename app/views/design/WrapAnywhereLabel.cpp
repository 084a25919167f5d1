#include "views/design/WrapAnywhereLabel.h"

#include "model/text/ShownText.h"

#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantorell {

WrapAnywhereLabel::WrapAnywhereLabel(const QString &text, QWidget *parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(ShownText::sentence(text));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrapAnywhereLabel::horizontalMargins() const {
  const QMargins margins = contentsMargins();
  return margins.left() + margins.right() + 2 * margin();
}

int WrapAnywhereLabel::verticalMargins() const {
  const QMargins margins = contentsMargins();
  return margins.top() + margins.bottom() + 2 * margin();
}

namespace {

// `text` with a zero-width space every few characters of a word too long
// for any line (between its grapheme clusters, never inside one): the text
// layout then finds a place to break near the end of each line instead of
// seeking the end of the word for every line, which takes a very long word
// (a megabyte of it) minutes. Other words and every line break stay.
QString wrapAnywhereBreakable(const QString &text) {
  constexpr qsizetype kLongWord = 32;
  constexpr qsizetype kPiece = 8;
  QString shown;
  shown.reserve(text.size() + text.size() / kPiece + 1);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  std::vector<qsizetype> ends; // where the clusters of the current word end
  qsizetype wordStart = 0;
  auto flush = [&](qsizetype wordEnd) {
    if (qsizetype(ends.size()) > kLongWord) {
      qsizetype from = wordStart;
      for (size_t i = 0; i < ends.size(); ++i) {
        if (i > 0 && i % kPiece == 0)
          shown += QChar(0x200B);
        shown += QStringView(text).mid(from, ends[i] - from);
        from = ends[i];
      }
    } else {
      shown += QStringView(text).mid(wordStart, wordEnd - wordStart);
    }
    ends.clear();
  };
  qsizetype start = 0;
  for (qsizetype next = graphemes.toNextBoundary(); next != -1; next = graphemes.toNextBoundary()) {
    if (text.at(start).isSpace()) {
      flush(start);
      shown += QStringView(text).mid(start, next - start);
      wordStart = next;
    } else {
      ends.push_back(next);
    }
    start = next;
  }
  flush(text.size());
  return shown;
}

} // namespace

qreal WrapAnywhereLabel::layOut(QTextLayout &layout, int width) const {
  // Line breaks of the text stay line breaks.
  QString shown = wrapAnywhereBreakable(text());
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout.setText(shown);
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask));
  option.setTextDirection(layoutDirection());
  layout.setTextOption(option);
  const qreal leading = fontMetrics().leading();
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    if (height > 0)
      height += leading;
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

void WrapAnywhereLabel::checkMeasures() const {
  if (text() == m_measuredText && font() == m_measuredFont)
    return;
  m_measuredText = text();
  m_measuredFont = font();
  m_heights.clear();
  m_natural = -1;
  m_painted.reset();
  m_paintedWidth = -1;
}

int WrapAnywhereLabel::heightForWidth(int width) const {
  checkMeasures();
  const auto known = m_heights.constFind(width);
  if (known != m_heights.constEnd())
    return *known;
  QTextLayout layout;
  const int height = int(std::ceil(layOut(layout, width - horizontalMargins()))) + verticalMargins();
  m_heights.insert(width, height);
  return height;
}

QSize WrapAnywhereLabel::sizeHint() const {
  // The text on one line, unless that is wider than a comfortable line.
  checkMeasures();
  if (m_natural < 0) {
    m_natural = 0;
    for (const QString &line : text().split(QLatin1Char('\n')))
      m_natural = std::max(m_natural, fontMetrics().horizontalAdvance(line));
  }
  const int width = std::min(m_natural + 1, fontMetrics().averageCharWidth() * kLineCharacters) + horizontalMargins();
  return QSize(width, heightForWidth(width));
}

QSize WrapAnywhereLabel::minimumSizeHint() const {
  // A line at least; its layout gives it the height of its lines at the
  // width it gets.
  const int width =
      std::min(sizeHint().width(), fontMetrics().averageCharWidth() * kNarrowestCharacters + horizontalMargins());
  return QSize(width, fontMetrics().height() + verticalMargins());
}

void WrapAnywhereLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  checkMeasures();
  if (!m_painted || m_paintedWidth != area.width()) {
    m_painted = std::make_unique<QTextLayout>();
    m_paintedHeight = layOut(*m_painted, area.width());
    m_paintedWidth = area.width();
  }
  QTextLayout &layout = *m_painted;
  const qreal height = m_paintedHeight;
  qreal top = area.top();
  if (alignment() & Qt::AlignVCenter)
    top += std::max<qreal>(0, (area.height() - height) / 2);
  else if (alignment() & Qt::AlignBottom)
    top += std::max<qreal>(0, area.height() - height);
  const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                     : isActiveWindow() ? QPalette::Active
                                                        : QPalette::Inactive;
  painter.setPen(palette().color(group, foregroundRole()));
  layout.draw(&painter, QPointF(area.left(), top));
}

} // namespace vantorell
