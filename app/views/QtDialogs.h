#pragma once
// The application's dialogs on the desktop: alerts as message boxes (plain
// text, the first button the default, "Cancel" cancels and "Delete" is
// marked destructive, the suppression checkbox when asked), a non-native
// file dialog that takes files and folders together, and the desktop's beep.
// An alert with a window is window-modal on it, else application-modal.

#include "model/Dialogs.h"

#include <memory>

class QFileDialog;
class QMessageBox;

namespace vantorell {

class QtDialogs final : public Dialogs {
public:
  QCoro::Task<AlertAnswer> alert(Alert alert, QWidget *window) override;
  AlertAnswer runModal(const Alert &alert) override;
  QCoro::Task<QList<QUrl>> openPanel(OpenPanelOptions options, QWidget *window) override;
  void beep() override;

  // The message box for `alert` (not shown), with `window` as its parent.
  static std::unique_ptr<QMessageBox> messageBox(const Alert &alert, QWidget *window);
  // The answer of a closed message box made by messageBox().
  static AlertAnswer answerOf(const QMessageBox &box, const Alert &alert);
  // The file dialog for `options` (not shown). Its chosen files and folders
  // are read with chosenUrls().
  static std::unique_ptr<QFileDialog> filePanel(const OpenPanelOptions &options, QWidget *window);
  static QList<QUrl> chosenUrls(const QFileDialog &panel);
};

} // namespace vantorell
