/*
 * Forwards the sheets' view of the job list and their imports to the shared transfer center,
 * unless another object is installed in its place.
 */
#include "model/transfer/SheetJobs.h"

#include "model/transfer/TransferCenter.h"

namespace vantorell {

namespace {

class CenterSheetJobs final : public SheetJobs {
public:
  // Passes the center's signal on as its own, so a sheet connects only to SheetJobs.
  CenterSheetJobs() { connect(&TransferCenter::shared(), &TransferCenter::jobsChanged, this, &SheetJobs::jobsChanged); }

  std::vector<JobPtr> jobs() const override { return TransferCenter::shared().jobs(); }
  void importNew(const QUrl &into, bool byMonth, bool deleteAfter, bool reveal, bool addToPhotos) override {
    TransferCenter::shared().importNew(into, byMonth, deleteAfter, reveal, addToPhotos);
  }
};

SheetJobs *installedSheetJobs = nullptr;

} // namespace

SheetJobs &SheetJobs::shared() {
  // Looked up at every call, so an installed object counts from the next call on; connections made
  // to the earlier one stay with it.
  if (installedSheetJobs)
    return *installedSheetJobs;
  // Lives as long as the transfer center it follows: for the whole run.
  static auto *center = new CenterSheetJobs;
  return *center;
}

void SheetJobs::setShared(SheetJobs *jobs) { installedSheetJobs = jobs; }

} // namespace vantorell
