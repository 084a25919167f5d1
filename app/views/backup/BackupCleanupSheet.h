#pragma once
// The clean-up sheet over the backup sheet: backed-up files that are no
// longer on the phone, folder by folder, moved to the Trash on request.
//
// The sheet makes its model, a BackupCleanup over the backup sheet's model,
// shows it and calls it: the rows tick and open folders there, the buttons
// show the folder in the file manager and move the ticked folders' files to
// the Trash. It closes when the model's removal ends with a summary. Only
// the keyboard focus among the rows is the sheet's own.

#include "model/backuprules/BackupScan.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace vantorell {

class BackupCleanup;
class BackupCleanupRow;
class BackupSheetModel;
class IconButton;
class SheetScaffold;
class SheetStatus;

class BackupCleanupSheet : public QDialog {
  Q_OBJECT
public:
  static constexpr int kListedFiles = 200;

  BackupCleanupSheet(BackupSheetModel *sheet, QWidget *parent);
  ~BackupCleanupSheet() override;

  // The sheet's model, alive as long as the sheet.
  BackupCleanup *cleanup() const { return m_cleanup; }
  const std::optional<QString> &focusKey() const { return m_focus; }

  // ---- what shows ----
  QList<BackupCleanupRow *> rows() const;
  BackupCleanupRow *row(const QString &key) const;
  IconButton *disclosure(const QString &key) const;
  // The names of the file rows listed under an open folder, and its closing
  // line ("And 1 more."), empty when there is none.
  QStringList fileNames(const QString &key) const;
  QString moreLine(const QString &key) const;
  QPushButton *showButton() const { return m_show; }
  QPushButton *cancelButton() const { return m_cancel; }
  QPushButton *moveButton() const { return m_move; }
  SheetScaffold *scaffold() const { return m_scaffold; }
  SheetStatus *statusLine() const { return m_status; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void rebuild();
  void refreshTexts();
  void setFocusKey(const std::optional<QString> &key);

  BackupCleanup *m_cleanup = nullptr;
  std::optional<QString> m_focus;

  SheetScaffold *m_scaffold = nullptr;
  QWidget *m_list = nullptr;
  QVBoxLayout *m_listLayout = nullptr;
  SheetStatus *m_status = nullptr;
  QPushButton *m_show = nullptr;
  QPushButton *m_cancel = nullptr;
  QPushButton *m_move = nullptr;
};

} // namespace vantorell
