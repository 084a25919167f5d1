#pragma once
// The backup sheet's destination: the folder here that receives the backup,
// a "Choose…" button that opens the folder panel, and captions on what
// happens in that folder and on folders that sync with iCloud. A chosen
// folder goes straight to the sheet model, which inspects it and counts the
// phone again.

#include "views/design/FormSection.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

class QPushButton;

namespace vantorell {

class BackupSheetModel;
class ElidedLabel;
class PathText;

class WhereSection : public FormSection {
  Q_OBJECT

public:
  static inline const QString iCloudPart = QStringLiteral("/Library/Mobile Documents/");

  explicit WhereSection(BackupSheetModel *sheet, QWidget *parent = nullptr);

  // Runs the folder panel and hands the chosen folder to the model: the
  // folder, then inspect(), then rescan(). A cancelled panel changes
  // nothing.
  QCoro::Task<void> choose();
  // Where the panel opens for `folder`: the nearest existing ancestor of its
  // parent, "/" at worst.
  static QString panelStart(const QString &folder);

  // What shows.
  PathText *pathText() const { return m_path; }
  bool pathDimmed() const;
  QPushButton *chooseButton() const { return m_choose; }
  // The folder caption; empty when none shows.
  QString caption() const;
  bool showsICloud() const;

private:
  void refresh();

  QPointer<BackupSheetModel> m_sheet;
  PathText *m_path;
  QPushButton *m_choose;
  ElidedLabel *m_caption;
  ElidedLabel *m_iCloud;
};

} // namespace vantorell
