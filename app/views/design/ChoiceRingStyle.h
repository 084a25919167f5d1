#pragma once
// An unticked radio button or check box keeps a ring that can be seen: the
// desktop's style draws it in the dark appearance as a dark disc on a dark
// card, so which choice is on can't be told by its look. This style draws
// the style's own indicator, then, where it is unticked, a ring strong
// enough (3:1) against the grounds it sits on, and around a focused one's
// words a box as strong. Everything else is the style below it.

#include <QProxyStyle>

namespace vantorell {

class ChoiceRingStyle final : public QProxyStyle {
  Q_OBJECT
public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

  // The ring's colour for `palette`: the text blended into the window until
  // it keeps 3:1 against the window, the base, a sheet's background and a
  // sheet's raised card.
  static QColor ring(const QPalette &palette);

  // Makes the application's style this one, over the style it has now.
  // Call once, after the application's style is set and before its windows.
  static void install();
};

} // namespace vantorell
