#pragma once

#include "views/design/BarTouch.h"
#include "views/design/DynamicColor.h"

#include <QEvent>

class QWidget;

namespace vantorell {

// Values a widget hands down to every widget below it. A reader walks up its
// parents to the nearest widget that set the value; where none did, the
// default applies: the accent colour for both domain colours, false for
// sectionFills and BarTouch::none for barTouch.
class Environment {
public:
  Environment() = delete;

  // The colour family of the screen a widget belongs to.
  static void setDomainTint(QWidget *widget, const DynamicColor &tint);
  static DynamicColor domainTint(const QWidget *widget);
  // A second colour of the same screen.
  static void setDomainFill(QWidget *widget, const DynamicColor &fill);
  static DynamicColor domainFill(const QWidget *widget);
  // Whether form sections below stretch to the full height offered.
  static void setSectionFills(QWidget *widget, bool fills);
  static bool sectionFills(const QWidget *widget);
  // The hit area a bar pill gives its segments.
  static void setBarTouch(QWidget *widget, BarTouch touch);
  static BarTouch barTouch(const QWidget *widget);

  // The event every widget below receives after a value changed, and after
  // it was moved under another parent (Qt's own ParentChange).
  static QEvent::Type changedEvent();
};

} // namespace vantorell
