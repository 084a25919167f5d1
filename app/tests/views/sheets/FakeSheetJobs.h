#pragma once
// A job list a test fills and the imports the sheets ask for; installed as
// the sheets' transfer center for its lifetime.

#include "model/transfer/TransferJob.h"
#include "model/transfer/SheetJobs.h"

#include <vector>

namespace vantorell::testing {

class FakeSheetJobs final : public SheetJobs {
public:
  struct Import {
    QUrl into;
    bool byMonth;
    bool deleteAfter;
    bool reveal;
    bool addToPhotos;
  };

  FakeSheetJobs() { SheetJobs::setShared(this); }
  ~FakeSheetJobs() override { SheetJobs::setShared(nullptr); }
  FakeSheetJobs(const FakeSheetJobs &) = delete;
  FakeSheetJobs &operator=(const FakeSheetJobs &) = delete;

  std::vector<JobPtr> jobs() const override { return list; }
  void importNew(const QUrl &into, bool byMonth, bool deleteAfter, bool reveal, bool addToPhotos) override {
    imports.push_back({into, byMonth, deleteAfter, reveal, addToPhotos});
  }

  // Replaces the list and says so.
  void setJobs(std::vector<JobPtr> jobs) {
    list = std::move(jobs);
    Q_EMIT jobsChanged();
  }

  std::vector<JobPtr> list;
  std::vector<Import> imports;
};

} // namespace vantorell::testing
