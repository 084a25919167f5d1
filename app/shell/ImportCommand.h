#pragma once
// The one road to the import sheet, shared by the menu command and the
// toolbar's Import button: asks the open phone which photos and videos are not
// imported yet and shows the import sheet over the model's window with them.

namespace vantorell {

class BrowserModel;

class ImportCommand {
public:
  // Does nothing without a model or without an open phone. Main thread.
  static void run(BrowserModel *model);
};

} // namespace vantorell
