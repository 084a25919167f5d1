/*
 * Hands values down the widget tree through dynamic properties. Setters go through store(), which
 * writes the property on one widget and notifies it and all its descendants; getters go through
 * lookUp(), which climbs the parents, and supply the default themselves. Nothing is copied into
 * descendants, so a widget moved to another parent reads the new ancestors' values the next time
 * it asks.
 */
#include "views/design/Environment.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace vantorell {
namespace {

constexpr const char *domainTintKey = "vantorell.domainTint";
constexpr const char *domainFillKey = "vantorell.domainFill";
constexpr const char *sectionFillsKey = "vantorell.sectionFills";
constexpr const char *barTouchKey = "vantorell.barTouch";

// The value of the nearest widget, from `widget` up, that set `key`.
QVariant lookUp(const QWidget *widget, const char *key) {
  for (const QWidget *at = widget; at; at = at->parentWidget()) {
    const QVariant value = at->property(key);
    // Validity, not truth, ends the climb: a stored false on an inner widget hides a true further
    // up. A null widget skips the loop and gets the default.
    if (value.isValid())
      return value;
  }
  return {};
}

void store(QWidget *widget, const char *key, const QVariant &value) {
  if (!widget)
    return;
  widget->setProperty(key, value);
  // The search is recursive, so widgets below a nearer value of their own are notified too, though
  // what they read stays the same.
  QList<QWidget *> reached = widget->findChildren<QWidget *>();
  reached.prepend(widget);
  for (QWidget *at : reached) {
    QEvent changed(Environment::changedEvent());
    // Sent rather than posted: handlers have run by the time the setter returns, and they already
    // read the new value.
    QCoreApplication::sendEvent(at, &changed);
    at->update();
  }
}

} // namespace

QEvent::Type Environment::changedEvent() {
  // Registered on the first call and kept, so senders and receivers compare against the same
  // number.
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

void Environment::setDomainTint(QWidget *widget, const DynamicColor &tint) {
  store(widget, domainTintKey, QVariant::fromValue(tint));
}

DynamicColor Environment::domainTint(const QWidget *widget) {
  const QVariant value = lookUp(widget, domainTintKey);
  return value.isValid() ? value.value<DynamicColor>() : DynamicColor(DynamicColor::Accent{});
}

void Environment::setDomainFill(QWidget *widget, const DynamicColor &fill) {
  store(widget, domainFillKey, QVariant::fromValue(fill));
}

DynamicColor Environment::domainFill(const QWidget *widget) {
  const QVariant value = lookUp(widget, domainFillKey);
  return value.isValid() ? value.value<DynamicColor>() : DynamicColor(DynamicColor::Accent{});
}

void Environment::setSectionFills(QWidget *widget, bool fills) { store(widget, sectionFillsKey, fills); }

bool Environment::sectionFills(const QWidget *widget) { return lookUp(widget, sectionFillsKey).toBool(); }

// Kept as an int and cast back in barTouch(); the two must change together.
void Environment::setBarTouch(QWidget *widget, BarTouch touch) { store(widget, barTouchKey, int(touch)); }

BarTouch Environment::barTouch(const QWidget *widget) {
  const QVariant value = lookUp(widget, barTouchKey);
  return value.isValid() ? BarTouch(value.toInt()) : BarTouch::none;
}

} // namespace vantorell
