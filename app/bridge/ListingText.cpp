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
  PhoneDevice::Page page;
  page.total = appendPage(text, page.entries, [](const Entry &) { return true; });
  return page;
}

std::int64_t appendPage(std::string_view text, std::vector<Entry> &into,
                        const std::function<bool(const Entry &)> &keep) {
  const std::size_t held = into.size();
  const auto appendKept = [&](Entry &&entry) {
    if (keep(entry))
      into.push_back(std::move(entry));
  };
  try {
    try {
      std::optional<Json> rest = Decoder::parseElementwise(
          text, "entries", [&](Json &&element) { appendKept(Decoder::read<Entry>(element)); });
      if (rest) {
        PhoneDevice::Page page = Decoder::read<PhoneDevice::Page>(*rest);
        if (page.entries.empty())
          return page.total;
      }
    } catch (const DecodeError &) {
      // Decoded whole below, for the error it gives.
    }
    into.erase(into.begin() + static_cast<std::ptrdiff_t>(held), into.end());
    PhoneDevice::Page page = Decoder::decode<PhoneDevice::Page>(text);
    for (Entry &entry : page.entries)
      appendKept(std::move(entry));
    return page.total;
  } catch (...) {
    into.erase(into.begin() + static_cast<std::ptrdiff_t>(held), into.end());
    throw;
  }
}

} // namespace vantorell::ListingText
