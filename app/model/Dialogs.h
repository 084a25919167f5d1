#pragma once
// Every alert and open panel of the application goes through one Dialogs
// object, so that tests and the automation can answer them. Main thread only.
// Until the window layer installs its dialogs, a stand-in logs each request
// and answers as if it was dismissed.

#include "model/Alert.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>

class QWidget;

namespace vantorell {

struct OpenPanelOptions {
  QString title;
  QString message;
  QString prompt; // the text of the confirming button
  QUrl directory; // where the panel starts
  bool chooseFiles = true;
  bool chooseDirectories = false;
  bool allowsMultiple = false;
  bool canCreateDirectories = false;

  // A panel that chooses one folder and may create one, starting at
  // `directory` (none: where the desktop starts it).
  static OpenPanelOptions folder(const QUrl &directory = {}, const QString &prompt = {}) {
    OpenPanelOptions options;
    options.prompt = prompt;
    options.directory = directory;
    options.chooseFiles = false;
    options.chooseDirectories = true;
    options.canCreateDirectories = true;
    return options;
  }
};

class Dialogs {
public:
  virtual ~Dialogs() = default;

  // Shows `alert` as a sheet on `window` (window-modal), or application-modal
  // when `window` is null, and answers when the user closes it.
  virtual QCoro::Task<AlertAnswer> alert(Alert alert, QWidget *window) = 0;
  // Runs `alert` application-modal and returns when the user closes it.
  virtual AlertAnswer runModal(const Alert &alert) = 0;
  // An open panel, as a sheet on `window` when there is one; the chosen
  // files or folders, empty when cancelled.
  virtual QCoro::Task<QList<QUrl>> openPanel(OpenPanelOptions options, QWidget *window) = 0;
  // The desktop's alert sound.
  virtual void beep() = 0;

  // The questions before something is deleted for good. The answers of a
  // script run differ from what the user would pick, so installed dialogs
  // may answer them on their own; by default they are plain alerts.
  // Before items on the phone go: a sheet on `window` when there is one,
  // else application-modal.
  virtual QCoro::Task<AlertAnswer> confirmDelete(Alert alert, QWidget *window);
  // Before files on this computer go right away (no Trash): application-modal.
  virtual AlertAnswer confirmDeleteRightAway(const Alert &alert);

  static Dialogs &shared();
  // Installs `dialogs` (not owned); nullptr restores the stand-in.
  static void setShared(Dialogs *dialogs);
};

} // namespace vantorell
