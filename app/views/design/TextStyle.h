#pragma once

namespace vantorell {

// The named text styles of the design system, largest first.
enum class TextStyle { title2, title3, headline, body, callout, caption };

} // namespace vantorell
