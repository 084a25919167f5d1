/*
 * Chooses the buttons of a backup's row from the job's state and carries out two of them in a
 * browser window. A row that waits or runs offers ways to stop or hold it; a finished one offers
 * what can be done with its result. The actions use the window they are given or else ask a
 * callback for one, and do nothing when neither yields a window.
 */
#include "views/transfers/BackupRowButtons.h"

#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "model/jobs/TransferJob.h"
#include "platform/FolderPresence.h"

namespace vantorell {

std::vector<RowButton> BackupRowButtons::buttons(const TransferJob &job) {
  using Action = RowButton::Action;
  using State = JobSnapshot::State;
  std::vector<RowButton> buttons;
  const JobSnapshot &snapshot = job.snapshot();
  if (job.waiting()) {
    buttons.push_back(
        {Action::cancel, QStringLiteral("Cancel"), QStringLiteral("Stop waiting; the files copied so far stay")});
    return buttons;
  }
  if (job.running()) {
    // A scan can only be cancelled: neither Pause nor Resume is added in that phase.
    const bool scanning = snapshot.progress.phase == QStringLiteral("scanning");
    if (snapshot.state == State::running && !scanning)
      buttons.push_back({Action::pause, QStringLiteral("Pause"), {}});
    else if (snapshot.state == State::paused && !scanning)
      buttons.push_back({Action::resume, QStringLiteral("Resume"), {}});
    buttons.push_back({Action::cancel, QStringLiteral("Cancel"),
                       QStringLiteral("Stops now; what was copied stays and the next backup continues")});
    return buttons;
  }
  const bool failedFiles = !job.report().transfer.failed.empty();
  if (failedFiles)
    buttons.push_back({Action::details, QStringLiteral("Details"), {}});
  // A completed backup with failed files gets Details and Back Up Again; a completed one without
  // them gets at most Show.
  if (snapshot.state != State::completed || failedFiles)
    buttons.push_back({Action::backUpAgain, QStringLiteral("Back Up Again"), {}});
  // A folder check that gives no answer counts as no folder, so Show is left out.
  if (const auto &folder = job.destination();
      folder && folder->isLocalFile() && folderThereWithin(folder->toLocalFile()).value_or(false))
    buttons.push_back({Action::show, QStringLiteral("Show"), {}});
  return buttons;
}

namespace {

// The static is returned by reference, so the setter and the readers share one callback, which is
// empty until set.
std::function<BrowserModel *()> &backupRowFirstWindow() {
  static std::function<BrowserModel *()> first;
  return first;
}

} // namespace

void BackupRowButtons::setFirstWindow(std::function<BrowserModel *()> first) {
  backupRowFirstWindow() = std::move(first);
}

BrowserModel *BackupRowButtons::targetWindow(BrowserModel *model) {
  if (model)
    return model;
  return backupRowFirstWindow() ? backupRowFirstWindow()() : nullptr;
}

void BackupRowButtons::openFailures(const TransferJob &job, BrowserModel *model) {
  BrowserModel *target = targetWindow(model);
  if (!target)
    return;
  target->setShowTransfers(false);
  target->sheets().setSheet(BrowserSheet::failures(job.id()));
}

void BackupRowButtons::backUpAgain(BrowserModel *model) {
  BrowserModel *target = targetWindow(model);
  if (!target)
    return;
  target->setShowTransfers(false);
  target->sheets().setSheet(BrowserSheet::backup());
}

} // namespace vantorell
