#pragma once

#include "model/SameNames.h"

#include <qcoro/qcorotask.h>

#include <QUrl>
#include <QWidget>

#include <optional>

class QComboBox;
class QPushButton;

namespace vantorell {

class PathText;

// The Copying settings pane: the folder copies to this computer land in, the
// folder imports land in, and what a copy does with names already taken.
// The sheets start from these. Seeded from the preferences when made; a
// folder is stored the moment the user confirms the folder panel, the
// policy the moment it changes.
class CopyingSettings : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHeight = 230;

  explicit CopyingSettings(QWidget *parent = nullptr);

  QUrl copyFolder() const { return copyFolder_; }
  QUrl importFolder() const { return importFolder_; }
  PathText *copyPath() const { return copyPath_; }
  PathText *importPath() const { return importPath_; }
  QPushButton *chooseCopyButton() const { return chooseCopy_; }
  QPushButton *chooseImportButton() const { return chooseImport_; }
  QComboBox *sameNamesPicker() const { return sameNames_; }

  // Asks for a folder with the folder panel; none when cancelled.
  static QCoro::Task<std::optional<QUrl>> choose();

private:
  // Asks for a folder; one chosen becomes the pane's `folder`, shows in its
  // `path` (while the pane is there) and is stored with `store`.
  QCoro::Task<void> chooseFolder(QUrl CopyingSettings::*folder, PathText *CopyingSettings::*path,
                                 void (*store)(const QUrl &));

  QUrl copyFolder_;
  QUrl importFolder_;
  PathText *copyPath_;
  PathText *importPath_;
  QPushButton *chooseCopy_;
  QPushButton *chooseImport_;
  QComboBox *sameNames_;
};

} // namespace vantorell
