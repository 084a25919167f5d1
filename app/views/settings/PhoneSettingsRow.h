#pragma once

#include "model/PhoneRecords.h"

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
  PhoneSettingsRow(const PhoneRecords::Record &record, const LocaleDates &dates, const QDateTime &now,
                   bool renaming, const QString &newName, QWidget *parent = nullptr);

  // The name shown for a record: its local name when it has one, else the
  // name the phone reported.
  static QString displayName(const PhoneRecords::Record &record);
  // "Serial …" + the serial's last six characters + " · last connected " +
  // the date + " · " + the import count and its word.
  static QString detailsLine(const PhoneRecords::Record &record, const LocaleDates &dates, qsizetype imports);

  const QString &serial() const { return serial_; }
  QLabel *nameLabel() const { return name_; }
  QLabel *detailsLabel() const { return details_; }
  QLabel *backupLabel() const { return backup_; }
  // Null when the phone has no backup record with a last run.
  QPushButton *showInFinderButton() const { return showInFinder_; }
  // Rename mode only.
  QLineEdit *nameField() const { return field_; }
  QPushButton *saveButton() const { return save_; }
  // Outside rename mode only.
  QPushButton *renameButton() const { return rename_; }
  QPushButton *forgetButton() const { return forget_; }

Q_SIGNALS:
  void nameEdited(const QString &text);
  void saveClicked();
  void renameClicked();
  void forgetClicked();

private:
  QString serial_;
  QLabel *name_;
  QLabel *details_;
  QLabel *backup_;
  QPushButton *showInFinder_ = nullptr;
  QLineEdit *field_ = nullptr;
  QPushButton *save_ = nullptr;
  QPushButton *rename_ = nullptr;
  QPushButton *forget_ = nullptr;
};

} // namespace vantorell
