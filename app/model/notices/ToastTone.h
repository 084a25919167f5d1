#pragma once
// The tone of a notice: its look and lifetime. A success notice goes away by
// itself after 7 s.

namespace vantorell {

enum class ToastTone { running, success, failure };

} // namespace vantorell
