#include "views/backup/BackupCleanupSheet.h"

#include "model/backup/BackupSheetModel.h"

namespace vantorell {

BackupCleanupSheet::BackupCleanupSheet(BackupSheetModel *sheet, QWidget *parent) : QDialog(parent) {
  Q_UNUSED(sheet);
  setWindowTitle(QStringLiteral("Clean Up"));
}

} // namespace vantorell
