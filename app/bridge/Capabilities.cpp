/*
 * Reads a phone's capabilities from a JSON object. All eight flags must be present as booleans: a
 * missing or null one throws DecodeError naming the field, and never falls back to the struct's
 * false.
 */
#include "bridge/Capabilities.h"

namespace vantorell {

Capabilities JsonRead<Capabilities>::read(const Json &value) {
  const RecordReader r(value);
  return Capabilities{
      .partialDownload = r.required<bool>("partialDownload"),
      .largePartialDownload = r.required<bool>("largePartialDownload"),
      .propertyLists = r.required<bool>("propertyLists"),
      .rename = r.required<bool>("rename"),
      .moveObjects = r.required<bool>("moveObjects"),
      .copyObjects = r.required<bool>("copyObjects"),
      .thumbnails = r.required<bool>("thumbnails"),
      .battery = r.required<bool>("battery"),
  };
}

} // namespace vantorell
