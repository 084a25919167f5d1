/*
 * Asks the open phone for pending imports in a detached coroutine. run() picks the phone on the
 * main thread, PhoneIO runs the blocking question, and the coroutine then posts a notice or opens
 * the sheet. It holds the phone by shared_ptr, which keeps it alive during the wait, but the model
 * only by QPointer, so a model destroyed meanwhile reads as null.
 */
#include "shell/ImportCommand.h"
#include "model/phone/ImportRecord.h"

#include "bridge/PhoneDevice.h"
#include "model/browser/BrowserModel.h"
#include "model/browser/WindowSheets.h"
#include "model/notices/ToastsInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/FailureText.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

namespace vantorell {

namespace {

ImportCommand::Query &importCommandQuery() {
  static ImportCommand::Query query;
  return query;
}

QCoro::Task<void> importCommandTask(QPointer<BrowserModel> model, std::shared_ptr<ConnectedPhone> phone) {
  const std::shared_ptr<PhoneDevice> device = phone->device;
  const QString stateFile = ImportRecord::historyPath();
  // Copied at the start, so a later setQuery() does not affect a question already asked. `ask`
  // captures by value for the same reason, and shares ownership of the device.
  const ImportCommand::Query query = importCommandQuery();
  auto ask = [device, stateFile, query] {
    if (query)
      return query(*device, stateFile, ImportCommand::kOptions);
    return device->importPending(stateFile, ImportCommand::kOptions);
  };
  // Exactly one of these two is set after the try block, so `pending` can be dereferenced once the
  // failure branch has returned.
  std::optional<std::vector<Entry>> pending;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::vector<Entry>> call = PhoneIO::run(ask);
    pending = co_await call;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    ToastsInterface::shared().post(ImportCommand::kFailureSymbol, ImportCommand::kFailurePrefix + failureText(failure),
                                   ToastTone::failure);
    co_return;
  }
  // Another phone's items never reach this window's sheet.
  if (!model || model->phoneCenter().phone() != phone)
    co_return;
  model->sheets().setSheet(BrowserSheet::importNew(std::move(*pending)));
}

} // namespace

void ImportCommand::setQuery(Query query) { importCommandQuery() = std::move(query); }

void ImportCommand::run(BrowserModel *model) {
  assertMainThread();
  if (!model)
    return;
  std::shared_ptr<ConnectedPhone> phone = model->phoneCenter().phone();
  if (!phone)
    return;
  startDetached(importCommandTask(QPointer<BrowserModel>(model), std::move(phone)), "look for new photos and videos");
}

} // namespace vantorell
