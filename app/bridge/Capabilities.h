#pragma once

#include "bridge/Decoder.h"

namespace vantorell {

// What an opened phone supports, from the operations and properties it
// announces.
struct Capabilities {
  bool partialDownload = false;
  bool largePartialDownload = false;
  bool propertyLists = false;
  bool rename = false;
  bool moveObjects = false;
  bool copyObjects = false;
  bool thumbnails = false;
  bool battery = false;

  bool operator==(const Capabilities &) const = default;
};

template <> struct JsonRead<Capabilities> { static Capabilities read(const Json &value); };

} // namespace vantorell
