#pragma once
// What one backup run failed to copy, with the reasons; read only. One
// entry per failure the manifest kept (at most 500), then a line that counts
// the rest. Its one button, "Done", answers Return and closes it; so does
// Escape.

#include "model/backuprules/BackupManifest.h"

#include <QDialog>
#include <QTimeZone>

class QLabel;
class QPushButton;

namespace vantorell {

class SheetScaffold;

class BackupRunFailures : public QDialog {
  Q_OBJECT
public:
  BackupRunFailures(const BackupManifest::Run &run, QWidget *parent);
  // The same, with the end of the run written in `zone`.
  BackupRunFailures(const BackupManifest::Run &run, const QTimeZone &zone, QWidget *parent);

  // "12 files weren't backed up".
  static QString title(const BackupManifest::Run &run);
  // The error's message, with its MTP code as " (0x201D)" when it has one.
  static QString errorLine(const PhoneError &error);

  // What shows.
  QString titleText() const;
  QString subtitleText() const;
  // Each entry's three lines: name, error, path.
  QList<QStringList> entries() const;
  // The closing line ("And 704 more."), empty when there is none.
  QString moreLine() const;
  int dividers() const;
  QPushButton *doneButton() const { return m_done; }
  SheetScaffold *scaffold() const { return m_scaffold; }

private:
  SheetScaffold *m_scaffold = nullptr;
  QWidget *m_list = nullptr;
  QLabel *m_more = nullptr;
  QPushButton *m_done = nullptr;
};

} // namespace vantorell
