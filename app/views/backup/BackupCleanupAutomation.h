#pragma once
// The two requests an automation script makes of an open backup clean-up
// sheet: tick every folder, and move the ticked folders' files to the Trash.
// The script sets them; the sheet's poll resets and carries them out. The
// poll runs only while `polled` is on, which the automation turns on when a
// script drives the application. Main thread only.

namespace vantorell {

class BackupCleanupAutomation {
public:
  BackupCleanupAutomation() = delete;

  static inline bool tickAll = false;
  static inline bool trash = false;
  // An open sheet polls the requests every kPollMilliseconds.
  static inline bool polled = false;
};

} // namespace vantorell
