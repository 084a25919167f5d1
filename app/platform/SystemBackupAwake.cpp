/*
 * Keeps the computer from suspending during a backup by asking one service after another until one
 * hands back something to hold. update() starts the round, ask() sends a call without waiting, and
 * answered() either goes on to the next service or passes the result to holds(). A portal result
 * first waits in m_confirming, because the portal can still refuse after its reply. m_asking stays
 * set throughout, so that repeated updates start no second round. What arrives after a release, or
 * after this object is gone, is let go at once.
 */
#include "platform/SystemBackupAwake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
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
const QString powerManagementService = QStringLiteral("org.freedesktop.PowerManagement");
const QString powerManagementPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString powerManagementInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");

// What the desktop is asked not to do: suspend (4). Never idle (8): on GNOME
// that keeps the screen from blanking and locking.
constexpr quint32 inhibitFlags = 4;

// The order in which ask() tries them. portalEnded() continues at index 1, so the portal must stay
// first.
constexpr std::array roads{SystemBackupAwake::Road::portal, SystemBackupAwake::Road::sessionManager,
                           SystemBackupAwake::Road::powerManagement, SystemBackupAwake::Road::logind};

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
  case SystemBackupAwake::Road::powerManagement:
    call = QDBusMessage::createMethodCall(powerManagementService, powerManagementPath, powerManagementInterface,
                                          QStringLiteral("UnInhibit"));
    call << held.cookie;
    break;
  // logind ends the inhibition when the last copy of the descriptor is closed, so no call is
  // needed.
  case SystemBackupAwake::Road::logind: ::close(held.descriptor); return;
  }
  if (!session.isConnected() || !session.send(call))
    qCInfo(lcSystemAwake, "could not let %s go", qUtf8Printable(SystemBackupAwake::roadName(held.road)));
}

// What `road` handed back in `reply`; none when it refused.
std::optional<SystemBackupAwake::Held> heldFrom(SystemBackupAwake::Road road, const QDBusMessage &reply) {
  // An error reply ends here too, which lets the callback in ask() pass in whatever it received.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::nullopt;
  const QVariant first = reply.arguments().first();
  SystemBackupAwake::Held held;
  held.road = road;
  switch (road) {
  case SystemBackupAwake::Road::portal:
    // A value of another type converts to an empty path and so counts as a refusal.
    held.handle = first.value<QDBusObjectPath>().path();
    if (held.handle.isEmpty())
      return std::nullopt;
    break;
  case SystemBackupAwake::Road::sessionManager:
  case SystemBackupAwake::Road::powerManagement:
    // Checked strictly, since a failed conversion would yield 0, which looks like a real cookie.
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

// m_self is a shared cell that pending callbacks hold weakly. They find it expired or null once
// this object is gone.
SystemBackupAwake::SystemBackupAwake(QDBusConnection session, QDBusConnection system)
    : m_session(std::move(session)), m_system(std::move(system)), m_self(std::make_shared<SystemBackupAwake *>(this)) {}

// The cell is cleared first, so no callback can reach an object that is being torn down.
SystemBackupAwake::~SystemBackupAwake() {
  *m_self = nullptr;
  release();
}

QString SystemBackupAwake::roadName(Road road) {
  switch (road) {
  case Road::portal: return QStringLiteral("the desktop portal");
  case Road::sessionManager: return QStringLiteral("the session manager");
  case Road::powerManagement: return QStringLiteral("the power manager");
  case Road::logind: return QStringLiteral("logind");
  }
  return {};
}

// Each service takes the reason and the flags in its own place and order. `token` is used only by
// the portal.
QDBusMessage SystemBackupAwake::inhibitCall(Road road, const QString &reason, const QString &token) {
  QDBusMessage call;
  switch (road) {
  case Road::portal:
    call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                          QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // No window of ours to name.
    call << QString() << inhibitFlags
         << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("reason"), reason}};
    break;
  case Road::sessionManager:
    call = QDBusMessage::createMethodCall(sessionManagerService, QStringLiteral("/org/gnome/SessionManager"),
                                          sessionManagerService, QStringLiteral("Inhibit"));
    // The 0 is the window id: no window is named.
    call << QStringLiteral("Vantorell") << quint32(0) << reason << inhibitFlags;
    break;
  case Road::powerManagement:
    call = QDBusMessage::createMethodCall(powerManagementService, powerManagementPath, powerManagementInterface,
                                          QStringLiteral("Inhibit"));
    call << QStringLiteral("Vantorell") << reason;
    break;
  case Road::logind:
    call = QDBusMessage::createMethodCall(systemAwakeService, systemAwakePath, systemAwakeInterface,
                                          QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Vantorell") << reason << QStringLiteral("block");
    break;
  }
  return call;
}

// Being const, this cannot move a confirmed portal result into m_held, so it reports that result
// from m_confirming.
std::optional<SystemBackupAwake::Road> SystemBackupAwake::road() const {
  if (m_held)
    return m_held->road;
  if (confirmed())
    return m_confirming->road;
  return std::nullopt;
}

void SystemBackupAwake::update(bool on, const QString &reason) {
  // Goes first, so that a portal result whose waiting time has passed counts as held before
  // anything is decided.
  settleConfirming();
  m_wanted = on;
  m_reason = reason;
  if (!on) {
    release();
    return;
  }
  // An off and on again while a call is under way sends nothing new: the pending answer finds
  // m_wanted true and is kept.
  if (m_held || m_asking)
    return;
  // After a round in which every service failed, calls within the next 30 seconds do nothing. A
  // failure at 12:00:00 allows a new round from 12:00:30, on the next update().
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
  // Only logind lives on the system bus. Without a session bus, indexes 0 to 2 are skipped
  // directly and 3 is asked.
  QDBusConnection bus = road == Road::logind ? m_system : m_session;
  if (!bus.isConnected()) {
    ask(index + 1);
    return;
  }
  m_asking = road;
  // A request left from an earlier attempt must not report into this one.
  dropRequest();
  QString token;
  if (road == Road::portal) {
    // Followed before the call goes out: a refusal may come right after the
    // reply.
    token = QStringLiteral("vantorell%1").arg(++m_attempt);
    m_request = std::make_unique<PortalRequest>(m_session, token);
    const std::weak_ptr<SystemBackupAwake *> self = m_self;
    QObject::connect(m_request.get(), &PortalRequest::ended, m_request.get(), [self](quint32 response) {
      if (const auto alive = self.lock(); alive && *alive)
        (*alive)->portalEnded(response);
    });
  }
  // Owned by the application rather than by this object, so that a late answer is still received
  // and its inhibition let go.
  auto *watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(inhibitCall(road, m_reason, token)), QCoreApplication::instance());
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
                       // The object is gone, so the copied session connection is used to let go;
                       // otherwise the inhibition would outlast its owner.
                       letGo(session, *held);
                     }
                   });
}

void SystemBackupAwake::answered(Road road, const QDBusMessage &reply) {
  // Recovers the position in the list, so that a failure continues with index + 1.
  const int index = int(std::find(roads.begin(), roads.end(), road) - roads.begin());
  const std::optional<Held> held = heldFrom(road, reply);
  if (!held) {
    qCInfo(lcSystemAwake, "%s answered without a handle", qUtf8Printable(roadName(road)));
    if (road == Road::portal)
      dropRequest();
    ask(index + 1);
    return;
  }
  // Released while it was asked for: let go at once.
  if (!m_wanted) {
    // holds() sees that nothing is wanted, clears m_asking and lets go.
    holds(*held);
    return;
  }
  if (road == Road::portal && m_request) {
    // A portal older than handle tokens names its request itself.
    m_request->follow(held->handle);
    // The refusal may have arrived before the reply. portalEnded() had nothing to act on then, so
    // the stored response is read here.
    if (const std::optional<quint32> response = m_request->response(); response && *response != 0) {
      qCInfo(lcSystemAwake, "the desktop portal refused (response %u)", *response);
      dropRequest();
      ask(index + 1);
      return;
    }
    if (!m_request->response()) {
      // Held unless the portal refuses within kPortalAnswer.
      m_confirming = held;
      // m_asking is deliberately left set until the result is confirmed, refused or released.
      m_confirmedAt = Clock::shared().now() + kPortalAnswer;
      return;
    }
  }
  // Reached by the other services at once, and by the portal when its response was already 0.
  holds(*held);
}

// No timer runs: the deadline is only compared when someone asks.
bool SystemBackupAwake::confirmed() const { return m_confirming && Clock::shared().now() >= m_confirmedAt; }

void SystemBackupAwake::settleConfirming() {
  if (!confirmed())
    return;
  // Copied out, because the optional is emptied before holds() gets the value.
  const Held held = *m_confirming;
  m_confirming.reset();
  holds(held);
}

void SystemBackupAwake::portalEnded(quint32 response) {
  // A refusal after the deadline must be treated as the loss of a held request, not as a failed
  // confirmation.
  settleConfirming();
  if (m_confirming) {
    const Held held = *m_confirming;
    m_confirming.reset();
    if (response == 0) {
      holds(held);
      return;
    }
    qCInfo(lcSystemAwake, "the desktop portal refused (response %u)", response);
    dropRequest();
    // The portal has index 0, so the round goes on with the session manager.
    ask(1);
    return;
  }
  if (m_held && m_held->road == Road::portal && response != 0) {
    // The portal ended a request it held: it holds nothing now.
    qCInfo(lcSystemAwake, "the desktop portal let go (response %u)", response);
    // Cleared without letGo(), since the portal has already ended the request.
    m_held.reset();
    dropRequest();
    if (m_wanted)
      ask(1);
  }
  // Before the reply: answered() reads the response.
}

void SystemBackupAwake::dropRequest() {
  // Later: the request may be emitting the signal that brought us here.
  if (m_request)
    m_request.release()->deleteLater();
}

// Ends the round: clears the failure pause and stores the result, or lets it go if release() ran
// meanwhile.
void SystemBackupAwake::holds(const Held &held) {
  m_asking.reset();
  m_failedAt.reset();
  // Released while it was asked for.
  if (!m_wanted) {
    letGo(m_session, held);
    dropRequest();
    return;
  }
  m_held = held;
}

void SystemBackupAwake::release() {
  // A call still under way is not cancelled and m_asking stays set; the answer finds this flag
  // false and is let go.
  m_wanted = false;
  if (m_confirming) {
    letGo(m_session, *m_confirming);
    m_confirming.reset();
    m_asking.reset();
    dropRequest();
  }
  if (m_held) {
    letGo(m_session, *m_held);
    m_held.reset();
    dropRequest();
  }
}

// Returns a reason when logind cannot be reached, and nothing when it is running or can be
// started.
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

// Looks for this process among logind's inhibitors, whatever they block. Any failure of the call
// reads as not seen.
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
    // The loop runs on after a match, so that the whole array is consumed before endArray().
    seen = seen || owner == pid;
  }
  list.endArray();
  return seen;
}

} // namespace vantorell
