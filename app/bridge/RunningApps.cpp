#include "bridge/RunningApps.h"

#include <QDir>
#include <QFile>

namespace vantorell {

namespace {

class ProcRunningApps final : public RunningApps {
public:
  QStringList regularApplicationNames() const override {
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
      bool isPid = false;
      entry.toUInt(&isPid);
      if (!isPid) continue;
      QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
      // A process may end between the listing and the read.
      if (!comm.open(QIODevice::ReadOnly)) continue;
      const QString name = QString::fromUtf8(comm.read(256)).trimmed();
      if (!name.isEmpty()) names.append(name);
    }
    return names;
  }
};

} // namespace

const RunningApps &RunningApps::system() {
  static const ProcRunningApps apps;
  return apps;
}

} // namespace vantorell
