#pragma once

namespace vantorell {

// Which of a colour's two values the application paints with: the light one,
// the dark one, or whichever the desktop's palette calls for.
enum class Appearance { light, dark, system };

} // namespace vantorell
