/*
 * Holds both sides of a background USB watcher: the loop that runs inside the agent process, and
 * the calls that start, end and register it from outside. Inside, run() creates the source and the
 * marker, and watch() turns batches of vendor ids into starts of the application. Outside,
 * startNow() and endRunning() find agents by scanning /proc for the executable, the switch and the
 * user, so the command line that starts an agent must keep the switch as its first argument.
 */
#include "platform/UsbAgent.h"

#include "platform/AppBundle.h"
#include "platform/Autostart.h"
#include "platform/LibusbArrivalSource.h"
#include "platform/PidfdQuitHandle.h"
#include "platform/RunningMarker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace vantorell {

Q_LOGGING_CATEGORY(lcUsbAgent, "vantorell.usb-agent")

namespace {

// Starts this executable without arguments, detached from the agent. A start
// that fails is only logged.
void openApplication() {
  const QString program = UsbAgent::executable();
  if (!QProcess::startDetached(program, {}))
    qCWarning(lcUsbAgent, "%s could not be started", qUtf8Printable(program));
}

} // namespace

void UsbAgent::run(const std::function<bool(std::uint16_t)> &isPhoneVendor) {
  int status = 1;
  {
    std::unique_ptr<LibusbArrivalSource> source = LibusbArrivalSource::create();
    if (source) {
      const RunningMarker marker;
      status = watch(*source, marker, isPhoneVendor, openApplication);
    }
  }
  std::exit(status);
}

int UsbAgent::watch(UsbArrivalSource &source, const RunningMarker &marker,
                    const std::function<bool(std::uint16_t)> &isPhoneVendor, const std::function<void()> &open) {
  // Only whether a first drain came is looked at; its devices are dropped. An empty batch still
  // counts as a successful start.
  if (!source.start())
    return 1;
  while (const std::optional<UsbBatch> batch = source.next()) {
    // An empty batch matches nothing and the wait goes on; only a missing batch ends the loop.
    if (!std::any_of(batch->begin(), batch->end(), isPhoneVendor))
      continue;
    // Asked again for each matching batch, so an application started or closed since the last one
    // is taken into account.
    if (marker.heldByOtherThan(static_cast<qint64>(::getpid())))
      continue;
    open();
  }
  return 0;
}

std::vector<std::int64_t> UsbAgent::runningAgents(const QString &procRoot, const QString &executablePath, uint uid) {
  std::vector<std::int64_t> found;
  // An exe link that cannot be read gives an empty target, which would equal an empty path and let
  // the process through.
  if (executablePath.isEmpty())
    return found;
  const QDir proc(procRoot);
  const QByteArray agentSwitch(kSwitch.data(), qsizetype(kSwitch.size()));
  for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid || pid <= 0)
      continue;
    // A process may end between the listing and the reads: it then counts
    // for nothing.
    if (QFileInfo(proc.filePath(entry + QStringLiteral("/exe"))).symLinkTarget() != executablePath)
      continue;
    QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
    if (!cmdline.open(QIODevice::ReadOnly))
      continue;
    // The arguments are separated by NUL bytes. A program run without arguments reads "program\0"
    // and splits into two words, the second empty, so the comparison with the switch is what rules
    // it out.
    const QList<QByteArray> words = cmdline.read(64 * 1024).split('\0');
    if (words.size() < 2 || words.at(1) != agentSwitch)
      continue;
    QFile status(proc.filePath(entry + QStringLiteral("/status")));
    if (!status.open(QIODevice::ReadOnly))
      continue;
    bool mine = false;
    for (const QByteArray &line : status.read(16 * 1024).split('\n')) {
      if (!line.startsWith("Uid:"))
        continue;
      // The line holds the real, effective, saved and file system ids; the first, the real one, is
      // what getuid() gives the callers. A text that is no number converts to 0, so without `ok`
      // it would pass for root.
      const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
      bool ok = false;
      mine = !ids.isEmpty() && ids.front().toUInt(&ok) == uid && ok;
      break;
    }
    if (mine)
      found.push_back(pid);
  }
  // The listing is ordered by name, which puts "1000" before "999"; this makes the order numeric.
  std::sort(found.begin(), found.end());
  return found;
}

void UsbAgent::startNow() {
  const QString program = executable();
  if (!runningAgents(QStringLiteral("/proc"), program, ::getuid()).empty())
    return;
  if (!QProcess::startDetached(program, {QString::fromLatin1(kSwitch.data(), qsizetype(kSwitch.size()))}))
    qCWarning(lcUsbAgent, "the agent %s could not be started", qUtf8Printable(program));
}

void UsbAgent::endRunning() {
  const QString program = executable();
  // Each handle is opened before the second scan. If process 500 ended and its number went to a
  // stranger before the open, the handle refers to the stranger, but the second scan no longer
  // lists 500 as an agent and no request is sent.
  std::vector<std::shared_ptr<PidfdQuitHandle>> held;
  for (const std::int64_t pid : runningAgents(QStringLiteral("/proc"), program, ::getuid()))
    if (std::shared_ptr<PidfdQuitHandle> agent = PidfdQuitHandle::open(pid_t(pid)))
      held.push_back(std::move(agent));
  // Read again with the processes held, so that a number used again by
  // another process in between is never signalled.
  const std::vector<std::int64_t> still = runningAgents(QStringLiteral("/proc"), program, ::getuid());
  for (const std::shared_ptr<PidfdQuitHandle> &agent : held)
    if (std::find(still.begin(), still.end(), std::int64_t(agent->pid())) != still.end())
      agent->requestQuit();
}

bool UsbAgent::available() { return availableFor(executable()); }

bool UsbAgent::availableFor(const QString &executablePath) {
  const std::optional<AppBundle> bundle = AppBundle::forExecutable(executablePath);
  if (!bundle || bundle->identifier.isEmpty())
    return false;
  return QFileInfo(bundle->folder + QLatin1Char('/') + QLatin1String(kLaunchAgentPath)).isFile();
}

// The entry gets the executable's path as it is now; after the program moves, it has to be written
// again.
void UsbAgent::set(bool on) {
  if (on)
    Autostart::write(QLatin1String(kAutostartFile), QStringLiteral("Vantorell USB agent"),
                     {executable(), QString::fromLatin1(kSwitch.data(), qsizetype(kSwitch.size()))});
  else
    Autostart::remove(QLatin1String(kAutostartFile));
}

// Empty when the link cannot be read, since the error code form does not throw; runningAgents()
// then finds no agent.
QString UsbAgent::executable() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? QString() : QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace vantorell
