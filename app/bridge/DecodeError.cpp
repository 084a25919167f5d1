/*
 * Builds the path to a decoding failure from the inside out: an error at "handle" passed through
 * within("[3]") and then within("entries") ends at "entries[3].handle".
 */
#include "bridge/DecodeError.h"

namespace vantorell {

namespace {

std::string describe(const std::string &reason, const std::string &place) {
  return place.empty() ? reason : place + ": " + reason;
}

} // namespace

// The base is initialised before the members, so describe reads both strings before they are moved
// from.
DecodeError::DecodeError(std::string reason, std::string place)
    : std::runtime_error(describe(reason, place)), reason_(std::move(reason)), place_(std::move(place)) {}

DecodeError DecodeError::within(std::string_view field) const {
  std::string place(field);
  if (!place_.empty()) {
    if (place_.front() != '[')
      place += '.';
    place += place_;
  }
  return DecodeError(reason_, std::move(place));
}

} // namespace vantorell
