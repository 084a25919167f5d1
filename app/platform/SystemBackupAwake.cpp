#include "platform/SystemBackupAwake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <map>

#include <unistd.h>

using namespace std::chrono_literals;

namespace vantorell {

Q_LOGGING_CATEGORY(lcSystemAwake, "vantorell.awake")

namespace {

const QString systemAwakeService = QStringLiteral("org.freedesktop.login1");
const QString systemAwakePath = QStringLiteral("/org/freedesktop/login1");
const QString systemAwakeInterface = QStringLiteral("org.freedesktop.login1.Manager");

// The "sleep" delay locks taken beside each "idle" block lock, by the idle
// lock's descriptor (-1 while none is held). A suspend the user asks for
// still happens: logind waits for a delay lock only a few seconds.
std::map<int, int> &systemAwakeDelays() {
  static std::map<int, int> delays;
  return delays;
}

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

void systemAwakeInhibit(const QString &reason, std::function<void(std::optional<int>)> done) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    qCInfo(lcSystemAwake, "no system bus: the computer may sleep during the backup");
    done(std::nullopt);
    return;
  }
  const QList<QDBusMessage> calls = SystemBackupAwake::inhibitCalls(reason);
  systemAwakeLock(bus, calls.at(0), [bus, delayCall = calls.at(1), done = std::move(done)](std::optional<int> idle) mutable {
    if (!idle) {
      done(std::nullopt);
      return;
    }
    const int idleDescriptor = *idle;
    systemAwakeDelays()[idleDescriptor] = -1;
    done(idle);
    // The delay lock is a courtesy to a suspend the user asks for: without
    // it the backup is still kept from idle sleep.
    systemAwakeLock(bus, delayCall, [idleDescriptor](std::optional<int> delay) {
      auto found = systemAwakeDelays().find(idleDescriptor);
      if (found == systemAwakeDelays().end() || found->second >= 0) {
        if (delay)
          ::close(*delay);
        return;
      }
      if (delay)
        found->second = *delay;
    });
  });
}

void systemAwakeClose(int descriptor) {
  ::close(descriptor);
  const auto found = systemAwakeDelays().find(descriptor);
  if (found == systemAwakeDelays().end())
    return;
  if (found->second >= 0)
    ::close(found->second);
  systemAwakeDelays().erase(found);
}

} // namespace

SystemBackupAwake::SystemBackupAwake()
    : SystemBackupAwake(systemAwakeInhibit, systemAwakeClose) {}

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

SystemBackupAwake::SystemBackupAwake(Inhibit inhibit, Close close)
    : m_inhibit(std::move(inhibit)), m_close(std::move(close)), m_self(std::make_shared<SystemBackupAwake *>(this)) {}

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
  m_inFlight = true;
  const std::weak_ptr<SystemBackupAwake *> self = m_self;
  m_inhibit(reason, [self](std::optional<int> descriptor) {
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
}

void SystemBackupAwake::release() {
  m_wanted = false;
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
