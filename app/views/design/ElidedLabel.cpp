/*
 * Wraps, shortens and paints plain text. lines() decides what stands on each line, and painting
 * and the height both ask it, so they agree on the breaks for a given width. Nothing is cached:
 * the lines are laid out again at each call. Text goes through ShownText::sentence() on its way
 * in, so m_text holds the shown form, and setters that affect the size asked for also call
 * updateGeometry().
 */
#include "views/design/ElidedLabel.h"
#include "views/design/PlainText.h"

#include "model/text/ShownText.h"
#include "views/design/PathBreaks.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace vantorell {

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(ShownText::sentence(text)), m_maxLines(maxLines) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(m_text);
}

void ElidedLabel::setText(const QString &text) {
  // The comparison uses the converted text, since that is what m_text holds; an unchanged text
  // costs no new layout or repaint.
  const QString shown = ShownText::sentence(text);
  if (m_text == shown)
    return;
  m_text = shown;
  // While a spoken text is set it stays the accessible name, so the visible text can change
  // without renaming the label.
  if (!m_spoken)
    setAccessibleName(shown);
  updateGeometry();
  update();
}

void ElidedLabel::setSpokenText(const std::optional<QString> &spoken) {
  m_spoken = spoken ? std::optional<QString>(ShownText::sentence(*spoken)) : std::nullopt;
  const QString name = m_spoken ? *m_spoken : m_text;
  if (accessibleName() != name)
    setAccessibleName(name);
}

void ElidedLabel::setMaxLines(int maxLines) {
  m_maxLines = maxLines;
  updateGeometry();
  update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
  m_elideMode = mode;
  update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  update();
}

void ElidedLabel::setInk(std::optional<DynamicColor> ink) {
  m_ink = std::move(ink);
  update();
}

QColor ElidedLabel::inkColor() const { return m_ink ? m_ink->resolve(this) : palette().color(foregroundRole()); }

void ElidedLabel::setPreferredWidth(int width) {
  m_preferredWidth = width;
  updateGeometry();
}

QStringList ElidedLabel::lines(qreal width) const {
  const QFontMetricsF metrics(font());
  QStringList out;
  // No lines come back for an empty text or a width of 0 or less; heightForWidth() still counts
  // one line then.
  if (m_text.isEmpty() || width <= 0)
    return out;
  if (m_maxLines == 1) {
    // Line breaks of the text show as blanks on a single line.
    QString flat = m_text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out << metrics.elidedText(flat, m_elideMode, width);
    return out;
  }
  // Line breaks of the text are forced breaks of the layout; a path keeps
  // its first folder with the separator before it.
  const QString joined = pathJoined(m_text);
  // `broken` is what gets laid out, `joined` is what lines are cut from. Replacements in `broken`
  // swap one character for one, so an index into either string is valid in the other; inserting a
  // character here would shift every later cut.
  QString broken = joined;
  broken.replace(QLatin1Char('\n'), QChar::LineSeparator);
  // Word joiners only steer the wrapping; they are taken out before a path is measured or a line
  // is returned.
  const auto shownText = [](QString text) { return text.remove(kWordJoiner); };
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // A path that fits on a line, but would be broken inside, starts a line.
  for (const PathRun &run : pathRuns(joined)) {
    // A path can only be moved when a blank precedes it, because that blank is what becomes the
    // break. A path wider than the line is left to wrap, since a line of its own would not keep it
    // whole.
    if (run.start == 0 || broken.at(run.start - 1) != QLatin1Char(' ') ||
        metrics.horizontalAdvance(shownText(joined.mid(run.start, run.end - run.start))) > width)
      continue;
    // Each path gets its own trial over `broken`, which already holds the breaks made for earlier
    // paths, as those shift the wraps after them.
    QTextLayout trial(broken, font());
    trial.setTextOption(option);
    trial.beginLayout();
    bool split = false;
    for (QTextLine line = trial.createLine(); line.isValid() && !split; line = trial.createLine()) {
      line.setLineWidth(width);
      // A line starting exactly at run.start leaves the path whole. With a path at 10 to 30, a
      // line starting at 18 splits it, and the blank at 9 then becomes a break.
      split = line.textStart() > run.start && line.textStart() < run.end;
    }
    trial.endLayout();
    if (split)
      broken[run.start - 1] = QChar::LineSeparator;
  }
  QTextLayout layout(broken, font());
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(width);
    // With a limit of 3 this holds once two lines are out, so the third takes the rest. A limit of
    // 0 never gets here.
    if (m_maxLines > 0 && out.size() == m_maxLines - 1) {
      // The last line allowed takes the rest of its paragraph, shortened,
      // and ends in an ellipsis when more text follows.
      QString rest = shownText(joined.mid(line.textStart()));
      // The paragraph ends at a line break of the text itself: `joined` still has those as '\n'
      // and knows nothing of the breaks added before paths.
      const qsizetype end = rest.indexOf(QLatin1Char('\n'));
      // Blank text after the break does not count as more, so it causes no ellipsis.
      const bool more = end >= 0 && !rest.mid(end).trimmed().isEmpty();
      if (end >= 0)
        rest.truncate(end);
      QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
      // The paragraph fitted, but others follow. "One", "Two" and "Three" on two lines give "One"
      // and "Two…". It is shortened again because the added ellipsis may itself not fit.
      if (more && !shown.endsWith(QChar(0x2026)))
        shown = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
      out << shown;
      break;
    }
    // A line's length includes the blank it wrapped at; left in, it would push centred or
    // right-aligned lines off.
    out << shownText(joined.mid(line.textStart(), line.textLength())).trimmed();
  }
  layout.endLayout();
  return out;
}

int ElidedLabel::heightForWidth(int width) const {
  // A layout may ask at a width the label never gets (an aligned item is
  // held to its size hint and its maximum): the lines wrap at the narrower.
  width = std::min(width, maximumWidth());
  // At least one line is counted, so an empty label keeps its height. Three lines at a spacing of
  // 16.4 make 49.2, rounded up to 50.
  const qsizetype count = std::max<qsizetype>(1, lines(width).size());
  return int(std::ceil(count * QFontMetricsF(font()).lineSpacing()));
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  qreal natural = 0;
  for (const QString &part : m_text.split(QLatin1Char('\n')))
    natural = std::max(natural, metrics.horizontalAdvance(part));
  // The widest paragraph is rounded up with a point to spare: 80.3 asks for 82.
  int width = int(std::ceil(natural)) + 1;
  if (m_preferredWidth > 0)
    width = std::min(width, m_preferredWidth);
  // The height is taken at the capped width, so a text held narrower asks for room for its wrapped
  // lines.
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
    // The text is already broken into lines, so drawText() must not break it again.
    painter.drawText(QRectF(0, y, width(), metrics.lineSpacing()), int(m_alignment | Qt::AlignTop) | Qt::TextSingleLine,
                     leftToRight(line, this));
    y += metrics.lineSpacing();
  }
}

void ElidedLabel::changeEvent(QEvent *event) {
  // A new font changes both the line height and the natural width, so layouts have to ask again.
  if (event->type() == QEvent::FontChange)
    updateGeometry();
  QWidget::changeEvent(event);
}

} // namespace vantorell
