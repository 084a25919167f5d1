#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorell {

// A result or record of the core that does not decode: not JSON, or not the
// record it should be. Its own type, never a PhoneError, so callers can tell
// a phone that failed from a phone that answered nonsense.
class DecodeError : public std::runtime_error {
public:
  // `reason` says what is wrong; `place` where, as a path of fields and
  // indices ("entries[3].handle"), empty for the top level.
  explicit DecodeError(std::string reason, std::string place = {});

  const std::string &reason() const { return reason_; }
  const std::string &place() const { return place_; }

  // The same error seen from one level up: inside `field` (a field name or
  // an index written as "[3]").
  DecodeError within(std::string_view field) const;

private:
  std::string reason_;
  std::string place_;
};

} // namespace vantorell
