#pragma once
// What a copy to this computer does after its sheet closed when the user
// asked to be asked about same names: the window's status line says the scan
// runs, the scan looks for files whose names are taken, and then either the
// copy starts at once (no clash, keeping both), or the questions go into the
// window's conflict queue and, 0.3 s later, the conflict dialog opens; its
// last answer starts the copy.
//
// A scan that ends while the window's conflict dialog still has questions
// (or is about to open with them) holds its own until that queue is answered
// or the dialog is gone, so no copy's questions are thrown away. Nor does it
// close another sheet the user is filling in: its dialog waits until no
// sheet is shown.

#include "bridge/Entry.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

namespace vantorell {

class BrowserModel;
class ConnectedPhone;

class SameNameRoad {
public:
  SameNameRoad() = delete;

  // The wait between filling the queue and opening the dialog.
  static constexpr std::chrono::milliseconds kDialogDelay{300};
  static inline const QString kChecking = QStringLiteral("Checking for files with the same name…");

  // Runs the road for `entries` copied into `target` from `phone`. Nothing
  // cancels it; it ends early only when the window goes.
  static QCoro::Task<void> run(QPointer<BrowserModel> model, std::vector<Entry> entries, QUrl target,
                               std::shared_ptr<ConnectedPhone> phone, bool deleteAfter, bool reveal);
  // Starts run() without anyone awaiting it.
  static void start(BrowserModel *model, std::vector<Entry> entries, QUrl target, std::shared_ptr<ConnectedPhone> phone,
                    bool deleteAfter, bool reveal);

  // Whether a newer road must wait before it fills the window's queue: the
  // queue has questions and its dialog is shown or about to open.
  static bool mustHold(const BrowserModel &model);
};

} // namespace vantorell
