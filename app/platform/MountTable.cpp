/*
 * Turns the kernel's mount list into a table that can be searched. parse() makes one entry of each
 * usable line, and the queries compare cleaned paths with cleaned mount points as plain text.
 * Symbolic links are not resolved, and a table does not follow later mounts.
 */
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>

namespace vantorell {

namespace {

// Space, tab, newline and backslash are written as three octal digits.
QString unescapedMountField(const QByteArray &field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    // "\040" gives 4 * 8 = 32, a blank. A backslash with fewer than three characters after it is
    // kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int code = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok && code < 256) {
        out.append(char(code));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return QFile::decodeName(out);
}

bool mountCovers(const QString &point, const QString &path) {
  // The root needs its own case: in "/home" the character after "/" is "h", not a slash. For other
  // points the slash keeps "/mnt/a" from covering "/mnt/ab".
  if (point == QLatin1String("/"))
    return path.startsWith(QLatin1Char('/'));
  return path == point || (path.startsWith(point) && path.at(point.size()) == QLatin1Char('/'));
}

} // namespace

MountTable MountTable::parse(const QByteArray &mountInfo) {
  MountTable table;
  for (const QByteArray &line : mountInfo.split('\n')) {
    // id parent major:minor root point options [optional...] - type source super-options
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 10)
      continue;
    // The number of optional fields varies, so the source is found from the separator, searched
    // for after the six fixed fields.
    const qsizetype separator = fields.indexOf("-", 6);
    if (separator < 0 || separator + 2 >= fields.size())
      continue;
    table.m_mounts.push_back(Mount{QString::fromLatin1(fields[2]), QDir::cleanPath(unescapedMountField(fields[4])),
                                   unescapedMountField(fields[separator + 2])});
  }
  return table;
}

MountTable MountTable::current() {
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return parse(file.readAll());
}

bool MountTable::isMountPoint(const QString &path) const {
  const QString clean = QDir::cleanPath(path);
  return std::any_of(m_mounts.begin(), m_mounts.end(), [&](const Mount &m) { return m.point == clean; });
}

std::optional<MountTable::Mount> MountTable::mountOf(const QString &path) const {
  const QString clean = QDir::cleanPath(path);
  std::optional<Mount> best;
  for (const Mount &mount : m_mounts) {
    if (!mountCovers(mount.point, clean))
      continue;
    // Covering points of equal length are the same point, so >= lets the later line win.
    if (!best || mount.point.size() >= best->point.size())
      best = mount;
  }
  return best;
}

} // namespace vantorell
