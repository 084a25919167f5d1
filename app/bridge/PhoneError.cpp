/*
 * Builds, compares and decodes the error value that the bridge throws; a decoded one must have its
 * code, kind and message, while the other four fields may be missing.
 */
#include "bridge/PhoneError.h"

#include <QByteArray>

namespace vantorell {

PhoneError::PhoneError(std::int64_t code, QString kind, QString message)
    : code(code), kind(std::move(kind)), message(std::move(message)) {}

PhoneError::PhoneError(StatusCode code, QString kind, QString message)
    : PhoneError(static_cast<std::int64_t>(code), std::move(kind), std::move(message)) {}

const char *PhoneError::what() const noexcept {
  // The returned pointer has to outlive the call, so the text is kept in one buffer per thread.
  // Threads don't disturb each other, but what() of a second error replaces the first one's text.
  thread_local QByteArray text;
  text = message.toUtf8();
  return text.constData();
}

bool PhoneError::operator==(const PhoneError &other) const {
  return code == other.code && kind == other.kind && message == other.message && owner == other.owner &&
         mtpCode == other.mtpCode && mtpOperation == other.mtpOperation && reason == other.reason;
}

PhoneError JsonRead<PhoneError>::read(const Json &value) {
  const RecordReader r(value);
  PhoneError error(r.required<std::int64_t>("code"), r.required<QString>("kind"), r.required<QString>("message"));
  error.owner = r.optional<Owner>("owner");
  error.mtpCode = r.optional<std::int64_t>("mtpCode");
  error.mtpOperation = r.optional<std::int64_t>("mtpOperation");
  error.reason = r.optional<QString>("reason");
  return error;
}

} // namespace vantorell
