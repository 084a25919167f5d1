#pragma once
// What becomes of an old copy of the application: a visible name, the
// Trash, and the sweep of hidden copies that an interrupted install left.

#include "platform/ProcessLiveness.h"

#include <QString>

#include <functional>
#include <sys/types.h>

namespace vantorell::UpdateInstaller {

// Moves the item to the Trash and answers where it went: its path in the
// Trash, or "the Trash". When it cannot go there it is removed outright and
// the answer is "deleted (" + the reason + ")". Never fails.
QString moveToTrash(const QString &path);

// Gives the old copy `bundle` a name like `like`'s, with its version: the
// old 1.1.0 copy of "Vantorell 2.app" becomes "Vantorell 2 1.1.0.app" in
// the bundle's folder ("previous" in place of a version that cannot be
// read). The bundle keeps its place when that name is taken or the rename
// fails. Answers the path the bundle now has.
QString visibleName(const QString &bundle, const QString &like);

// Moves to the Trash the hidden copies ".<name>-incoming-<pid>.app" and
// ".<name>-previous-<pid>.app" beside `bundle`, for its name and for
// "Vantorell", but not those whose pid is a process still running (an
// install under way). Does nothing in a folder this user cannot write.
void removeLeftovers(const QString &bundle, const std::function<bool(pid_t)> &isRunning = ProcessLiveness::isRunning);

} // namespace vantorell::UpdateInstaller
