#include "automation/AutomationCommands.h"

namespace vantorell::automation {

Task<bool> phoneCommand(const Line &) { co_return false; }

} // namespace vantorell::automation
