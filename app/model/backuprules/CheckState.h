#pragma once

namespace vantorell {

// The state of a checkbox over several rows.
enum class CheckState { on, mixed, off };

} // namespace vantorell
