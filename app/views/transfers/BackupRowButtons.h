#pragma once
// The buttons of a backup job's row: cancelling a backup that waits for its
// phone; pausing, resuming and cancelling one under way; and, once it has
// ended, its failures, the next backup and its folder. The sheet buttons act
// on the row's window, or, in the transfers window, on the first browser
// window still open. Main thread only.

#include "views/transfers/RowButton.h"

#include <functional>
#include <vector>

namespace vantorell {

class BrowserModel;
class TransferJob;

class BackupRowButtons {
public:
  BackupRowButtons() = delete;

  // The buttons for the job as it is now, in order. "Show" asks the disk
  // whether the backup folder is there.
  static std::vector<RowButton> buttons(const TransferJob &job);
  // The window whose sheet "Details" and "Back Up Again" set: `model`, else
  // the first browser window still open; null when there is none.
  static BrowserModel *targetWindow(BrowserModel *model);
  // Where the first browser window still open is asked for; the shell sets
  // it at start (none: there is no window to act on).
  static void setFirstWindow(std::function<BrowserModel *()> first);
  // "Details": the failures sheet of the job over the target window.
  static void openFailures(const TransferJob &job, BrowserModel *model);
  // "Back Up Again": the backup sheet over the target window.
  static void backUpAgain(BrowserModel *model);
};

} // namespace vantorell
