#pragma once
// One card of the stack of notices at the bottom of a browser window: a
// running or finished transfer job, or a short notice such as an error.

#include "model/notices/ToastTone.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantorell {

struct ToastItem {
  using Tone = ToastTone;

  QString id;     // "job:" or "notice:" and a key; the card's identity across updates
  QString symbol; // the name of the symbol at the card's left edge
  QString title;
  // The title as a screen reader reads it: a running job's title counts its
  // steps ("Copying 3 of 10 files to Downloads · 25 %"), its spoken title
  // does not ("Copying 10 files to Downloads"), so the card is not renamed
  // at every step. Empty: the title.
  QString spokenTitle;
  std::optional<QString> detail;  // the second line
  std::optional<double> progress; // the fraction done, 0 to 1; none draws no bar
  Tone tone = Tone::running;
  bool paused = false; // the card offers "Resume" in place of "Pause"
  bool canPause = false;
  bool canCancel = false;
  bool canShow = false;
  QString showTitle;  // the show button's label ("Show", "Show in File Manager")
  QList<QUrl> reveal; // a notice's files that its show button selects in the file manager

  bool operator==(const ToastItem &) const = default;
};

} // namespace vantorell
