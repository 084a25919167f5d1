/*
 * Decodes the holder of a phone from JSON, sorts it by its process name, and hashes it.
 */
#include "bridge/Owner.h"

#include "bridge/HashSupport.h"

namespace vantorell {

QStringList Owner::photoImportApps(const RunningApps &running) const {
  // Compared in lower case, so "PTPCamera" matches too; for another process the running
  // applications' names aren't asked for.
  if (!process.toLower().contains(QLatin1String("ptpcamera")))
    return {};
  const QStringList names = running.regularApplicationNames();
  QStringList apps;
  for (const QString &app : {QStringLiteral("Preview"), QStringLiteral("Photos"), QStringLiteral("Image Capture")})
    if (names.contains(app))
      apps.append(app);
  return apps;
}

bool Owner::isDesktopPhoneAccess() const {
  const QString name = process.toLower();
  // The whole name has to match, unlike the search within the name above.
  return name == QLatin1String("gvfsd-mtp") || name == QLatin1String("gvfsd-gphoto2");
}

size_t qHash(const Owner &owner, size_t seed) noexcept {
  // The same six fields the defaulted operator== compares, so that equal owners hash alike.
  return hashFields(seed, owner.pid, owner.process, owner.displayName, owner.fix, owner.command, owner.apps);
}

Owner JsonRead<Owner>::read(const Json &value) {
  const RecordReader r(value);
  return Owner{
      .pid = r.optional<std::int64_t>("pid"),
      .process = r.required<QString>("process"),
      .displayName = r.required<QString>("displayName"),
      .fix = r.required<QString>("fix"),
      .command = r.optional<QString>("command"),
      .apps = r.optional<QStringList>("apps"),
  };
}

QStringList JsonRead<QStringList>::read(const Json &value) {
  const std::vector<QString> list = JsonRead<std::vector<QString>>::read(value);
  return QStringList(list.begin(), list.end());
}

} // namespace vantorell
