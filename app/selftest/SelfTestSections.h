#pragma once
// The sections of the self-test, in the order the runner calls them. Each
// counts its checks through the SelfTest it is given; those that say so may
// throw, which ends them as an unexpected error of their label.

#include "update/InstalledApp.h"
#include "update/UpdateManifest.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace vantorell {

class SelfTest;

namespace SelfTestSections {

// The phone bridge and the core against the simulated phone ("bridge"):
// throws on an error outside a check. `folder` receives the import history
// file, the downloads and the upload's source.
void bridge(SelfTest &test, const QString &folder);
// Counted nouns, sizes, labels, name rules, sorting, month groups, the
// Photos folders, the icon, durations, phone vendors, conflict paths and the
// size split.
void rules(SelfTest &test);
// The enlarged click area of a small button and the menu of the empty area.
void touch(SelfTest &test);
// Release manifests, update rules, versions and addresses.
void manifestRules(SelfTest &test);

// The archive check the verification section relies on; tests replace it.
using ArchiveVerifier =
    std::function<void(QByteArrayView archive, const UpdateManifest &manifest, const QString &publicKey)>;
// Verification of downloaded releases.
void verification(SelfTest &test, const ArchiveVerifier &verify = {});
// Installing a release into a folder of its own.
void install(SelfTest &test);
// The backup rules and texts.
void backupRules(SelfTest &test);
void backupWords(SelfTest &test);
// Seven backup jobs through the core into `folder` ("backup bridge"): counts
// its own unexpected error and returns.
void backupThroughTheCore(SelfTest &test, const QString &folder);
// The keep-awake rule of backups.
void backupAwake(SelfTest &test);

// The application the update sections treat as the running one.
const InstalledApp &running();
// Makes a fake application bundle "Vantorell.app" inside `folder` (made as
// needed) and answers its path; failures are left for the checks to show.
QString fakeApp(const QString &folder, qint64 build, const QString &version, const QString &identifier);

} // namespace SelfTestSections
} // namespace vantorell
