#pragma once
// What one backup run failed to copy, with the reasons; read only.

#include "model/backup/BackupManifest.h"

#include <QDialog>

namespace vantorell {

class BackupRunFailures : public QDialog {
  Q_OBJECT
public:
  BackupRunFailures(const BackupManifest::Run &run, QWidget *parent);
};

} // namespace vantorell
