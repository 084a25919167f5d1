#pragma once
// Return and Enter press the button that has the keyboard focus, in every
// window, as Space and a click do and as this desktop's dialogs do: a push
// button, a tool button, a toolbar's button, a button the design system
// draws. A sheet or question marks one button as its default, and Return
// presses it only while the focus is on no button (a field, a choice, a
// list). Without this, a button made not to take the default when focused
// (the sheets keep their default drawn on one button) passes Return on to
// its dialog, which presses the default: a person who moved to Cancel and
// pressed Return would start the copy; and a button that is no push button
// (a toolbar's, the design system's) does nothing at all on Return.
// Check boxes and radio buttons, and the rows that read as check boxes, keep
// Return for their window, as everywhere here: Space ticks them.
// Installed once for the whole application. Main thread only.

#include <QObject>

class QAbstractButton;

namespace vantorell {

class FocusedButtonReturn : public QObject {
  Q_OBJECT
public:
  // Installs the one filter on the application; later calls do nothing.
  static void install();
  // Whether Return presses `button` while it has the focus.
  static bool answersReturn(const QAbstractButton &button);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;
};

} // namespace vantorell
