#include "views/design/ChoiceRingStyle.h"

#include "views/design/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOption>

#include <algorithm>

namespace vantorell {

QColor ChoiceRingStyle::ring(const QPalette &palette) {
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  const bool dark = Theme::isDark(palette);
  const QColor sheet = Theme::sheetBackground().resolve(palette, dark);
  // A sheet's cards are raised: their translucent fill over the sheet (or
  // the window) is lighter in the dark appearance than either.
  const QColor raised = Theme::raised().resolve(palette, dark);
  const auto over = [&raised](const QColor &ground) {
    const float alpha = raised.alphaF();
    const auto mix = [alpha](float top, float below) { return top * alpha + below * (1 - alpha); };
    return QColor::fromRgbF(mix(raised.redF(), ground.redF()), mix(raised.greenF(), ground.greenF()),
                            mix(raised.blueF(), ground.blueF()));
  };
  const QColor grounds[] = {window, palette.color(QPalette::Active, QPalette::Base), sheet, over(sheet), over(window)};
  const auto blended = [&](float weight) {
    const auto mix = [weight](float a, float b) { return a * weight + b * (1 - weight); };
    return QColor::fromRgbF(mix(text.redF(), window.redF()), mix(text.greenF(), window.greenF()),
                            mix(text.blueF(), window.blueF()));
  };
  for (float weight = 0.4f; weight < 1.0f; weight += 0.05f) {
    const QColor ink = blended(weight);
    if (std::all_of(std::begin(grounds), std::end(grounds),
                    [&](const QColor &ground) { return Theme::contrast(ink, ground) >= 3.0; }))
      return ink;
  }
  return text;
}

void ChoiceRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                    const QWidget *widget) const {
  // The box around a focused choice's words: the style's own is a darker
  // window colour, all but lost on a dark card. Here it is a crisp line in
  // the ring's colour, which keeps 3:1 on every ground a choice sits on.
  if (element == PE_FrameFocusRect && option && painter && Theme::isDark(option->palette) &&
      (qobject_cast<const QRadioButton *>(widget) || qobject_cast<const QCheckBox *>(widget))) {
    if (!(option->state & State_KeyboardFocusChange))
      return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(ring(option->palette), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  const bool radio = element == PE_IndicatorRadioButton;
  if ((!radio && element != PE_IndicatorCheckBox) || !option || !painter || !(option->state & QStyle::State_Off) ||
      !Theme::isDark(option->palette))
    return;
  // Only where the style's own outline is too faint: the dark appearance.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  QColor ink = ring(option->palette);
  if (!(option->state & QStyle::State_Enabled))
    ink.setAlphaF(0.5f);
  painter->setPen(QPen(ink, 1.5));
  painter->setBrush(Qt::NoBrush);
  const QRectF box = QRectF(option->rect).adjusted(1.25, 1.25, -1.25, -1.25);
  const qreal side = std::min(box.width(), box.height());
  const QRectF square(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  if (radio)
    painter->drawEllipse(square);
  else
    painter->drawRoundedRect(square, 2, 2);
  painter->restore();
}

void ChoiceRingStyle::install() {
  static const bool installed = [] {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
      return false;
    // The proxy takes the style the application has now as its base.
    QApplication::setStyle(new ChoiceRingStyle(QApplication::style()));
    return true;
  }();
  (void)installed;
}

} // namespace vantorell
