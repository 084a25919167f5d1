#pragma once
// The update helper's job: the application describes it in an Options value,
// turns it into the helper's command line with arguments(), and the helper
// reads it back with parse(). Pure functions but for the default log and
// result paths, which lie in the per-user private temporary folder.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace vantorell::UpdateInstaller {

// The switch that starts the executable as the update helper.
inline constexpr char kHelperSwitch[] = "--install-update";
// The bundle identifier of every copy of the application.
inline constexpr char kBundleIdentifier[] = "com.kelvra.vantorell";
// The name an installed copy of the application has.
inline constexpr char kBundleName[] = "Vantorell.app";

struct Options {
  int32_t pid = 0;              // the application the helper waits for; above 0
  QString source;               // the new bundle
  QString target;               // the bundle to replace
  QStringList trash;            // moved to the Trash after a successful install, in order
  std::optional<QString> eject; // a mounted disk image to eject after a successful install
  bool relaunch = false;
  bool credentialsOnStdin = false;
  QString log;
  QString result;
  // Every path is absolute: a relative one is taken from the current folder.

  // The words from "--install-update" on; nothing when they do not describe
  // a job: no "--pid" holding a whole decimal number in 1...2^31-1, or no
  // "--source" or "--target". Later values of an option win, each "--trash"
  // adds an entry, a valued option takes the next word whatever it is, and
  // words it does not know are set aside without taking the next word.
  static std::optional<Options> parse(const QStringList &words);

  // The helper's command line without the program, always beginning with
  // "--install-update" and ending with "--log", its path, "--result", its
  // path.
  QStringList arguments() const;

  // Values are equal when their command lines are.
  friend bool operator==(const Options &a, const Options &b) { return a.arguments() == b.arguments(); }

  // "vantorell-update.log" and "vantorell-update-result.json" in the private
  // temporary folder (made on demand).
  static QString defaultLog();
  static QString defaultResult();
  // A whole decimal number in the signed 32-bit range: an optional sign, then
  // ASCII digits only.
  static std::optional<int32_t> pidValue(const QString &text);
  // `path` made absolute against the current folder; not otherwise changed.
  static QString absolute(const QString &path);
};

// Where an update of `bundle` is installed: the bundle itself when it is
// already named "Vantorell.app" or when "Vantorell.app" exists beside it (by
// `exists`); otherwise "Vantorell.app" in its folder.
QString destination(const QString &bundle, const std::function<bool(const QString &)> &exists);

} // namespace vantorell::UpdateInstaller
