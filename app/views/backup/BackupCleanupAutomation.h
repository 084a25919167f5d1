#pragma once
// The two requests an automation script makes of an open backup clean-up
// sheet: tick every folder, and move the ticked folders' files to the Trash.
// The script sets them; the sheet's poll (which runs only while a script
// drives the application) resets and carries them out. Main thread only.

namespace vantorell {

class BackupCleanupAutomation {
public:
  BackupCleanupAutomation() = delete;

  static inline bool tickAll = false;
  static inline bool trash = false;
};

} // namespace vantorell
