#include "shell/ImportCommand.h"

#include "model/browser/BrowserModel.h"

#include <QLoggingCategory>

namespace vantorell {

namespace {
Q_LOGGING_CATEGORY(lcImportCommand, "vantorell.import")
}

void ImportCommand::run(BrowserModel *model) {
  if (!model)
    return;
  qCInfo(lcImportCommand, "importing is not available yet");
}

} // namespace vantorell
