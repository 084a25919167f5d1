#pragma once
// The last section of the backup sheet's ready form: a disclosure row
// "Earlier backups" that opens a panel with the ten latest runs of the backup
// folder's manifest, newest first, each with its finishing time, its outcome
// and, when files failed, "Details"; and below them, after a finished count
// that found backed-up files no longer on the phone, their number and size
// with "Review…". The section only sets the sheet model's flags; the sheet
// presents the run failures and the clean-up from them.

#include "model/backuprules/BackupManifest.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantorell {

class BackupSheetModel;
class SymbolView;

class EarlierBackups : public QWidget {
  Q_OBJECT

public:
  // The most runs listed.
  static constexpr int shownRuns = 10;

  // One listed run, for tests and the automation.
  struct RunRow {
    QWidget *row = nullptr;
    SymbolView *symbol = nullptr;
    QLabel *when = nullptr;
    QLabel *outcome = nullptr;
    QPushButton *details = nullptr; // none without failed files
  };

  // `runs` in the manifest's order, the latest last.
  EarlierBackups(BackupSheetModel *sheet, std::vector<BackupManifest::Run> runs, QWidget *parent = nullptr);

  void setRuns(std::vector<BackupManifest::Run> runs);

  // "1 file is no longer on the phone · 1 byte".
  static QString missingLine(std::int64_t missing, std::int64_t missingBytes);
  // The status symbol's name and accessible label of a run.
  static QString symbolOf(const BackupManifest::Run &run);
  static QString symbolLabel(const BackupManifest::Run &run);

  // What shows.
  QAbstractButton *header() const { return m_header; }
  bool panelShown() const;
  const std::vector<RunRow> &runRows() const { return m_runRows; }
  // The clean-up line's text; empty when there is none.
  QString cleanupText() const;
  QPushButton *reviewButton() const { return m_review; }

private:
  void refresh();
  QWidget *runRow(const BackupManifest::Run &run, const QString &phone);

  // What the panel was last built for.
  struct Shown {
    bool open = false;
    QString phone;
    std::optional<std::pair<std::int64_t, std::int64_t>> missing; // files and bytes
    bool operator==(const Shown &) const = default;
  };

  QPointer<BackupSheetModel> m_sheet;
  std::vector<BackupManifest::Run> m_runs;
  QAbstractButton *m_header;
  QWidget *m_panel;
  QVBoxLayout *m_panelLayout;
  std::optional<Shown> m_shown;
  std::vector<RunRow> m_runRows;
  QLabel *m_cleanup = nullptr;
  QPushButton *m_review = nullptr;
};

} // namespace vantorell
