#include "views/design/PlainText.h"

#include "views/design/AccessibleWords.h"
#include "views/design/Theme.h"

#include <QLabel>
#include <QTextDocument>

namespace vantorell {

QLabel *plainLabel(const QString &text, TextStyle style, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(Theme::font(style));
  return label;
}

QString plainToolTip(const QString &text) {
  // A screen reader reads the widget's description without the markup.
  AccessibleWords::install();
  if (text.isEmpty())
    return {};
  return Qt::convertFromPlainText(text);
}

void setHelp(QWidget *widget, const QString &help) {
  widget->setToolTip(plainToolTip(help));
  widget->setAccessibleName(help);
}

QString plainActionText(const QString &text) {
  QString shown = text;
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return shown;
}

void makeSecondary(QLabel *label) { label->setForegroundRole(QPalette::PlaceholderText); }

} // namespace vantorell
