/*
 * Builds the cases that carry a payload. Each factory starts from the private constructor and sets
 * only the fields of its own case. The rest keep their defaults, and the defaulted comparison
 * relies on that: it compares every field, whatever the kind.
 */
#include "model/phone/PhoneState.h"

#include "model/text/ShownText.h"

namespace vantorell {

PhoneState PhoneState::closed(const QString &name) {
  PhoneState state(Kind::closed);
  state.m_name = name;
  return state;
}

PhoneState PhoneState::chargingOnly(const QString &name, bool usbDebugging) {
  PhoneState state(Kind::chargingOnly);
  state.m_name = name;
  state.m_usbDebugging = usbDebugging;
  return state;
}

PhoneState PhoneState::locked(const QString &name) {
  PhoneState state(Kind::locked);
  state.m_name = name;
  return state;
}

PhoneState PhoneState::busy(const QString &name, const std::optional<Owner> &owner) {
  PhoneState state(Kind::busy);
  state.m_name = name;
  state.m_owner = owner;
  return state;
}

PhoneState PhoneState::failed(const QString &name, const QString &message) {
  PhoneState state(Kind::failed);
  state.m_name = name;
  state.m_message = message;
  return state;
}

// Converted on each call; m_name keeps the name as given, so equality compares the raw names.
QString PhoneState::shownName() const { return ShownText::name(m_name); }

} // namespace vantorell
