#include "bridge/ListingText.h"

#include <optional>
#include <utility>

#include "bridge/Decoder.h"

namespace vantorell::ListingText {

namespace {

// The entries of the array at `member` (the whole text when empty), with
// what else the text holds in `rest`, that array left empty. Nothing when the
// text doesn't decode this way: decoded whole, it gives its own answer or
// error.
std::optional<std::vector<Entry>> oneByOne(std::string_view text, std::string_view member, Json &rest) {
  std::vector<Entry> entries;
  try {
    std::optional<Json> parsed = Decoder::parseElementwise(
        text, member, [&](Json &&element) { entries.push_back(Decoder::read<Entry>(element)); });
    if (!parsed)
      return std::nullopt;
    rest = std::move(*parsed);
  } catch (const DecodeError &) {
    return std::nullopt;
  }
  return entries;
}

} // namespace

std::vector<Entry> entries(std::string_view text) {
  Json rest;
  if (std::optional<std::vector<Entry>> read = oneByOne(text, {}, rest); read && rest.is_array() && rest.empty())
    return std::move(*read);
  return Decoder::decode<std::vector<Entry>>(text);
}

PhoneDevice::Page page(std::string_view text) {
  Json rest;
  if (std::optional<std::vector<Entry>> read = oneByOne(text, "entries", rest)) {
    try {
      PhoneDevice::Page page = Decoder::read<PhoneDevice::Page>(rest);
      if (page.entries.empty()) {
        page.entries = std::move(*read);
        return page;
      }
    } catch (const DecodeError &) {
      // Decoded whole below, for the error it gives.
    }
  }
  return Decoder::decode<PhoneDevice::Page>(text);
}

} // namespace vantorell::ListingText
