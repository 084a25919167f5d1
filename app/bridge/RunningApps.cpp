/*
 * Reads running processes from /proc and matches them against desktop entries, pairing those it
 * describes in full with a handle that can ask them to quit. Both lookups build their results in
 * one helper, which takes the handle first, reads owner and names next, and checks last that the
 * held process is still alive. The lookup by name first filters on reads made without a handle,
 * then lets the helper read again under one. Nothing is kept between lookups, as each constructs
 * its own desktop entries.
 */
#include "bridge/RunningApps.h"

#include "platform/DesktopEntries.h"
#include "platform/PidfdQuitHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

#include <unistd.h>

namespace vantorell {

namespace {

// At most `limit` bytes are read, so a longer command line is cut. A file that cannot be opened
// gives the same empty text as an empty one, which callers treat as nothing known.
QString procText(const QString &path, qint64 limit = 4096) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.read(limit));
}

// The real user id of /proc/<pid>/status, or none.
std::optional<uid_t> procRealUid(const QString &pid) {
  const QString status = procText(QStringLiteral("/proc/%1/status").arg(pid), 16 * 1024);
  for (const QStringView line : QStringView(status).split(u'\n')) {
    if (!line.startsWith(u"Uid:"))
      continue;
    // The line holds several user ids separated by tabs, the real one first: "Uid:", 1000, 0, 0, 0
    // gives 1000.
    const QList<QStringView> fields = line.mid(4).trimmed().split(u'\t', Qt::SkipEmptyParts);
    bool ok = false;
    // With no field, `ok` stays false, so the placeholder 0 is not returned as root's id.
    const uint uid = fields.isEmpty() ? 0 : fields.front().trimmed().toUInt(&ok);
    if (ok)
      return uid_t(uid);
  }
  return std::nullopt;
}

// The names a desktop entry may start the process by: its executable, its
// first argument and its command name.
QStringList procPrograms(const QString &pid, QString *comm) {
  *comm = procText(QStringLiteral("/proc/%1/comm").arg(pid), 256).trimmed();
  QStringList programs;
  // The link target is empty when it cannot be read, as for a kernel thread; the other names may
  // still match.
  const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  if (!exe.isEmpty())
    programs << exe;
  const QString cmdline = procText(QStringLiteral("/proc/%1/cmdline").arg(pid));
  // The arguments are separated by NUL characters, so the text before the first one is the program
  // as it was started.
  const QString argv0 = cmdline.section(QChar(u'\0'), 0, 0);
  if (!argv0.isEmpty())
    programs << argv0;
  if (!comm->isEmpty())
    programs << *comm;
  return programs;
}

// The process `pid` when it belongs to this user, described by `entries`,
// with a handle taken before anything is read about it and checked to still
// hold the process afterwards.
std::optional<RunningApplication> procApplication(std::int64_t pid, const DesktopEntries &entries) {
  // A larger number would be narrowed by the cast to pid_t and could name another process:
  // 4294967297 would become 1.
  if (pid <= 0 || pid > std::int64_t(INT32_MAX))
    return std::nullopt;
  const std::shared_ptr<PidfdQuitHandle> handle = PidfdQuitHandle::open(pid_t(pid));
  if (!handle)
    return std::nullopt;
  const QString number = QString::number(pid);
  // A status that could not be read gives no id, which compares unequal to every user id, so the
  // process is refused.
  if (procRealUid(number) != ::getuid())
    return std::nullopt;
  QString comm;
  const QStringList programs = procPrograms(number, &comm);
  // What was read belongs to the held process only if it still runs.
  if (!handle->alive())
    return std::nullopt;
  // Without a matching entry the process is still returned, under its command name and not marked
  // regular.
  const std::optional<QString> entryName = entries.nameFor(programs);
  return RunningApplication{pid, entryName.value_or(comm), entryName.has_value(), handle};
}

class ProcRunningApps final : public RunningApps {
public:
  QStringList regularApplicationNames() const override {
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
      bool isPid = false;
      // Only the flag matters here: /proc also holds folders such as "sys" that are not processes.
      entry.toUInt(&isPid);
      if (!isPid)
        continue;
      QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
      // A process may end between the listing and the read.
      if (!comm.open(QIODevice::ReadOnly))
        continue;
      const QString name = QString::fromUtf8(comm.read(256)).trimmed();
      if (!name.isEmpty())
        names.append(name);
    }
    return names;
  }

  std::optional<RunningApplication> application(std::int64_t pid) const override {
    const DesktopEntries entries;
    return procApplication(pid, entries);
  }

  std::vector<RunningApplication> applicationsNamed(const QStringList &names) const override {
    const DesktopEntries entries;
    std::vector<RunningApplication> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
      bool isPid = false;
      const qint64 number = pid.toLongLong(&isPid);
      if (!isPid || procRealUid(pid) != ::getuid())
        continue;
      QString comm;
      const std::optional<QString> name = entries.nameFor(procPrograms(pid, &comm));
      if (!name || !names.contains(*name))
        continue;
      // The process may have ended since the reads above and its number may have been given to
      // another, so everything is read again with the handle held.
      if (std::optional<RunningApplication> app = procApplication(number, entries); app && app->regular)
        found.push_back(std::move(*app));
    }
    // Stable, so several processes of one application keep their listing order: for names B, A the
    // finds A1, B1, A2 become B1, A1, A2.
    std::stable_sort(found.begin(), found.end(), [&](const RunningApplication &a, const RunningApplication &b) {
      return names.indexOf(a.name) < names.indexOf(b.name);
    });
    return found;
  }
};

} // namespace

std::optional<RunningApplication> RunningApps::application(std::int64_t) const { return std::nullopt; }

std::vector<RunningApplication> RunningApps::applicationsNamed(const QStringList &) const { return {}; }

const RunningApps &RunningApps::system() {
  // Built on the first call and shared from then on; C++ makes this initialisation safe between
  // threads.
  static const ProcRunningApps apps;
  return apps;
}

} // namespace vantorell
