/*
 * Lets callers reach toasts through a replaceable interface, with the real Toasts object as the
 * fallback.
 */
#include "model/ToastsInterface.h"

#include "model/Toasts.h"

namespace vantorell {

namespace {

ToastsInterface *installed = nullptr;

} // namespace

ToastsInterface &ToastsInterface::shared() { return installed ? *installed : Toasts::shared(); }

void ToastsInterface::setShared(ToastsInterface *toasts) { installed = toasts; }

} // namespace vantorell
