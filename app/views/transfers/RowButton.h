#pragma once
// One button of a transfer row, as the row's rules choose it: what it does,
// its title, its help and whether it can be pressed.

#include <QString>

namespace vantorell {

struct RowButton {
  enum class Action { pause, resume, cancel, show, retry, details, backUpAgain };
  Action action = Action::cancel;
  QString title;
  QString help; // empty: no help
  bool enabled = true;
  bool operator==(const RowButton &) const = default;
};

} // namespace vantorell
