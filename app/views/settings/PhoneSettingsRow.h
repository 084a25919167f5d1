#pragma once

#include "model/phone/PhoneRecords.h"

#include <QDateTime>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantorell {

class LocaleDates;

// One remembered phone in the Phones settings pane: its name, a details
// line, its backup line, "Show in File Manager" for a phone with a backup run, and
// either the rename field with Save (in rename mode) or Rename and Forget.
// The pane owns the rename state; the row only reports the buttons.
class PhoneSettingsRow : public QWidget {
  Q_OBJECT

public:
  // `renaming`: the row is in rename mode with `newName` in its field.
  PhoneSettingsRow(const PhoneRecords::Record &record, const LocaleDates &dates, const QDateTime &now, bool renaming,
                   const QString &newName, QWidget *parent = nullptr);

  // The name shown for a record: its local name when it has one, else the
  // name the phone reported.
  static QString displayName(const PhoneRecords::Record &record);
  // "Serial …" + the serial's last six characters + " · last connected " +
  // the date + " · " + the import count and its word.
  static QString detailsLine(const PhoneRecords::Record &record, const LocaleDates &dates, qsizetype imports);

  const QString &serial() const { return m_serial; }
  QLabel *nameLabel() const { return m_name; }
  QLabel *detailsLabel() const { return m_details; }
  QLabel *backupLabel() const { return m_backup; }
  // Null when the phone has no backup record with a last run.
  QPushButton *showInFileManagerButton() const { return m_showInFileManager; }
  // Rename mode only.
  QLineEdit *nameField() const { return m_field; }
  QPushButton *saveButton() const { return m_save; }
  // Outside rename mode only.
  QPushButton *renameButton() const { return m_rename; }
  QPushButton *forgetButton() const { return m_forget; }

Q_SIGNALS:
  void nameEdited(const QString &text);
  void saveClicked();
  void renameClicked();
  void forgetClicked();

private:
  QString m_serial;
  QLabel *m_name;
  QLabel *m_details;
  QLabel *m_backup;
  QPushButton *m_showInFileManager = nullptr;
  QLineEdit *m_field = nullptr;
  QPushButton *m_save = nullptr;
  QPushButton *m_rename = nullptr;
  QPushButton *m_forget = nullptr;
};

} // namespace vantorell
