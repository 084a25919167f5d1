#pragma once
// The clean-up sheet over the backup sheet: backed-up files that are no
// longer on the phone, folder by folder, moved to the Trash on request.

#include <QDialog>

namespace vantorell {

class BackupSheetModel;

class BackupCleanupSheet : public QDialog {
  Q_OBJECT
public:
  BackupCleanupSheet(BackupSheetModel *sheet, QWidget *parent);
};

} // namespace vantorell
