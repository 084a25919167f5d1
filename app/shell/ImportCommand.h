#pragma once
// The one road to the import sheet, shared by the menu command and the
// toolbar's Import button: asks the open phone which photos and videos are not
// imported yet and shows the import sheet over the model's window with them.
//
// The answer counts only while the phone it was asked of is still the open
// one: a phone that changed meanwhile gets no sheet with another phone's
// items. A failed question opens no sheet (an empty one would say all is
// imported) and posts the notice "Couldn't look for new photos and videos: "
// with the error's text instead.

#include "bridge/Entry.h"

#include <QString>

#include <functional>
#include <vector>

namespace vantorell {

class BrowserModel;
class PhoneDevice;

class ImportCommand {
public:
  // The folders searched, passed to the core as is.
  static inline const QString kOptions = QStringLiteral(R"({"folders":["DCIM","Pictures","Movies","Screenshots"]})");
  static inline const QString kFailurePrefix = QStringLiteral("Couldn't look for new photos and videos: ");
  static inline const QString kFailureSymbol = QStringLiteral("exclamationmark.triangle.fill");

  // Does nothing without a model or without an open phone. Main thread.
  static void run(BrowserModel *model);

  // Test seam: the blocking question, run on the "vantorell.io" pool with the
  // device, the import history file and the options; an empty function
  // restores the device's own importPending.
  using Query =
      std::function<std::vector<Entry>(PhoneDevice &device, const QString &stateFile, const QString &options)>;
  static void setQuery(Query query);
};

} // namespace vantorell
