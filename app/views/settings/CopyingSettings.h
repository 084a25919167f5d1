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

  QUrl copyFolder() const { return m_copyFolder; }
  QUrl importFolder() const { return m_importFolder; }
  PathText *copyPath() const { return m_copyPath; }
  PathText *importPath() const { return m_importPath; }
  QPushButton *chooseCopyButton() const { return m_chooseCopy; }
  QPushButton *chooseImportButton() const { return m_chooseImport; }
  QComboBox *sameNamesPicker() const { return m_sameNames; }

  // Asks for a folder with the folder panel titled `title`, starting at
  // `start` (the folder shown); none when cancelled.
  static QCoro::Task<std::optional<QUrl>> choose(QUrl start, QString title);

private:
  // Asks for a folder; one chosen becomes the pane's `folder`, shows in its
  // `path` (while the pane is there) and is stored with `store`.
  QCoro::Task<void> chooseFolder(QUrl CopyingSettings::*folder, PathText *CopyingSettings::*path,
                                 void (*store)(const QUrl &));

  QUrl m_copyFolder;
  QUrl m_importFolder;
  PathText *m_copyPath;
  PathText *m_importPath;
  QPushButton *m_chooseCopy;
  QPushButton *m_chooseImport;
  QComboBox *m_sameNames;
};

} // namespace vantorell
