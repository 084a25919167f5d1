#include "views/backup/BackupRunFailures.h"

namespace vantorell {

BackupRunFailures::BackupRunFailures(const BackupManifest::Run &run, QWidget *parent) : QDialog(parent) {
  Q_UNUSED(run);
  setWindowTitle(QStringLiteral("Backup Problems"));
}

} // namespace vantorell
