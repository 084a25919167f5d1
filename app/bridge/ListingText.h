#pragma once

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

} // namespace vantorell::ListingText
