#pragma once
// A group of choices of which one is chosen (radio buttons, segments read as
// radio buttons): Tab and Shift+Tab come into the group on the chosen one,
// as the arrows then move the choice, and not on the first; with none chosen
// every choice takes the focus.

class QButtonGroup;

namespace vantorell {

void tabToChosen(QButtonGroup *group);

} // namespace vantorell
