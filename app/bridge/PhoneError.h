#pragma once

#include <cstdint>
#include <exception>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"
#include "bridge/Owner.h"
#include "bridge/StatusCode.h"

namespace vantorell {

// A failure of the core, or one the bridge makes itself, as a value that can
// be thrown. Callers branch on `code` (the core's error code 1 to 15, -2 for a
// fault caught inside the core, or the bridge's own codes) and on `reason`
// for failures of this computer's disk; `message` is the text for people.
class PhoneError : public std::exception {
public:
  std::int64_t code = 0;
  QString kind;
  QString message;
  std::optional<Owner> owner;
  std::optional<std::int64_t> mtpCode;
  std::optional<std::int64_t> mtpOperation;
  std::optional<QString> reason;

  PhoneError() = default;
  PhoneError(std::int64_t code, QString kind, QString message);
  PhoneError(StatusCode code, QString kind, QString message);

  // The code by name.
  StatusCode status() const { return static_cast<StatusCode>(code); }
  bool is(StatusCode named) const { return status() == named; }

  // The message, as UTF-8. Valid until the next call of what() on this
  // thread.
  const char *what() const noexcept override;

  // Equal when all seven fields are equal.
  bool operator==(const PhoneError &other) const;
};

template <> struct JsonRead<PhoneError> { static PhoneError read(const Json &value); };

} // namespace vantorell
