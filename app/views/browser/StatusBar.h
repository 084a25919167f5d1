#pragma once

#include "bridge/Storage.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace vantorell {

class BrowserModel;
class BusySpinner;
class PacedProgressBar;
class PhoneCenter;
class SymbolView;
class TransferJob;

// The bar along the bottom of a browser window's content: on the left a
// reading spinner, a red warning while a typed name is refused, and the
// window's status text; on the right the progress of the first running
// transfer (a click opens the transfers panel), or else the free space and
// name of the storage the window is in.
class StatusBar : public QWidget {
  Q_OBJECT

public:
  using JobPtr = std::shared_ptr<TransferJob>;
  // The transfer center's listed active jobs, in its order.
  using JobList = std::function<std::vector<JobPtr>()>;

  static constexpr int barHeight = 28;

  explicit StatusBar(BrowserModel *model, QWidget *parent = nullptr);
  // Reads `center` and the application's transfer center.
  StatusBar(BrowserModel *model, PhoneCenter &center, QWidget *parent = nullptr);
  // Reads `center` and the jobs of `jobs` (tests pass their own); call
  // refresh() when the jobs change.
  StatusBar(BrowserModel *model, PhoneCenter &center, JobList jobs, QWidget *parent = nullptr);

  // The first of `jobs` that runs (hidden jobs never count).
  static JobPtr shownTransfer(const std::vector<JobPtr> &jobs);
  // "3 of 12 files", then " · 4.2 MB/s" when the job has a speed.
  static QString transferText(const TransferJob &job);
  // Bytes done of the total, else files done of the total, else 0.
  static double transferProgress(const TransferJob &job);
  // The storage the window is in: the folder's storage, else the first one.
  std::optional<Storage> currentStorage() const;

  // Reads everything again.
  void refresh();

  QString statusText() const;
  bool showsReading() const;
  bool showsWarning() const;
  // The transfer button, while a transfer shows.
  QPushButton *transferButton() const;
  QString transferLabel() const;
  // "… free of …" and the storage's name, while the storage shows.
  QString storageText() const;
  QString storageName() const;
  QString storageSymbol() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  BrowserModel *m_model;
  PhoneCenter &m_center;
  JobList m_jobs;
  BusySpinner *m_reading;
  SymbolView *m_warning;
  QLabel *m_status;
  QPushButton *m_transfer;
  PacedProgressBar *m_transferBar;
  QLabel *m_transferText;
  QWidget *m_storage;
  SymbolView *m_storageIcon;
  QLabel *m_storageSpace;
  QLabel *m_storageName;
};

} // namespace vantorell
