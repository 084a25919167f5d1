#pragma once
// Return and Enter press a button of the transfers views that has the
// keyboard, as Space does. Outside a dialog Qt's buttons take only Space,
// so Return on "Open in Window" or "Pause" in the popover did nothing.

class QAbstractButton;

namespace vantorell {

void pressOnReturn(QAbstractButton *button);

} // namespace vantorell
