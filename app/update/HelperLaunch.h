#pragma once
// Starting the update helper from the running application: the staged new
// version's own program with the job's command line, secrets handed over on
// its standard input. The application never waits for the helper.

#include "update/HandoffItem.h"
#include "update/UpdateInstallerOptions.h"

#include <chrono>
#include <vector>

#include <sys/types.h>

namespace vantorell {

class SecretStore;

namespace UpdateInstaller {

// Starts "Contents/MacOS/Vantorell" inside `options.source` with
// `options.arguments()`, in a session of its own, its standard input and
// output on pipes and its standard error on the null device, with this
// process's environment. With `credentialsOnStdin` the hand-off is written to
// its input; when the list is not empty the helper's answer is awaited for
// at most `answerWait`, and an answer beginning "ok" means that the helper
// took the items over: they are then removed from `store`. With
// `mustStart` (and `credentialsOnStdin`) the answer is awaited whatever the
// list holds, and a helper that gives no "ok" within `answerWait` counts as
// not started: it is ended and UpdateError (install) says so. Answers the
// helper's process id (nobody needs to wait for it).
// Throws UpdateError (install) "The update has no installer." when the
// program is missing, before anything starts, and std::system_error when it
// cannot be started.
pid_t launch(const Options &options, std::vector<HandoffItem> items, SecretStore &store,
             std::chrono::milliseconds answerWait = std::chrono::seconds(5), bool mustStart = false);

} // namespace UpdateInstaller

} // namespace vantorell
