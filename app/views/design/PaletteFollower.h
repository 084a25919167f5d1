#pragma once
// Keeps the colours a widget takes from the theme when it is built (a tinted
// label, a prominent button, a symbol drawn into an icon) in step with the
// palette: they are worked out now and again whenever the palette the widget
// paints with changes, whether the desktop's palette changed or an
// appearance was forced. Colours resolved while painting need none of this.
//
//   keepColors(button, [button] {
//     return OwnColors{{QPalette::Button, Theme::accent(button)}, {QPalette::ButtonText, Qt::white}};
//   });

#include <QColor>
#include <QPalette>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace vantorell {

using OwnColors = std::vector<std::pair<QPalette::ColorRole, QColor>>;

// Runs `apply` now and after every palette change of `widget`, for as long as
// the widget lives. A palette that `apply` itself sets runs nothing again.
void followPalette(QWidget *widget, std::function<void()> apply);

// Gives `widget` the colours `colors` answers, for those roles only (every
// other role stays inherited), now and after every palette change.
void keepColors(QWidget *widget, std::function<OwnColors()> colors);

// Sets `colors` as `widget`'s own, every other role inherited (a copy of
// the widget's palette would fix every role a fixed appearance sets).
void setOwnColors(QWidget *widget, const OwnColors &colors);

} // namespace vantorell
