#include "update/UpdateHelper.h"

#include "platform/DesktopRegistration.h"
#include "platform/ProcessSpawner.h"
#include "task/Clock.h"
#include "update/BundleDisposal.h"
#include "update/HandoffItem.h"
#include "update/InstalledApp.h"
#include "update/SecretStore.h"
#include "update/UpdateInstallerOptions.h"
#include "update/UpdateInstallerResult.h"
#include "update/UpdateLog.h"

#include <QDir>

#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vantorell::UpdateInstaller {

namespace {

const QString kHelperDidNotQuit =
    QStringLiteral("Vantorell didn't quit, so the update wasn't installed. It is installed the next time you quit.");

void pointHelperStreamAtNull(int fd, int mode) {
  const int null = ::open("/dev/null", mode | O_CLOEXEC);
  if (null < 0)
    return;
  if (null != fd) {
    ::dup2(null, fd);
    ::close(null);
  }
}

// The hand-off on `fd`: read to its end, but never more than
// kLargestHandoff bytes; a longer one counts as no list at all, and the
// stream is then closed so that its writer is not left blocked. The bytes
// are wiped once decoded.
std::vector<HandoffItem> readHelperHandoff(int fd) {
  QByteArray buffer(kLargestHandoff + 1, Qt::Uninitialized);
  qsizetype got = 0;
  while (got < buffer.size()) {
    const ssize_t chunk = ::read(fd, buffer.data() + got, size_t(buffer.size() - got));
    if (chunk < 0 && errno == EINTR)
      continue;
    if (chunk <= 0)
      break;
    got += chunk;
  }
  std::vector<HandoffItem> items;
  if (got <= kLargestHandoff)
    items = decodeHandoff(QByteArrayView(buffer.constData(), got));
  else
    pointHelperStreamAtNull(fd, O_RDONLY);
  sodium_memzero(buffer.data(), size_t(got));
  return items;
}

void writeHelperAnswer(int fd) {
  static const char answer[] = "ok\n";
  size_t done = 0;
  while (done < sizeof answer - 1) {
    const ssize_t wrote = ::write(fd, answer + done, sizeof answer - 1 - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return; // nobody listens any more
    done += size_t(wrote);
  }
}

// Adds the handed-over items to the store, logging each, and wipes them.
void takeOverSecrets(std::vector<HandoffItem> &items, SecretStore &store, const LogAction &log) {
  for (const HandoffItem &item : items) {
    const int32_t status = store.add(item);
    log(QStringLiteral("keychain item ") + item.account + QStringLiteral(": ") +
        (status == 0 ? QStringLiteral("taken over") : QStringLiteral("not taken over (%1)").arg(status)));
  }
  wipe(items);
}

QString helperFailureText(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const UpdateError &error) {
    return error.message();
  } catch (const UpdatePlatformError &error) {
    return error.description();
  } catch (const std::exception &error) {
    return QString::fromLocal8Bit(error.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

} // namespace

HelperServices::HelperServices()
    : pause([](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }),
      eject(UpdateInstaller::eject), relaunch(UpdateInstaller::relaunch) {}

int32_t runHelper(const QStringList &words, const HelperServices &services) {
  // Neither the end of the application that started the helper nor a reader
  // that went away ends the helper.
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);

  const std::optional<Options> parsed = Options::parse(words);
  if (!parsed)
    return 64;
  const Options &options = *parsed;
  SecretStore &secrets = services.secrets ? *services.secrets : SecretStore::system();
  const Clock &clock = services.clock ? *services.clock : Clock::shared();
  const LogAction log = [&options](const QString &message) {
    appendLog(QStringLiteral("helper: ") + message, options.log);
  };

  std::vector<HandoffItem> items;
  if (options.credentialsOnStdin) {
    items = readHelperHandoff(services.input);
    writeHelperAnswer(services.output);
  }
  pointHelperStreamAtNull(services.output, O_WRONLY);

  log(QStringLiteral("waiting for Vantorell (%1) to quit").arg(options.pid));
  const Clock::Instant deadline = clock.now() + kQuitWait;
  while (services.isRunning(options.pid)) {
    if (clock.now() > deadline) {
      log(QStringLiteral("it did not quit; nothing was changed"));
      // The application forgets the items once the helper has answered: they
      // are kept on this road too.
      takeOverSecrets(items, secrets, log);
      write(Result{false, kHelperDidNotQuit, std::nullopt}, options.result);
      return 1;
    }
    services.pause(kQuitPoll);
  }

  const QString place = destination(options.target, itemExists);
  const auto dispose = [&](const QString &old) {
    log(QStringLiteral("previous app: ") + moveToTrash(visibleName(old, options.target)));
  };
  Result result;
  std::optional<QString> installedAt;
  try {
    const QString installed = install(options.source, options.target, place, dispose, true, log, services.installTools);
    installedAt = installed;
    std::optional<QString> installedText;
    if (const std::optional<InstalledApp> app = InstalledApp::at(installed))
      installedText = app->version + QStringLiteral(" (") + QString::number(app->build) + QLatin1Char(')');
    log(QStringLiteral("installed ") + installedText.value_or(QStringLiteral("?")) + QStringLiteral(" at ") +
        installed);
    for (const QString &entry : options.trash) {
      // Only another copy of the application goes, never the one just
      // installed.
      if (QDir::cleanPath(entry) == QDir::cleanPath(installed) || !itemExists(entry) || !isApplicationBundle(entry))
        continue;
      log(QStringLiteral("also moved ") + entry + QStringLiteral(": ") + moveToTrash(entry));
    }
    if (options.eject && services.eject)
      services.eject(*options.eject, log);
    result = Result{true, std::nullopt, installedText};
  } catch (...) {
    const QString message = helperFailureText(std::current_exception());
    log(QStringLiteral("install failed, the previous app is unchanged: ") + message);
    result = Result{false, message, std::nullopt};
  }

  takeOverSecrets(items, secrets, log);
  write(result, options.result);
  if (options.relaunch && services.relaunch)
    services.relaunch(installedAt.value_or(options.target), log);
  return result.ok ? 0 : 1;
}

void eject(const QString &volume, const LogAction &log) {
  int status;
  try {
    status = ProcessSpawner::run(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-u"), volume});
  } catch (const std::system_error &error) {
    log(QStringLiteral("could not eject ") + volume + QStringLiteral(": ") +
        QString::fromLocal8Bit(error.code().message()));
    return;
  }
  log(QStringLiteral("ejected ") + volume + QStringLiteral(": ") +
      (status == 0 ? QStringLiteral("done") : QStringLiteral("failed (%1)").arg(status)));
}

void relaunch(const QString &bundle, const LogAction &log) {
  ProcessSpawner::Request request;
  request.program = DesktopRegistration::programOf(bundle);
  request.newSession = true;
  // This process's whole environment (request.environment left unset), not
  // only its VANTORELL_ variables: without the display's variables the
  // application could not show a window.
  try {
    ProcessSpawner::spawn(request);
    log(QStringLiteral("relaunched ") + bundle);
    return;
  } catch (const std::system_error &error) {
    log(QStringLiteral("relaunch through Launch Services failed (") + QString::fromLocal8Bit(error.code().message()) +
        QStringLiteral("); using open"));
  }
  try {
    ProcessSpawner::run(QStringLiteral("gio"), {QStringLiteral("launch"), DesktopRegistration::entryPath()});
  } catch (const std::system_error &) {
    // Nothing else opens it: the person starts it again.
  }
}

} // namespace vantorell::UpdateInstaller
