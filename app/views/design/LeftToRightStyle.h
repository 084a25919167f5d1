#pragma once
// The application's sentences are English, written left to right. In a
// right-to-left layout (the desktop's language, or -reverse) a control's
// text drawn as it is reads scrambled at its ends: "Choose…" as "…Choose",
// "Copy 3 files" as "files Copy 3". This style draws the texts of buttons,
// check boxes, labels and other items the desktop's style draws, held
// between LEFT-TO-RIGHT MARKs when they start left to right, so they read as
// written; the marks are in the drawing only, never in a text a screen
// reader gets. Everything else is the desktop's style.

#include <QProxyStyle>

namespace vantorell {

class LeftToRightStyle final : public QProxyStyle {
  Q_OBJECT
public:
  using QProxyStyle::QProxyStyle;

  void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                    const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;

  // `text` as drawn in a paragraph of `direction`: unchanged left to right,
  // or when it starts right to left (a name in a right-to-left script);
  // else each of its lines held between two LEFT-TO-RIGHT MARKs.
  static QString drawn(const QString &text, Qt::LayoutDirection direction);

  // Makes the application's style this one, over the desktop's. Call once,
  // after the application exists and before its windows.
  static void install();
};

} // namespace vantorell
