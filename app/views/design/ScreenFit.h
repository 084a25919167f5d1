#pragma once
// Windows open within the screen's available area (the screen less panels
// and docks), frame and title bar included, whatever the desktop's font and
// scale make of their sizes. Main thread only.
//
//   window->resize(1040, 680);
//   fitToScreen(*window);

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

} // namespace vantorell
