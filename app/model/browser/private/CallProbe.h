#pragma once
// The window model's test seam: a test may hand the window a probe that is
// called on the pool thread just before each blocking call ("page <start>",
// "shortcut", "pending", "columns", "search", "names <folder>" before a copy
// to the phone, ...), and on the worker after each arrangement ("arrange");
// what it throws fails the call.

#include <functional>
#include <string_view>

namespace vantorell {

using CallProbe = std::function<void(std::string_view call)>;

// Tells `probe`, when there is one, that `call` is about to be made.
inline void announceCall(const CallProbe &probe, std::string_view call) {
  if (probe)
    probe(call);
}

} // namespace vantorell
