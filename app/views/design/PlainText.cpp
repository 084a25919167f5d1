#include "views/design/PlainText.h"
#include <QGuiApplication>

#include "model/text/ShownText.h"
#include "views/design/AccessibleWords.h"
#include "views/design/Theme.h"

#include <QLabel>
#include <QTextDocument>

namespace vantorell {

QLabel *plainLabel(const QString &text, TextStyle style, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  setPlainText(label, text);
  label->setFont(Theme::font(style));
  return label;
}

QString leftToRight(const QString &text, const QWidget *widget) {
  const bool rightToLeft = widget ? widget->isRightToLeft() : QGuiApplication::isRightToLeft();
  // A LEFT-TO-RIGHT MARK at either end: the neutrals and digits at the
  // ends then take the direction of the English words between them.
  if (!rightToLeft || text.isEmpty() || text.startsWith(QChar(0x200E)))
    return text;
  return QChar(0x200E) + text + QChar(0x200E);
}

void setPlainText(QLabel *label, const QString &text) { label->setText(leftToRight(ShownText::sentence(text), label)); }

QString plainToolTip(const QString &text) {
  // A screen reader reads the widget's description without the markup.
  AccessibleWords::install();
  if (text.isEmpty())
    return {};
  return Qt::convertFromPlainText(ShownText::sentence(text));
}

void setPlainAccessibleName(QWidget *widget, const QString &name) {
  renameForScreenReader(widget, ShownText::sentence(name));
}

void renameForScreenReader(QWidget *widget, const QString &name) {
  if (widget->accessibleName() != name)
    widget->setAccessibleName(name);
}

void redescribeForScreenReader(QWidget *widget, const QString &description) {
  if (widget->accessibleDescription() != description)
    widget->setAccessibleDescription(description);
}

void setHelp(QWidget *widget, const QString &help) {
  widget->setToolTip(plainToolTip(help));
  setPlainAccessibleName(widget, help);
}

QString plainActionText(const QString &text) {
  QString shown = ShownText::sentence(text);
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return shown;
}

void makeSecondary(QLabel *label) { label->setForegroundRole(QPalette::PlaceholderText); }

} // namespace vantorell
