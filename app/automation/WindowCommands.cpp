#include "automation/AutomationCommands.h"

namespace vantorell::automation {

Task<bool> windowCommand(const Line &) { co_return false; }

} // namespace vantorell::automation
