#pragma once
// What the import and failures sheets use of the transfer center: its list
// of jobs, with a signal when the list changes, and starting an import. The
// shared one forwards to TransferCenter::shared(); tests install their own.
// Main thread only.

#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>

namespace vantorell {

class TransferJob;

class SheetJobs : public QObject {
  Q_OBJECT

public:
  using JobPtr = std::shared_ptr<TransferJob>;

  explicit SheetJobs(QObject *parent = nullptr) : QObject(parent) {}

  // Every job of the run not yet removed, newest first.
  virtual std::vector<JobPtr> jobs() const = 0;
  // Queues one import of the photos and videos not imported before into
  // `into`. A refusal is reported by the transfer center itself.
  virtual void importNew(const QUrl &into, bool byMonth, bool deleteAfter, bool reveal, bool addToPhotos) = 0;

  // The installed one, else the one over TransferCenter::shared().
  static SheetJobs &shared();
  // Installs `jobs` (not owned); nullptr restores the default.
  static void setShared(SheetJobs *jobs);

Q_SIGNALS:
  // The list changed: a job was added or removed.
  void jobsChanged();
};

} // namespace vantorell
