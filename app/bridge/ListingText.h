#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "bridge/Entry.h"
#include "bridge/PhoneDevice.h"

// The core's listings decoded with their entries read one at a time as the
// text is parsed: the parsed form of one entry stands at a time, not the
// whole listing's beside its entries (a page of a big folder parsed whole is
// several times the size of its entries). The answer and every error are
// those of Decoder::decode.
namespace vantorell::ListingText {

// Well-formed UTF-8 text of a JSON array of entries.
std::vector<Entry> entries(std::string_view text);

// Well-formed UTF-8 text of a page: {"entries":[...],"total":N}.
PhoneDevice::Page page(std::string_view text);

// The same page's entries that `keep` accepts appended to `into` as they are
// read, with no list of the page's own beside them; answers the page's
// total. On an error `into` is left as it was.
std::int64_t appendPage(std::string_view text, std::vector<Entry> &into,
                        const std::function<bool(const Entry &)> &keep);

} // namespace vantorell::ListingText
