#pragma once
// After a window of its own (a folder panel, a question) closes, the keyboard
// goes back to the control that opened it, in its window made active again:
// a window manager, or a panel whose typed folder was completed, can leave
// the window active with nothing focused, and then Tab and Return do nothing.

class QWidget;

namespace vantorell {

void giveKeyboardBack(QWidget *control);

} // namespace vantorell
