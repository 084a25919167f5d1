#include "platform/SystemBackupAwake.h"

#include "platform/LogindSleepSignal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <utility>

#include <unistd.h>

using namespace std::chrono_literals;

namespace vantorell {

Q_LOGGING_CATEGORY(lcSystemAwake, "vantorell.awake")

namespace {

const QString systemAwakeService = QStringLiteral("org.freedesktop.login1");
const QString systemAwakePath = QStringLiteral("/org/freedesktop/login1");
const QString systemAwakeInterface = QStringLiteral("org.freedesktop.login1.Manager");

// Asks logind for one lock; calls back with our own copy of its descriptor,
// or none.
void systemAwakeLock(QDBusConnection &bus, const QDBusMessage &call, std::function<void(std::optional<int>)> done) {
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                     QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                     finished->deleteLater();
                     if (reply.isError() || !reply.value().isValid()) {
                       qCInfo(lcSystemAwake, "logind refused the lock: %s", qUtf8Printable(reply.error().message()));
                       done(std::nullopt);
                       return;
                     }
                     // Our own copy: the reply's closes with it.
                     done(::dup(reply.value().fileDescriptor()));
                   });
}

void systemAwakeInhibit(SystemBackupAwake::Lock lock, const QString &reason,
                        std::function<void(std::optional<int>)> done) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    if (lock == SystemBackupAwake::Lock::idle)
      qCInfo(lcSystemAwake, "no system bus: the computer may sleep during the backup");
    done(std::nullopt);
    return;
  }
  const QList<QDBusMessage> calls = SystemBackupAwake::inhibitCalls(reason);
  systemAwakeLock(bus, calls.at(lock == SystemBackupAwake::Lock::idle ? 0 : 1), std::move(done));
}

void systemAwakeClose(int descriptor) { ::close(descriptor); }

// One listener of logind's PrepareForSleep for the application's lock.
void systemAwakeWatchSleep(std::function<void(bool)> heard) {
  new LogindSleepSignal(std::move(heard), QCoreApplication::instance());
}

} // namespace

SystemBackupAwake::SystemBackupAwake()
    : SystemBackupAwake(systemAwakeInhibit, systemAwakeClose, systemAwakeWatchSleep) {}

QList<QDBusMessage> SystemBackupAwake::inhibitCalls(const QString &reason) {
  QList<QDBusMessage> calls;
  for (const auto &[what, mode] : {std::pair{QStringLiteral("idle"), QStringLiteral("block")},
                                   std::pair{QStringLiteral("sleep"), QStringLiteral("delay")}}) {
    QDBusMessage call = QDBusMessage::createMethodCall(systemAwakeService, systemAwakePath, systemAwakeInterface,
                                                       QStringLiteral("Inhibit"));
    call << what << QStringLiteral("Vantorell") << reason << mode;
    calls << call;
  }
  return calls;
}

SystemBackupAwake::SystemBackupAwake(Inhibit inhibit, Close close, WatchSleep watchSleep)
    : m_inhibit(std::move(inhibit)), m_close(std::move(close)), m_watchSleep(std::move(watchSleep)),
      m_self(std::make_shared<SystemBackupAwake *>(this)) {}

SystemBackupAwake::~SystemBackupAwake() {
  *m_self = nullptr;
  release();
}

void SystemBackupAwake::update(bool on, const QString &reason) {
  m_wanted = on;
  m_reason = reason;
  if (!on) {
    release();
    return;
  }
  if (m_descriptor || m_inFlight)
    return;
  if (m_failedAt && Clock::shared().now() - *m_failedAt < 30s)
    return;
  const std::weak_ptr<SystemBackupAwake *> self = m_self;
  if (m_watchSleep) {
    // The listener may outlive this object: it holds it weakly.
    WatchSleep watch = std::exchange(m_watchSleep, {});
    watch([self](bool starting) {
      if (const auto alive = self.lock(); alive && *alive)
        (*alive)->prepareForSleep(starting);
    });
  }
  m_inFlight = true;
  m_inhibit(Lock::idle, reason, [self](std::optional<int> descriptor) {
    const auto alive = self.lock();
    if (alive && *alive) {
      (*alive)->arrived(descriptor);
    } else if (descriptor) {
      ::close(*descriptor);
    }
  });
}

void SystemBackupAwake::arrived(std::optional<int> descriptor) {
  m_inFlight = false;
  if (!descriptor) {
    m_failedAt = Clock::shared().now();
    return;
  }
  m_failedAt.reset();
  if (!m_wanted) {
    m_close(*descriptor);
    return;
  }
  m_descriptor = descriptor;
  takeDelay();
}

// The delay lock is a courtesy to a suspend the user asks for: without it
// the backup is still kept from idle sleep.
void SystemBackupAwake::takeDelay() {
  if (!m_descriptor || m_delay || m_delayInFlight || m_suspending)
    return;
  m_delayInFlight = true;
  const std::weak_ptr<SystemBackupAwake *> self = m_self;
  m_inhibit(Lock::sleep, m_reason, [self](std::optional<int> descriptor) {
    const auto alive = self.lock();
    if (alive && *alive) {
      (*alive)->delayArrived(descriptor);
    } else if (descriptor) {
      ::close(*descriptor);
    }
  });
}

void SystemBackupAwake::delayArrived(std::optional<int> descriptor) {
  m_delayInFlight = false;
  if (!descriptor)
    return;
  // Released, or the suspend began, while it was asked for.
  if (!m_descriptor || m_suspending) {
    m_close(*descriptor);
    return;
  }
  m_delay = descriptor;
}

void SystemBackupAwake::releaseDelay() {
  if (m_delay) {
    m_close(*m_delay);
    m_delay.reset();
  }
}

void SystemBackupAwake::prepareForSleep(bool starting) {
  m_suspending = starting;
  // Nothing of the backup must be done first: what is written is in the
  // system's hands, and the copy carries on, or reports the phone gone,
  // after the resume.
  if (starting)
    releaseDelay();
  else
    takeDelay();
}

void SystemBackupAwake::release() {
  m_wanted = false;
  releaseDelay();
  if (m_descriptor) {
    m_close(*m_descriptor);
    m_descriptor.reset();
  }
}

std::optional<QString> SystemBackupAwake::systemMissing() {
  QDBusConnection bus = QDBusConnection::systemBus();
  QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
  if (!names)
    return QStringLiteral("no system bus");
  if (names->isServiceRegistered(systemAwakeService))
    return std::nullopt;
  // logind may be started by the bus on the first call.
  const QDBusReply<QStringList> activatable = names->activatableServiceNames();
  if (activatable.isValid() && activatable.value().contains(systemAwakeService))
    return std::nullopt;
  return QStringLiteral("no logind on the system bus");
}

bool SystemBackupAwake::systemSees() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return false;
  // Asked on the main thread: a logind that does not answer costs a short
  // wait, not D-Bus's default 25 s.
  const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(systemAwakeService, systemAwakePath,
                                                                     systemAwakeInterface,
                                                                     QStringLiteral("ListInhibitors")),
                                      QDBus::Block, int(kSystemSeesTimeout.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return false;
  // a(ssssuu): what, who, why, mode, uid, pid
  const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
  const quint32 pid = quint32(QCoreApplication::applicationPid());
  bool seen = false;
  list.beginArray();
  while (!list.atEnd()) {
    QString what, who, why, mode;
    quint32 uid = 0, owner = 0;
    list.beginStructure();
    list >> what >> who >> why >> mode >> uid >> owner;
    list.endStructure();
    seen = seen || owner == pid;
  }
  list.endArray();
  return seen;
}

} // namespace vantorell
