#pragma once

namespace vantorell {

// The size of push buttons and other standard controls in a place.
enum class ControlSize { mini, small, regular, large, extraLarge };

} // namespace vantorell
