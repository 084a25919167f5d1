#pragma once
// The backup sheet's choice of what to copy: the phone's top folders under
// five fixed groups, each group a row whose tick box ticks or unticks all of
// its folders, and, on demand, the folders as indented rows beneath their
// group. The ticks are the sheet model's `unticked` set; the section only
// calls the model's toggles. After a finished count the rows carry sizes.
//
// Keys: Up and Down move the focus between rows, Right shows and Left hides
// the folder rows, Space ticks or unticks the focused row (auto-repeat
// included); Ctrl+A ticks every folder and Ctrl+Shift+A unticks every one,
// also the hidden ones, while the dialog is active.

#include "model/backup/BackupGroup.h"
#include "model/backuprules/BackupFolder.h"
#include "views/design/FormSection.h"

#include <QPointer>
#include <QStringList>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace vantorell {

class BackupSheetModel;
class ChecklistRow;

class WhatSection : public FormSection {
  Q_OBJECT

public:
  static inline const QString groupPrefix = QStringLiteral("group:");

  explicit WhatSection(BackupSheetModel *sheet, QWidget *parent = nullptr);

  // The groups to which at least one of `folders` belongs, in the fixed
  // order.
  static std::vector<BackupGroup> shownGroups(const std::vector<BackupFolder> &folders);
  // A folder's group: the root files are `other`.
  static BackupGroup groupOf(const BackupFolder &folder);
  static QString groupTitle(BackupGroup group);
  // The ids of the rows in the order they show.
  QStringList rowIds(const std::vector<BackupGroup> &groups, const std::vector<BackupFolder> &folders) const;
  // Carries out one key press; answers whether it was handled.
  bool key(int key, const QStringList &rows);

  // The id of the focused row; none at first.
  const std::optional<QString> &focusValue() const { return m_focus; }
  // Sets the focus value and focuses its row when one shows.
  void setFocusValue(const std::optional<QString> &focus);

  // What shows.
  QList<ChecklistRow *> rows() const;
  ChecklistRow *row(const QString &id) const;
  QPushButton *foldersButton() const { return m_foldersButton; }
  bool showsReading() const;
  QShortcut *tickAllShortcut() const { return m_tickAll; }
  QShortcut *untickAllShortcut() const { return m_untickAll; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void refresh();
  // Keys a key press goes through the handler with.
  static bool handles(int key);
  bool keyEvent(QKeyEvent *event);
  void tickAll();
  void markFocused();

  QPointer<BackupSheetModel> m_sheet;
  std::optional<QString> m_focus;
  QPushButton *m_foldersButton;
  QWidget *m_rowsBox;
  QVBoxLayout *m_rowsLayout;
  QWidget *m_reading;
  QList<ChecklistRow *> m_rows;
  QShortcut *m_tickAll;
  QShortcut *m_untickAll;
  bool m_syncing = false;
};

} // namespace vantorell
