#pragma once
// The identity of an application bundle: the running one's, or that of a
// bundle folder on disk (a staged release, the copy being replaced).

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

struct InstalledApp {
  QString bundleIdentifier;
  QString version;
  int64_t build = 0;
  // The C library this process runs on (gnu_get_libc_version), as major,
  // minor, patch: releases name their lowest one as minimumSystemVersion.
  std::vector<int64_t> system;

  friend bool operator==(const InstalledApp &, const InstalledApp &) = default;

  // The running application, worked out once on first use.
  static const InstalledApp &current();
  // The application bundle folder at `bundlePath`: its Info.plist read with
  // defaults ("com.kelvra.vantorell", "0.0.0", build 0) for what is missing.
  static InstalledApp of(const QString &bundlePath);
  // The bundle folder on disk; nothing when its Info.plist cannot be read,
  // is empty or has no text identifier. `system` is the running one's.
  static std::optional<InstalledApp> at(const QString &bundlePath);

  // The folder the updater treats as the running application: "X.app" when
  // the executable is ".../X.app/Contents/MacOS/<exe>", else the
  // executable's own folder.
  static QString mainBundlePath();
  static QString mainBundlePathFor(const QString &executablePath);
  // CFBundleShortVersionString of the main bundle when it is text.
  static std::optional<QString> mainBundleShortVersion();

  // CFBundleVersion read as a build: an optional sign and ASCII digits within
  // the signed 64-bit range; 0 for anything else.
  static int64_t buildFrom(const std::optional<QString> &text);
  static std::optional<int64_t> wholeNumber(QStringView text);
  // The running C library's version as three numbers.
  static std::vector<int64_t> runningSystem();
};

} // namespace vantorell
