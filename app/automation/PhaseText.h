#pragma once
// How the script's update lines write the updater's phase: the case name,
// and for a case with a value that value in parentheses: the failure
// sentence quoted, the release manifest in one fixed form,
//   ready(UpdateManifest(app: "Vantorell", version: "1.2.0", build: 202611011200, …))

#include "update/UpdateManifest.h"
#include "update/Updater.h"

#include <QString>

namespace vantorell::automation {

QString phaseText(const Updater::Phase &phase);
QString manifestText(const UpdateManifest &manifest);

} // namespace vantorell::automation
