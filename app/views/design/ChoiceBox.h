#pragma once
// A pop-up choice (a combo box) in a labelled row, read alike everywhere: the
// row's label is its buddy (its access key and a click on it reach the box)
// and names it, also as the label a screen reader finds through the
// labelled-by relation; its current choice is its value and its text; a
// choice changed with the keys is told as it is made.

class QComboBox;
class QLabel;

namespace vantorell {

void labelChoice(QLabel *label, QComboBox *box);

} // namespace vantorell
