/*
 * Adds direction marks to item text at the moment it is painted. The drawing override finds the
 * layout direction, passes the text through the static helper and hands the result to the proxied
 * style, so the text a widget stores is not touched. The installer puts this proxy over the style
 * already in use.
 */
#include "views/design/LeftToRightStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStringList>

namespace vantorell {

QString LeftToRightStyle::drawn(const QString &text, Qt::LayoutDirection direction) {
  if (direction != Qt::RightToLeft || text.isEmpty() || text.isRightToLeft())
    return text;
  const QChar mark(0x200E);
  QStringList lines = text.split(QLatin1Char('\n'));
  // Each line is a bidirectional paragraph of its own, so one pair of marks round the whole text
  // would not hold the inner lines. "Copy\n\nPaste" gets a pair round each word and none on the
  // empty line.
  for (QString &line : lines)
    if (!line.isEmpty() && !line.startsWith(mark))
      line = mark + line + mark;
  return lines.join(QLatin1Char('\n'));
}

void LeftToRightStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                                    bool enabled, const QString &text, QPalette::ColorRole textRole) const {
  const Qt::LayoutDirection direction = painter ? painter->layoutDirection() : QGuiApplication::layoutDirection();
  QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, drawn(text, direction), textRole);
}

void LeftToRightStyle::install() {
  // The lambda runs once and its answer is kept, false included: a call before the QApplication
  // exists uses up the only attempt.
  static const bool installed = [] {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
      return false;
    // Over the style the application would have had: the proxy takes it.
    QApplication::setStyle(new LeftToRightStyle(QApplication::style()->name()));
    return true;
  }();
  (void)installed;
}

} // namespace vantorell
