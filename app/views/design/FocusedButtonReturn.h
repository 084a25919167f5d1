#pragma once
// Return and Enter press the push button that has the keyboard focus, in
// every window, as this desktop's dialogs do: a sheet or question marks one
// button as its default, and Return presses it only while the focus is on
// no button (a field, a choice, a list). Without this, a button made not to
// take the default when focused (the sheets keep their default drawn on one
// button) passes Return on to its dialog, which presses the default: a
// person who moved to Cancel and pressed Return would start the copy.
// Installed once for the whole application. Main thread only.

#include <QObject>

class QPushButton;

namespace vantorell {

class FocusedButtonReturn : public QObject {
  Q_OBJECT
public:
  // Installs the one filter on the application; later calls do nothing.
  static void install();
  // Leaves `button` to its own keys: a button that must never answer
  // Return (one that removes files takes a click or Space).
  static void leaveOut(QPushButton *button);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;
};

} // namespace vantorell
