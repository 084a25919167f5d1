/*
 * Decodes one phone of the core's device list from JSON. The state word is matched against a
 * closed table, and the record reader gathers it with the identifying fields, several of which are
 * optional.
 */
#include "bridge/DeviceSummary.h"

#include "bridge/EnumWords.h"

namespace vantorell {

DeviceSummary::State JsonRead<DeviceSummary::State>::read(const Json &value) {
  using State = DeviceSummary::State;
  // A new State needs a row here: readEnumWord throws on a word it can't find, so "Open" or
  // "charging" fails instead of becoming some default state.
  static constexpr EnumWord<State> words[] = {
      {"available", State::available},        {"open", State::open}, {"locked", State::locked}, {"busy", State::busy},
      {"charging_only", State::chargingOnly},
  };
  return readEnumWord(value, words);
}

DeviceSummary JsonRead<DeviceSummary>::read(const Json &value) {
  const RecordReader r(value);
  // Designated initializers must keep the order in which the header declares the members.
  return DeviceSummary{
      .id = r.required<QString>("id"),
      .vendorId = r.required<std::int64_t>("vendorId"),
      .productId = r.required<std::int64_t>("productId"),
      .manufacturer = r.optional<QString>("manufacturer"),
      .model = r.optional<QString>("model"),
      .serial = r.optional<QString>("serial"),
      .mode = r.optional<QString>("mode"),
      .state = r.required<DeviceSummary::State>("state"),
      .message = r.required<QString>("message"),
      .owner = r.optional<Owner>("owner"),
      .usbDebugging = r.required<bool>("usbDebugging"),
  };
}

} // namespace vantorell
