#pragma once
// An alert as the application asks for it: what Dialogs shows and what the
// automation can read and answer instead.

#include <QString>
#include <QStringList>

namespace vantorell {

struct Alert {
  enum class Style { informational, warning, critical };

  Style style = Style::warning;
  QString message;         // the bold first line
  QString informativeText; // the smaller text below it
  QStringList buttons;     // in order; the first is the default button
  QString suppressionText; // the text of a checkbox below, none when empty
  friend bool operator==(const Alert &, const Alert &) = default;
};

// How the user closed an alert.
struct AlertAnswer {
  int button = -1;         // index into Alert::buttons; -1 when closed without one
  bool suppressed = false; // the suppression checkbox was ticked
  friend bool operator==(const AlertAnswer &, const AlertAnswer &) = default;
};

} // namespace vantorell
