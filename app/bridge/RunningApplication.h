#pragma once

#include "platform/QuitHandle.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vantorell {

// One running program of this user, as a person would name it.
struct RunningApplication {
  std::int64_t pid = 0;
  // The name of the desktop entry that starts it, else its command name.
  QString name;
  // A desktop entry starts it: an application with a window the user knows,
  // rather than a background process.
  bool regular = false;
  // Asks this very process to quit; taken when it was looked up. May be null
  // when the process could not be held.
  std::shared_ptr<QuitHandle> quit;
};

} // namespace vantorell
