#pragma once
// Whether a release manifest may be installed over the running copy, and
// where its archive lies. Pure functions: no settings, files or clock.

#include "update/InstalledApp.h"
#include "update/UpdateManifest.h"

#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

class UpdateRules {
public:
  // The archive's absolute URL when the release is newer and every rule
  // passes; nothing when it is not newer. Throws UpdateError on a refusal.
  static std::optional<QUrl> evaluate(const UpdateManifest &manifest, const InstalledApp &running, const QUrl &base);
  // The manifest's site-relative url on the base's scheme, host and port.
  // Throws UpdateError (malformed) for anything but a same-site ".zip" path.
  static QUrl archiveURL(const QString &url, const QUrl &base);
  // One to three non-negative decimal integers separated by "."; nothing
  // otherwise.
  static std::optional<std::vector<int64_t>> systemVersion(const QString &text);
  // Position by position, a missing position read as 0.
  static bool isLower(const std::vector<int64_t> &a, const std::vector<int64_t> &than);
  // Strict standard base64 (with its "=" padding, nothing skipped) of exactly
  // `bytes` bytes.
  static bool isBase64Of(const QString &text, size_t bytes);
  // This machine's processor as release manifests name it ("x86_64",
  // "arm64"); a release must list it among its architectures.
  static QString machineArchitecture();
};

} // namespace vantorell
