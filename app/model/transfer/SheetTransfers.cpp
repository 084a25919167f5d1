/*
 * Routes the sheets' copy requests to the transfer center, or to whatever object setShared has
 * installed.
 */
#include "model/transfer/SheetTransfers.h"

#include "model/transfer/TransferCenter.h"

namespace vantorell {

namespace {

class CenterSheetTransfers final : public SheetTransfers {
public:
  void copyToMac(const std::vector<Entry> &entries, const QUrl &into, SameNames sameNames,
                 const QHash<QString, SameNames> &perFile, bool deleteAfter, bool reveal) override {
    TransferCenter::shared().copyToMac(entries, into, sameNames, perFile, deleteAfter, reveal, false);
  }
};

SheetTransfers *installedSheetTransfers = nullptr;

} // namespace

SheetTransfers &SheetTransfers::shared() {
  static CenterSheetTransfers center;
  // Chosen afresh on each call: setShared affects the next call, while a reference taken earlier
  // still points to the object it was given.
  return installedSheetTransfers ? *installedSheetTransfers : center;
}

void SheetTransfers::setShared(SheetTransfers *transfers) { installedSheetTransfers = transfers; }

} // namespace vantorell
