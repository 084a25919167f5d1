#pragma once
// The whole road of an update, end to end: an installed copy finds a newer
// release on a local site, stages it, installs it when it quits, and the
// next start is the new release.

#include <QString>

namespace vantorell::scripts {

// Installs `app` as release 1.1.0 (202610010000) in "<tmp>/Apps", serves
// release 1.2.0 (202611011200) of the same program from 127.0.0.1, runs the
// script `name` there and then, once the install is done, `name`-second.
// Answers the program's exit status (kPassed, kFailed or kSkipped).
int runUpdateRoad(const QString &app, const QString &folder, const QString &name, const QString &tmp);

} // namespace vantorell::scripts
