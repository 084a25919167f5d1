/*
 * Turns an exception into display text; the pointer form rethrows to recover the type, then uses
 * the reference form.
 */
#include "model/text/FailureText.h"

#include "bridge/PhoneError.h"

namespace vantorell {

QString failureText(const std::exception &failure) {
  if (const auto *phoneError = dynamic_cast<const PhoneError *>(&failure))
    return phoneError->message;
  return QString::fromUtf8(failure.what());
}

QString failureText(const std::exception_ptr &failure, const QString &unknown) {
  try {
    // `failure` must hold an exception: rethrowing a null pointer is undefined.
    std::rethrow_exception(failure);
  } catch (const std::exception &known) {
    return failureText(known);
  } catch (...) {
    return unknown;
  }
}

} // namespace vantorell
