#pragma once
// Opening a phone file here and handing one over to a file manager's drop:
// both copy the one item through the transfer center into a folder of their
// own in the private temporary folder, one folder per call.
//
// The copy is found through the job's report (the file's destination), never
// rebuilt from the name the phone gave: the core may have made that name
// safe, and a name like ".." would point at the folder itself. A reported
// file that does not lie inside the call's folder counts as a copy that
// stopped.
//
// What the desktop does with the copy (dismiss a notice, open a file,
// preview it) goes through a shared outlet that tests replace.

#include "bridge/Entry.h"
#include "bridge/JobSnapshot.h"
#include "model/jobs/FulfilStop.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace vantorell {

class TransferCenter;

class OpenOnComputer {
public:
  // The id of the notice of the file being opened.
  static inline const QString kNoticeId = QStringLiteral("open");

  virtual ~OpenOnComputer() = default;

  // Removes the notices posted with `key`. Main thread.
  virtual void dismissNotice(const QString &key);
  // Opens `file` in its default application; a notice says when none
  // opens it. Main thread.
  virtual void open(const QUrl &file);
  // Whether an application here may open a file named `name`, asked before
  // copying it (FileOpener::mayOpen). Main thread.
  virtual bool mayOpen(const QString &name);
  // Shows `file` in the preview window. Main thread.
  virtual void preview(const QUrl &file);

  // The installed outlet, else the desktop's.
  static OpenOnComputer &shared();
  // Installs `outlet` (not owned); nullptr restores the desktop's.
  static void setShared(OpenOnComputer *outlet);

  // Copies `item` into a new folder of the temporary folder ("open-…" or
  // "preview-…") with a hidden job, then opens the copy (or previews it; a
  // file already copied for a preview in this run, or being copied, is not
  // copied again). Main thread.
  static void openOnComputer(TransferCenter &center, const Entry &item, bool asPreview);
  // Removes the copies made for previews in this run ("preview-…" folders
  // of the temporary folder); the application's quit steps call it, and a
  // later start sweeps those of a run that ended abruptly. Main thread.
  static void removePreviewCopies();
  // Copies `item` to `destination` (a local file or folder, replaced when
  // present) with a hidden job and waits for it; a folder arrives whole.
  // `stop` cancels the job. Off the main thread only, which it hops to
  // briefly; answers the error (a PhoneError or a file error) or nothing.
  static std::exception_ptr fulfil(TransferCenter &center, const Entry &item, const QUrl &destination,
                                   const FulfilStop &stop = {});

  // The file a completed copy made inside `folder`, by the job's report;
  // none when the report names no file there.
  static std::optional<QString> copiedFile(const JobSnapshot &snapshot, const QString &folder);
  // The folder a completed copy of a phone folder made inside `folder`: the
  // one folder there; none when there is not exactly one item, a folder.
  static std::optional<QString> copiedFolder(const QString &folder);
};

} // namespace vantorell
