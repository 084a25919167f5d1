#pragma once
// Windows open within the screen's available area (the screen less panels
// and docks), frame and title bar included, whatever the desktop's font and
// scale make of their sizes. Main thread only.
//
//   window->resize(1040, 680);
//   fitToScreen(*window);

#include <QRect>
#include <QSize>

class QWidget;

namespace vantorell {

// The most room the contents of `window` may take on the screen it is on
// (the primary one before it is shown): the available area less its frame.
QSize screenRoom(const QWidget &window);

// Bounds the size of `window`, and its least size (and a main window's
// content's), to screenRoom(), and moves a shown window whose frame reaches
// past the available area back inside it.
void fitToScreen(QWidget &window);
// The same, but a shown window whose frame reaches past the available area
// goes to `home` (where its frame belongs, e.g. over the window a sheet
// belongs to), kept inside the area, rather than to the nearest place inside
// from where it is: a window manager that is still framing it may report it
// for a moment where it is not (at the screen's corner).
void fitToScreen(QWidget &window, const QRect &home);

} // namespace vantorell
