#pragma once
// Window pictures for scripted runs. Main thread only.

#include <QImage>
#include <QString>

class QWidget;

namespace vantorell::automation {

// The picture of `widget` at twice its size (device pixel ratio 2), without
// a window frame; a null image for a widget of no size.
QImage picture(QWidget *widget);

// Writes a PNG picture of `window` (the main window when none is given) to
// `path` and prints "wrote <path> (<window title>)", also when the file could
// not be written. With a sheet open the topmost sheet is drawn alone, at its
// own size; with no window given and no sheet, a visible popover is drawn
// over the window where it stands. No window at all prints "nothing to
// snapshot"; a window of no size writes and prints nothing. The picture has
// no window frame.
void snapshot(const QString &path, QWidget *window = nullptr);

} // namespace vantorell::automation
