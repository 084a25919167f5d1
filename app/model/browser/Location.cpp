/*
 * Builds the two kinds of location and hashes them. A folder's composed path is worked out once,
 * here, so that comparing and hashing needn't normalise it again.
 */
#include "model/browser/Location.h"

#include "model/UnicodeText.h"

#include <QHashFunctions>

namespace vantorell {

Location Location::folder(std::uint32_t storage, const QString &path) {
  Location location;
  location.m_storage = storage;
  location.m_path = path;
  location.m_comparable = composed(path);
  return location;
}

Location Location::shortcut(Shortcut shortcut) {
  Location location;
  location.m_shortcut = shortcut;
  return location;
}

QString Location::parentPath(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  // Index 0 ("/DCIM") and -1 (no slash) both answer the root, where left(0) would give an empty
  // path.
  if (slash <= 0)
    return QStringLiteral("/");
  return path.left(slash);
}

size_t qHash(const Location &location, size_t seed) noexcept {
  const std::optional<Shortcut> which = location.shortcutCase();
  const int shortcut = which ? static_cast<int>(*which) : -1;
  return qHashMulti(seed, shortcut, location.storage(), location.comparablePath());
}

} // namespace vantorell
