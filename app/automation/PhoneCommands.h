#pragma once
// What the phone and browsing commands print, kept apart so that tests and
// other commands read them the same way.

#include "model/phone/PhoneState.h"

#include <QRect>
#include <QString>

namespace vantorell::automation {

// The phone state's word: "closed", "charging", "locked", "busy", "failed",
// "starting", "none", "cable" or "ready".
QString stateName(const PhoneState &state);

// A number in its shortest decimal form with at least one digit after the
// point: "0.0", "28.5", "180.0".
QString shortestNumber(double value);
// A rectangle as "(x, y, w, h)", each number in its shortest form.
QString rectText(const QRectF &rect);

} // namespace vantorell::automation
