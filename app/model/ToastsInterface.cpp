#include "model/ToastsInterface.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcToastsStandIn, "vantorell.notices")

namespace {

class LoggingToasts final : public ToastsInterface {
public:
  void post(const QString &symbol, const QString &title, ToastTone tone, const std::optional<QString> &id) override {
    static const char *const tones[] = {"running", "success", "failure"};
    qCInfo(lcToastsStandIn, "notice (%s, %s%s%s): %s", qUtf8Printable(symbol), tones[int(tone)],
           id ? ", id " : "", id ? qUtf8Printable(*id) : "", qUtf8Printable(title));
  }
};

LoggingToasts standIn;
ToastsInterface *installed = nullptr;

} // namespace

ToastsInterface &ToastsInterface::shared() { return installed ? *installed : standIn; }

void ToastsInterface::setShared(ToastsInterface *toasts) { installed = toasts; }

} // namespace vantorell
