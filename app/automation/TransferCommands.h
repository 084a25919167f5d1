#pragma once
// What the transfer and backup commands of a script share: the centers they
// drive. Main thread only.

#include "automation/AutomationContext.h"

namespace vantorell {

class PhoneCenter;
class TransferCenter;

namespace automation {

// The transfer center whose jobs the commands start, pause, resume, wait for
// and print: the application's one, unless a test installed another.
TransferCenter &scriptTransferCenter();
// Installs `center` (not owned); nullptr restores the application's. Tests
// only.
void setScriptTransferCenter(TransferCenter *center);

// The phone center the line's window reads its phone from (the
// application's one when the window is gone).
PhoneCenter &linePhoneCenter(const Line &line);

} // namespace automation
} // namespace vantorell
