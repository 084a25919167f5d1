#include "automation/AutomationCommands.h"

namespace vantorell::automation {

Task<bool> transferCommand(const Line &) { co_return false; }

} // namespace vantorell::automation
