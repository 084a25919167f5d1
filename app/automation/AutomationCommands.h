#pragma once
// The command sets of the script run, tried in this order for every line
// whose word the run does not know itself; a word none of them knows is an
// unknown command. Each answers true when it knew the word, after the
// command's effect and its pause.

#include "automation/AutomationContext.h"

namespace vantorell::automation {

// wait, mock, wait-state, wait-listed, disconnect, connect, go, view, query, select,
// filter, sort, search-whole, rename, type-rename, print-state,
// print-sidebar, print-actions.
Task<bool> phoneCommand(const Line &line);
// active-look, appearance, window-size, click, hover, scroll, close-windows,
// open-window, snapshot, snapshot-window, quit, update.
Task<bool> windowCommand(const Line &line);
// sheet, popover, copy-to-computer, copy-to-phone, import, launcher-drop,
// pause-all, resume-all, wait-idle; also the older words copy-to-mac and
// dock-drop, which scripts written before still use.
Task<bool> transferCommand(const Line &line);
// The backup commands: backup-sheet … print-backup.
Task<bool> backupCommand(const Line &line);

} // namespace vantorell::automation
