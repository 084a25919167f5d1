#pragma once
// The mounts of this process, read from the text of /proc/self/mountinfo.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vantorell {

class MountTable {
public:
  struct Mount {
    QString device; // "major:minor" of the mounted device
    QString point;  // where it is mounted
    QString source; // what was mounted ("/dev/sdb1"), as the kernel names it
    bool operator==(const Mount &) const = default;
  };

  // Lines that do not have the fields of a mount are skipped; octal escapes
  // ("\040" for a blank) are undone.
  static MountTable parse(const QByteArray &mountInfo);
  // The table of this process; empty when it cannot be read.
  static MountTable current();

  const std::vector<Mount> &mounts() const { return m_mounts; }
  // Whether something is mounted exactly at `path` (cleaned lexically).
  bool isMountPoint(const QString &path) const;
  // The mount that holds `path`: the one with the longest mount point at or
  // above it, the later of two on the same point.
  std::optional<Mount> mountOf(const QString &path) const;

private:
  std::vector<Mount> m_mounts;
};

} // namespace vantorell
