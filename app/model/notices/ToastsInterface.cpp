#include "model/notices/ToastsInterface.h"

#include "model/notices/Toasts.h"

namespace vantorell {

namespace {

ToastsInterface *installedToasts = nullptr;

} // namespace

ToastsInterface &ToastsInterface::shared() { return installedToasts ? *installedToasts : Toasts::shared(); }

void ToastsInterface::setShared(ToastsInterface *toasts) { installedToasts = toasts; }

} // namespace vantorell
