#pragma once

namespace vantorell {

// How far a bar pill widens the hit area of its segments beyond what it draws:
// not at all (32 high), to 44 points high, or to 44 points both ways for a
// pill that holds a single segment.
enum class BarTouch { none, tall, alone };

} // namespace vantorell
