#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>

#include "bridge/Bridge.h"

namespace vantorell {

// The out slots of one C call and the release of everything the core hands
// back through them. Each string or buffer is released exactly once, on every
// path: when it is read, when the call failed, or when the CoreCall goes
// (also while an exception unwinds).
//
//   CoreCall call;
//   call.check(qx_device_info(raw, call.result(), call.error()));
//   return call.decode<DeviceDetails>();
class CoreCall {
public:
  CoreCall() = default;
  CoreCall(const CoreCall &) = delete;
  CoreCall &operator=(const CoreCall &) = delete;
  ~CoreCall();

  // Slots to pass to the C function; each starts NULL or 0.
  char **result() { return &result_; }
  char **error() { return &error_; }
  std::uint8_t **bytes() { return &bytes_; }
  std::size_t *length() { return &length_; }

  // After the call: a non-zero status releases every slot and throws the
  // error built from it; a zero status releases the error text, if any.
  void check(std::int32_t status);

  // The result text, read as UTF-8 with ill-formed sequences replaced, and
  // released; absent when the core wrote none.
  std::optional<std::string> takeText();

  // The result text as well-formed UTF-8, kept until the call goes: the
  // core's own text when it is well-formed already (nothing copied), else a
  // copy with ill-formed sequences replaced; absent when the core wrote none.
  std::optional<std::string_view> text();

  // The result text decoded as T (Bridge::decode).
  template <class T> T decode() { return Bridge::decode<T>(takeText()); }

  // The byte result copied out and released; absent when the core gave no
  // buffer or an empty one.
  std::optional<QByteArray> takeBytes();

private:
  void releaseAll() noexcept;

  char *result_ = nullptr;
  char *error_ = nullptr;
  std::uint8_t *bytes_ = nullptr;
  std::size_t length_ = 0;
  std::optional<std::string> repaired_; // text() of a result that wasn't well-formed
};

} // namespace vantorell
