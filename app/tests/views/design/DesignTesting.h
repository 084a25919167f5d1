#pragma once
// Shared by the design system's tests: painting without any icon theme, so
// every glyph is the painted stand-in, and reading colours out of grabs.

#include "views/design/Theme.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QTextDocument>
#include <QWidget>

namespace vantorell::test {

// Sets the appearance back to the system's when it goes.
struct AppearanceGuard {
  ~AppearanceGuard() { Theme::setAppearance(Appearance::system); }
};

// No icon theme while it lives.
class NoIconTheme {
public:
  NoIconTheme() : theme_(QIcon::themeName()), fallback_(QIcon::fallbackThemeName()) {
    QIcon::setThemeName(QStringLiteral("vantorell-no-such-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("vantorell-no-such-theme"));
  }
  ~NoIconTheme() {
    QIcon::setThemeName(theme_);
    QIcon::setFallbackThemeName(fallback_);
  }
  NoIconTheme(const NoIconTheme &) = delete;
  NoIconTheme &operator=(const NoIconTheme &) = delete;

private:
  QString theme_;
  QString fallback_;
};

// The widget painted at one device pixel per point.
inline QImage grabbed(QWidget &widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// `over` composited on the opaque `under`.
inline QColor over(const QColor &top, const QColor &under) {
  const qreal a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                          float(top.greenF() * a + under.greenF() * (1 - a)),
                          float(top.blueF() * a + under.blueF() * (1 - a)));
}

// Whether two colours differ by at most `tolerance` in every channel.
inline bool near(const QColor &a, const QColor &b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A palette whose Window colour is light or dark.
inline QPalette paletteWithWindow(const QColor &window) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  return palette;
}

} // namespace vantorell::test
