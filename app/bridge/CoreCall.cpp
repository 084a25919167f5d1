/*
 * Owns what a C call wrote into its out slots and gives it back to the core's own free functions.
 * check comes first after the call; the text or bytes can then be read, and the destructor
 * releases what is left. Slots are emptied as they are released or taken, so nothing is freed
 * twice.
 */
#include "bridge/CoreCall.h"

#include <utility>

#include "qx.h"

#include "bridge/Utf8.h"

namespace vantorell {

CoreCall::~CoreCall() { releaseAll(); }

void CoreCall::releaseAll() noexcept {
  qx_string_free(std::exchange(result_, nullptr));
  qx_string_free(std::exchange(error_, nullptr));
  qx_bytes_free(std::exchange(bytes_, nullptr), std::exchange(length_, 0));
}

void CoreCall::check(std::int32_t status) {
  if (status == 0) {
    qx_string_free(std::exchange(error_, nullptr));
    return;
  }
  // Built before releaseAll, because it reads the text that releaseAll frees.
  PhoneError failure = Bridge::error(status, error_);
  releaseAll();
  throw failure;
}

// A view of well-formed text points straight into result_, so it ends when takeText, a failing
// check or the destructor frees that buffer.
std::optional<std::string_view> CoreCall::text() {
  if (!result_)
    return std::nullopt;
  const std::string_view raw(result_);
  if (isValidUtf8(raw))
    return raw;
  if (!repaired_)
    repaired_ = validUtf8(raw);
  return std::string_view(*repaired_);
}

std::optional<std::string> CoreCall::takeText() {
  if (!result_)
    return std::nullopt;
  char *text = std::exchange(result_, nullptr);
  std::string out;
  try {
    out = validUtf8(text);
  } catch (...) {
    qx_string_free(text);
    throw;
  }
  qx_string_free(text);
  return out;
}

std::optional<QByteArray> CoreCall::takeBytes() {
  std::uint8_t *bytes = std::exchange(bytes_, nullptr);
  const std::size_t length = std::exchange(length_, 0);
  // A buffer of length 0 still goes back to the core, though the caller gets nothing.
  if (!bytes || length == 0) {
    qx_bytes_free(bytes, length);
    return std::nullopt;
  }
  QByteArray out;
  try {
    out = QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(length));
  } catch (...) {
    qx_bytes_free(bytes, length);
    throw;
  }
  qx_bytes_free(bytes, length);
  return out;
}

} // namespace vantorell
