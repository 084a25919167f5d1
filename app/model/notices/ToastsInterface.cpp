/*
 * Holds the process-wide pointer behind shared(): while it is null, calls land on a static object
 * that writes the symbol and title to the log.
 */
#include "model/notices/ToastsInterface.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcToastsStandIn, "vantorell.notices")

namespace {

class LoggingToasts final : public ToastsInterface {
public:
  // The inherited postWithDetail and postRevealing end here too, so the detail and the items are
  // dropped.
  void post(const QString &symbol, const QString &title, ToastTone, const std::optional<QString> &) override {
    qCInfo(lcToastsStandIn, "notice %s \"%s\": no notices yet", qUtf8Printable(symbol), qUtf8Printable(title));
  }
};

LoggingToasts standInToasts;
ToastsInterface *installedToasts = nullptr;

} // namespace

ToastsInterface &ToastsInterface::shared() { return installedToasts ? *installedToasts : standInToasts; }

void ToastsInterface::setShared(ToastsInterface *toasts) { installedToasts = toasts; }

} // namespace vantorell
