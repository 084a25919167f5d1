#include "platform/SystemBackupAwake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <utility>

#include <unistd.h>

using namespace std::chrono_literals;

namespace vantorell {

Q_LOGGING_CATEGORY(lcSystemAwake, "vantorell.awake")

namespace {

const QString systemAwakeService = QStringLiteral("org.freedesktop.login1");
const QString systemAwakePath = QStringLiteral("/org/freedesktop/login1");
const QString systemAwakeInterface = QStringLiteral("org.freedesktop.login1.Manager");

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString sessionManagerService = QStringLiteral("org.gnome.SessionManager");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");

// What the desktop is asked not to do: suspend (4) and treat the session as
// idle (8).
constexpr quint32 inhibitFlags = 4 | 8;

constexpr std::array roads{SystemBackupAwake::Road::portal, SystemBackupAwake::Road::sessionManager,
                           SystemBackupAwake::Road::screenSaver, SystemBackupAwake::Road::logind};

// Lets go of what a road handed back; nothing waits for the answer.
void letGo(const QDBusConnection &session, const SystemBackupAwake::Held &held) {
  QDBusMessage call;
  switch (held.road) {
  case SystemBackupAwake::Road::portal:
    call = QDBusMessage::createMethodCall(portalService, held.handle, QStringLiteral("org.freedesktop.portal.Request"),
                                          QStringLiteral("Close"));
    break;
  case SystemBackupAwake::Road::sessionManager:
    call = QDBusMessage::createMethodCall(sessionManagerService, QStringLiteral("/org/gnome/SessionManager"),
                                          sessionManagerService, QStringLiteral("Uninhibit"));
    call << held.cookie;
    break;
  case SystemBackupAwake::Road::screenSaver:
    call = QDBusMessage::createMethodCall(screenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          screenSaverService, QStringLiteral("UnInhibit"));
    call << held.cookie;
    break;
  case SystemBackupAwake::Road::logind: ::close(held.descriptor); return;
  }
  if (!session.isConnected() || !session.send(call))
    qCInfo(lcSystemAwake, "could not let %s go", qUtf8Printable(SystemBackupAwake::roadName(held.road)));
}

// What `road` handed back in `reply`; none when it refused.
std::optional<SystemBackupAwake::Held> heldFrom(SystemBackupAwake::Road road, const QDBusMessage &reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::nullopt;
  const QVariant first = reply.arguments().first();
  SystemBackupAwake::Held held;
  held.road = road;
  switch (road) {
  case SystemBackupAwake::Road::portal:
    held.handle = first.value<QDBusObjectPath>().path();
    if (held.handle.isEmpty())
      return std::nullopt;
    break;
  case SystemBackupAwake::Road::sessionManager:
  case SystemBackupAwake::Road::screenSaver:
    if (first.metaType() != QMetaType::fromType<quint32>())
      return std::nullopt;
    held.cookie = first.value<quint32>();
    break;
  case SystemBackupAwake::Road::logind: {
    const QDBusUnixFileDescriptor descriptor = first.value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid())
      return std::nullopt;
    // Our own copy: the reply's closes with it.
    held.descriptor = ::dup(descriptor.fileDescriptor());
    if (held.descriptor < 0)
      return std::nullopt;
    break;
  }
  }
  return held;
}

} // namespace

SystemBackupAwake::SystemBackupAwake()
    : SystemBackupAwake(QDBusConnection::sessionBus(), QDBusConnection::systemBus()) {}

SystemBackupAwake::SystemBackupAwake(QDBusConnection session, QDBusConnection system)
    : m_session(std::move(session)), m_system(std::move(system)), m_self(std::make_shared<SystemBackupAwake *>(this)) {}

SystemBackupAwake::~SystemBackupAwake() {
  *m_self = nullptr;
  release();
}

QString SystemBackupAwake::roadName(Road road) {
  switch (road) {
  case Road::portal: return QStringLiteral("the desktop portal");
  case Road::sessionManager: return QStringLiteral("the session manager");
  case Road::screenSaver: return QStringLiteral("the screen saver service");
  case Road::logind: return QStringLiteral("logind");
  }
  return {};
}

QDBusMessage SystemBackupAwake::inhibitCall(Road road, const QString &reason) {
  QDBusMessage call;
  switch (road) {
  case Road::portal:
    call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                          QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // No window of ours to name.
    call << QString() << inhibitFlags << QVariantMap{{QStringLiteral("reason"), reason}};
    break;
  case Road::sessionManager:
    call = QDBusMessage::createMethodCall(sessionManagerService, QStringLiteral("/org/gnome/SessionManager"),
                                          sessionManagerService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Vantorell") << quint32(0) << reason << inhibitFlags;
    break;
  case Road::screenSaver:
    call = QDBusMessage::createMethodCall(screenSaverService, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          screenSaverService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Vantorell") << reason;
    break;
  case Road::logind:
    call = QDBusMessage::createMethodCall(systemAwakeService, systemAwakePath, systemAwakeInterface,
                                          QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Vantorell") << reason << QStringLiteral("block");
    break;
  }
  return call;
}

std::optional<SystemBackupAwake::Road> SystemBackupAwake::road() const {
  if (!m_held)
    return std::nullopt;
  return m_held->road;
}

void SystemBackupAwake::update(bool on, const QString &reason) {
  m_wanted = on;
  m_reason = reason;
  if (!on) {
    release();
    return;
  }
  if (m_held || m_asking)
    return;
  if (m_failedAt && Clock::shared().now() - *m_failedAt < 30s)
    return;
  ask(0);
}

// Asks the road at `index` of the list, or, past its end, gives up until the
// pause is over.
void SystemBackupAwake::ask(int index) {
  if (index >= int(roads.size())) {
    m_asking.reset();
    m_failedAt = Clock::shared().now();
    qCInfo(lcSystemAwake, "nothing keeps the computer awake during the backup: no desktop session or logind answered");
    return;
  }
  const Road road = roads[size_t(index)];
  QDBusConnection bus = road == Road::logind ? m_system : m_session;
  if (!bus.isConnected()) {
    ask(index + 1);
    return;
  }
  m_asking = road;
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(inhibitCall(road, m_reason)), QCoreApplication::instance());
  const std::weak_ptr<SystemBackupAwake *> self = m_self;
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [self, road, index, session = m_session](QDBusPendingCallWatcher *finished) {
                     finished->deleteLater();
                     const QDBusMessage reply = finished->reply();
                     const auto alive = self.lock();
                     if (alive && *alive) {
                       if (reply.type() == QDBusMessage::ReplyMessage)
                         (*alive)->answered(road, reply);
                       else {
                         qCInfo(lcSystemAwake, "%s refused: %s", qUtf8Printable(roadName(road)),
                                qUtf8Printable(reply.errorMessage()));
                         (*alive)->ask(index + 1);
                       }
                     } else if (const std::optional<Held> held = heldFrom(road, reply)) {
                       letGo(session, *held);
                     }
                   });
}

void SystemBackupAwake::answered(Road road, const QDBusMessage &reply) {
  const std::optional<Held> held = heldFrom(road, reply);
  if (!held) {
    qCInfo(lcSystemAwake, "%s answered without a handle", qUtf8Printable(roadName(road)));
    ask(int(std::find(roads.begin(), roads.end(), road) - roads.begin()) + 1);
    return;
  }
  m_asking.reset();
  m_failedAt.reset();
  // Released while it was asked for.
  if (!m_wanted) {
    letGo(m_session, *held);
    return;
  }
  m_held = held;
}

void SystemBackupAwake::release() {
  m_wanted = false;
  if (m_held) {
    letGo(m_session, *m_held);
    m_held.reset();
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
  const QDBusMessage reply =
      bus.call(QDBusMessage::createMethodCall(systemAwakeService, systemAwakePath, systemAwakeInterface,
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
