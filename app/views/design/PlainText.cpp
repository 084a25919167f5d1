#include "views/design/PlainText.h"
#include <QGuiApplication>

#include "model/text/ShownText.h"
#include "views/design/AccessibleWords.h"
#include "views/design/Theme.h"

#include <QLabel>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>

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

namespace {

// The accessible name a label was given because its text holds marks.
constexpr const char *kUnmarkedName = "vantorell.unmarkedName";

// A label whose text holds marks for drawing is read by the words alone;
// one whose name was given so loses it again when its text holds none.
void readWithoutMarks(QLabel *label, const QString &shown) {
  const QString words = withoutDrawingMarks(shown);
  const QString given = label->property(kUnmarkedName).toString();
  const bool ours = label->accessibleName().isEmpty() || label->accessibleName() == given;
  if (!ours)
    return;
  if (words != shown) {
    label->setProperty(kUnmarkedName, words);
    renameForScreenReader(label, words);
  } else if (!given.isEmpty()) {
    label->setProperty(kUnmarkedName, QVariant());
    label->setAccessibleName(QString());
  }
}

} // namespace

void setPlainText(QLabel *label, const QString &text) {
  const QString shown = leftToRight(ShownText::sentence(text), label);
  label->setText(shown);
  readWithoutMarks(label, shown);
}

void setLeftToRightText(QLabel *label, const QString &text) {
  const QString shown = leftToRight(text, label);
  label->setText(shown);
  readWithoutMarks(label, shown);
}

QString isolatedForDrawing(const QString &text) {
  const bool rightToLeft = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    const QChar::Direction direction = c.direction();
    return direction == QChar::DirR || direction == QChar::DirAL;
  });
  if (!rightToLeft)
    return text;
  return QChar(0x2068) + text + QChar(0x2069);
}

QString withoutDrawingMarks(const QString &text) {
  QString words;
  words.reserve(text.size());
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (code == 0x200E || code == 0x200F || code == 0x061C || (code >= 0x2066 && code <= 0x2069))
      continue;
    words.append(c);
  }
  return words;
}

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

void makeSecondary(QLabel *label) {
  label->setForegroundRole(QPalette::PlaceholderText);
  Theme::keepSecondary(label);
}

} // namespace vantorell
