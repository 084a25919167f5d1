#pragma once
// Colours shared by the parts of a browser window.

#include "views/design/DynamicColor.h"

namespace vantorell::BrowserColors {

// The tint of the phone-state screens, the guide's step tiles and the
// shortcut icons.
DynamicColor brass();
// The tint of the prominent buttons and the new-items badge; the same in both
// appearances.
DynamicColor darkBrass();
// The system orange of the read-error bar.
DynamicColor orange();

} // namespace vantorell::BrowserColors
