#pragma once
// What the sheets ask of the transfer center to start a copy to this
// computer. The shared one hands each request to the application's transfer
// center; tests install a recording fake. Main thread only.

#include "bridge/Entry.h"
#include "model/SameNames.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <vector>

namespace vantorell {

class SheetTransfers {
public:
  virtual ~SheetTransfers() = default;

  // Copies `entries` into `into`, with `sameNames` for names already taken
  // and the answers of `perFile` (by phone path) before it. The job, or its
  // refusal, shows in the transfer center's list and notices.
  virtual void copyToMac(const std::vector<Entry> &entries, const QUrl &into, SameNames sameNames,
                         const QHash<QString, SameNames> &perFile, bool deleteAfter, bool reveal) = 0;

  // The installed one, else the one over TransferCenter::shared().
  static SheetTransfers &shared();
  // Installs `transfers` (not owned); nullptr restores the default.
  static void setShared(SheetTransfers *transfers);
};

} // namespace vantorell
