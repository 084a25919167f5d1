#pragma once

namespace vantorell {

// What a button does, as far as its look is concerned.
enum class ButtonRole { none, destructive, cancel };

} // namespace vantorell
