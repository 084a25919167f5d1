#include "automation/AutomationCommands.h"

namespace vantorell::automation {

Task<bool> backupCommand(const Line &) { co_return false; }

} // namespace vantorell::automation
