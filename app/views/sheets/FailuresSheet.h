#pragma once
// The sheet that lists the files one transfer job failed to copy: each
// file's name and the error's message, with the phone's MTP response code in
// hexadecimal when it gave one. It follows the job list and the job's
// snapshots while it is open; a job no longer listed shows as "Transfer"
// with nothing in it. It only reads: its one button is "Done".

#include "bridge/TransferReport.h"
#include "views/sheets/SheetDialog.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantorell {

class TransferJob;

class FailuresSheet : public SheetDialog {
  Q_OBJECT

public:
  FailuresSheet(BrowserModel *model, BrowserSheet sheet, QWidget *parent = nullptr);

  // The id of the job whose failures show.
  std::uint64_t jobId() const { return sheet().jobId; }
  void take(const BrowserSheet &sheet) override;

  // The first listed job with the id, if any.
  std::shared_ptr<TransferJob> job() const;

  // "1 file didn't copy", "12 files didn't copy".
  static QString countLine(std::int64_t count);
  // The message, then " (0x2009)" when the failure has an MTP code (a
  // 32-bit unsigned number; any other number is left out).
  static QString messageLine(const TransferReport::Failure &failure);
  // The last part of a path after its last "/"; the whole text without one.
  static QString fileName(const QString &source);

  // What shows: each entry's name and message line, in order.
  struct Shown {
    QString name;
    QString message;
    friend bool operator==(const Shown &, const Shown &) = default;
  };
  std::vector<Shown> shownEntries() const;
  QPushButton *doneButton() const { return m_doneButton; }
  QScrollArea *scrollArea() const { return m_scroll; }

private:
  void refresh();

  QScrollArea *m_scroll;
  QWidget *m_list;
  QVBoxLayout *m_rows;
  QPushButton *m_doneButton;
  std::vector<Shown> m_shown;
};

} // namespace vantorell
