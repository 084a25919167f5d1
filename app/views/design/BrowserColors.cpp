/*
 * Builds the shared tints afresh on each call, two from a pair of colours and darkBrass from a
 * single one.
 */
#include "views/design/BrowserColors.h"

#include "views/design/Theme.h"

namespace vantorell::BrowserColors {

DynamicColor brass() { return Theme::dynamic(QColor(0xD9, 0x9A, 0x00), QColor(0xF2, 0xB9, 0x26)); }

DynamicColor darkBrass() { return DynamicColor(QColor(122, 90, 0)); }

DynamicColor orange() { return Theme::dynamic(QColor(255, 149, 0), QColor(255, 159, 10)); }

} // namespace vantorell::BrowserColors
