#pragma once
// The phone state of the phone center: everything that can stand between the
// user and the phone's files, as one value. Five cases carry the phone's name
// and a payload of their own; four carry nothing. Two states are equal when
// they are the same case with equal payloads.

#include "bridge/Owner.h"

#include <QString>

#include <optional>

namespace vantorell {

class PhoneState {
public:
  enum class Kind { closed, chargingOnly, locked, busy, failed, starting, noPhone, cableTrouble, ready };

  // `starting`.
  PhoneState() = default;

  // Every phone in the device list was closed by the user.
  static PhoneState closed(const QString &name);
  // The chosen phone is set to charging only; `usbDebugging`: it shows a USB
  // debugging interface.
  static PhoneState chargingOnly(const QString &name, bool usbDebugging);
  // The phone is locked, or its storages cannot be read until it is unlocked.
  static PhoneState locked(const QString &name);
  // Another application holds the phone; the owner names it and says how to
  // free it.
  static PhoneState busy(const QString &name, const std::optional<Owner> &owner);
  // The manager, the device list, opening or reading failed; `message` is the
  // text for the user.
  static PhoneState failed(const QString &name, const QString &message);
  static PhoneState starting() { return PhoneState(Kind::starting); }
  static PhoneState noPhone() { return PhoneState(Kind::noPhone); }
  static PhoneState cableTrouble() { return PhoneState(Kind::cableTrouble); }
  static PhoneState ready() { return PhoneState(Kind::ready); }

  Kind kind() const { return m_kind; }
  bool is(Kind kind) const { return m_kind == kind; }

  // The phone's name: closed, chargingOnly, locked, busy and failed; empty
  // for the others.
  const QString &name() const { return m_name; }
  // name() as it is shown to people (ShownText::name).
  QString shownName() const;
  // chargingOnly only.
  bool usbDebugging() const { return m_usbDebugging; }
  // busy only.
  const std::optional<Owner> &owner() const { return m_owner; }
  // failed only.
  const QString &message() const { return m_message; }

  friend bool operator==(const PhoneState &, const PhoneState &) = default;

private:
  explicit PhoneState(Kind kind) : m_kind(kind) {}

  Kind m_kind = Kind::starting;
  QString m_name;
  bool m_usbDebugging = false;
  std::optional<Owner> m_owner;
  QString m_message;
};

} // namespace vantorell
