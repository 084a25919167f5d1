#pragma once
// Records the copies to this computer that the sheets ask for; installed as
// the sheets' transfer center for its lifetime.

#include "model/transfer/SheetTransfers.h"

#include <vector>

namespace vantorell::testing {

class FakeSheetTransfers final : public SheetTransfers {
public:
  struct CopyToMac {
    std::vector<Entry> entries;
    QUrl into;
    SameNames sameNames;
    QHash<QString, SameNames> perFile;
    bool deleteAfter;
    bool reveal;
  };

  FakeSheetTransfers() { SheetTransfers::setShared(this); }
  ~FakeSheetTransfers() override { SheetTransfers::setShared(nullptr); }
  FakeSheetTransfers(const FakeSheetTransfers &) = delete;
  FakeSheetTransfers &operator=(const FakeSheetTransfers &) = delete;

  void copyToMac(const std::vector<Entry> &entries, const QUrl &into, SameNames sameNames,
                 const QHash<QString, SameNames> &perFile, bool deleteAfter, bool reveal) override {
    copies.push_back({entries, into, sameNames, perFile, deleteAfter, reveal});
  }

  std::vector<CopyToMac> copies;
};

} // namespace vantorell::testing
