#pragma once
// A "Choose…" button beside the folder it chose is read with that folder: a
// screen reader that lands on the button hears where things go ("Now
// ~/Downloads/Pixel 8"), and hears it again when the focus comes back to the
// button after its folder panel closes. The shown path beside the button is
// plain text that the keyboard never reaches.

class QWidget;
class QString;

namespace vantorell {

// The words read after the button's name for `path` (empty: none chosen).
QString spokenFolder(const QString &path);
// Gives `button` those words as its description.
void describeFolder(QWidget *button, const QString &path);

} // namespace vantorell
