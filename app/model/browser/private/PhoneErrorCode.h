#pragma once

// The core's error code carried by a failure of a phone call.

#include "bridge/PhoneError.h"
#include "bridge/StatusCode.h"

#include <cstdint>
#include <exception>
#include <optional>

namespace vantorell {

// The code of a PhoneError, none for any other failure.
inline std::optional<StatusCode> phoneErrorCode(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const PhoneError &error) {
    return error.status();
  } catch (...) {
    return std::nullopt;
  }
}

} // namespace vantorell
