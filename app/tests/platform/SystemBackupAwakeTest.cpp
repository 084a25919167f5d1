// Keeping the computer awake over the desktop session's roads, each faked on
// a private bus: the first road that answers holds and is let go the way it
// asks, a road that errors falls to the next, a portal that ends its request
// with a non-zero response within a second counts as refused, logind only
// where no desktop answers, and none answering holds nothing. Only suspend is
// asked for, never idle: the screen still blanks and locks.
#include "platform/SystemBackupAwake.h"

#include "support/FakeClock.h"
#include "support/Wait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>

namespace vantorell {
namespace {

using Road = SystemBackupAwake::Road;
using namespace std::chrono_literals;

struct FakeRoad {
  QString service;
  QString path;
  QString interface;
  QString releaseInterface;
  QString releaseMember;
};

FakeRoad fakeRoad(Road road) {
  switch (road) {
  case Road::portal:
    return {QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Close")};
  case Road::sessionManager:
    return {QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
            QStringLiteral("org.gnome.SessionManager"), QStringLiteral("org.gnome.SessionManager"),
            QStringLiteral("Uninhibit")};
  case Road::powerManagement:
    return {QStringLiteral("org.freedesktop.PowerManagement"), QStringLiteral("/org/freedesktop/PowerManagement"),
            QStringLiteral("org.freedesktop.PowerManagement.Inhibit"),
            QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), QStringLiteral("UnInhibit")};
  case Road::logind:
    return {QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"),
            {},
            {}};
  }
  return {};
}

// The request a portal makes for the caller `sender` (":1.5") and `token`.
QString portalHandle(QString sender, const QString &token) {
  sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

// One road's service: answers Inhibit with a request handle, a cookie or a
// descriptor (a pipe's write end, held while it is open), or with an error
// when `refuses`; records what it was asked and what was let go. A portal
// given `response` ends each request with it right after the reply, as the
// GTK portal outside GNOME does with 2.
class FakeInhibitor : public QDBusVirtualObject {
public:
  FakeInhibitor(Road road, bool refuses, std::optional<quint32> response = std::nullopt)
      : m_road(road), m_refuses(refuses), m_response(response), m_names(fakeRoad(road)) {}
  ~FakeInhibitor() override {
    for (int end : m_ends)
      ::close(end);
  }
  QString introspect(const QString &) const override { return {}; }
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    const QMutexLocker guard(&m_lock);
    if (message.interface() == m_names.interface && message.member() == QLatin1String("Inhibit")) {
      inhibits << message.arguments();
      if (m_refuses) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                 QStringLiteral("not now")));
        return true;
      }
      QVariant handed;
      QString handle;
      if (m_road == Road::portal) {
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        handle = portalHandle(message.service(), options.value(QStringLiteral("handle_token")).toString());
        handed = QVariant::fromValue(QDBusObjectPath(handle));
      } else if (m_road == Road::logind) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
          return false;
        m_ends.push_back(ends[0]);
        handed = QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
        ::close(ends[1]);
      } else {
        handed = QVariant::fromValue(quint32(40 + inhibits.size()));
      }
      connection.send(message.createReply(handed));
      if (m_response) {
        QDBusMessage ended = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                        QStringLiteral("Response"));
        ended << *m_response << QVariantMap();
        connection.send(ended);
      }
      return true;
    }
    if (message.interface() == m_names.releaseInterface && message.member() == m_names.releaseMember) {
      released << (m_road == Road::portal ? QVariant(message.path()) : message.arguments().value(0));
      connection.send(message.createReply());
      return true;
    }
    return false;
  }
  // Snapshots, safe against the bus's own thread.
  QList<QVariantList> asked() const {
    const QMutexLocker guard(&m_lock);
    return inhibits;
  }
  QVariantList letGo() const {
    const QMutexLocker guard(&m_lock);
    return released;
  }
  // Descriptors handed out and still open on the other side.
  int heldNow() const {
    const QMutexLocker guard(&m_lock);
    int held = 0;
    for (int end : m_ends) {
      pollfd watched{end, POLLIN, 0};
      held += ::poll(&watched, 1, 0) == 0 ? 1 : 0;
    }
    return held;
  }
  const FakeRoad &names() const { return m_names; }

private:
  Road m_road;
  bool m_refuses;
  std::optional<quint32> m_response;
  FakeRoad m_names;
  mutable QMutex m_lock;
  QList<QVariantList> inhibits;
  QVariantList released;
  std::vector<int> m_ends;
};

class SystemBackupAwakeTest : public ::testing::Test {
protected:
  void SetUp() override {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
      GTEST_SKIP() << "no dbus-daemon here";
    m_daemon.start(program,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
      GTEST_SKIP() << "dbus-daemon could not be started";
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
      GTEST_SKIP() << "dbus-daemon gave no address";
  }
  void TearDown() override {
    for (const QString &name : m_connections)
      QDBusConnection::disconnectFromBus(name);
    m_fakes.clear();
    if (m_daemon.state() != QProcess::NotRunning) {
      m_daemon.kill();
      m_daemon.waitForFinished();
    }
  }

  QDBusConnection connect(const QString &name) {
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
  }

  // Puts the fake of `road` on the bus, on a connection of its own.
  FakeInhibitor &serve(Road road, bool refuses = false, std::optional<quint32> response = std::nullopt) {
    auto fake = std::make_unique<FakeInhibitor>(road, refuses, response);
    QDBusConnection bus = connect(QStringLiteral("fake-%1").arg(int(road)));
    EXPECT_TRUE(bus.registerService(fake->names().service));
    EXPECT_TRUE(bus.registerVirtualObject(fake->names().path, fake.get(), QDBusConnection::SubPath));
    FakeInhibitor &kept = *fake;
    m_fakes[road] = std::move(fake);
    return kept;
  }

  FakeInhibitor *fake(Road road) {
    const auto found = m_fakes.find(road);
    return found == m_fakes.end() ? nullptr : found->second.get();
  }

  QProcess m_daemon;
  QString m_address;
  QStringList m_connections;
  std::map<Road, std::unique_ptr<FakeInhibitor>> m_fakes;
};

// Turns the event loop, moving the fake clock on, until nothing is asked.
bool settleAsking(const SystemBackupAwake &awake, testing::FakeClock &clock) {
  return testing::waitUntil([&] {
    clock.advance(100ms);
    return !awake.asking();
  });
}

TEST_F(SystemBackupAwakeTest, TheFirstRoadThatAnswersHoldsAndIsLetGo) {
  struct Case {
    const char *name;
    std::set<Road> served;
    std::set<Road> refusing;
    std::optional<Road> holds;
    std::optional<quint32> portalResponse = std::nullopt;
  };
  const std::vector<Case> cases{
      {"every road", {Road::portal, Road::sessionManager, Road::powerManagement, Road::logind}, {}, Road::portal},
      {"the portal refuses", {Road::portal, Road::sessionManager, Road::logind}, {Road::portal}, Road::sessionManager},
      // The GTK portal outside GNOME: a handle, then a response of 2.
      {"the portal's backend can't inhibit",
       {Road::portal, Road::sessionManager, Road::logind},
       {},
       Road::sessionManager,
       2u},
      {"the portal's request is cancelled", {Road::portal, Road::powerManagement}, {}, Road::powerManagement, 1u},
      {"the portal grants at once", {Road::portal, Road::sessionManager}, {}, Road::portal, 0u},
      {"only KDE's power management", {Road::powerManagement, Road::logind}, {}, Road::powerManagement},
      {"the desktop refuses",
       {Road::portal, Road::sessionManager, Road::powerManagement, Road::logind},
       {Road::portal, Road::sessionManager, Road::powerManagement},
       Road::logind},
      {"no desktop", {Road::logind}, {}, Road::logind},
      {"nothing answers", {Road::portal, Road::logind}, {Road::portal, Road::logind}, std::nullopt},
      {"nothing there", {}, {}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeClock clock;
    for (Road road : c.served)
      serve(road, c.refusing.count(road) > 0, road == Road::portal ? c.portalResponse : std::nullopt);
    {
      QDBusConnection session = connect(QStringLiteral("awake-session"));
      SystemBackupAwake awake(session, connect(QStringLiteral("awake-system")));
      awake.update(true, QStringLiteral("Backing up Pixel"));
      awake.update(true, QStringLiteral("Backing up Pixel"));
      ASSERT_TRUE(settleAsking(awake, clock));
      EXPECT_EQ(awake.road(), c.holds);
      EXPECT_EQ(awake.isOn(), c.holds.has_value());
      // Each road up to the one that holds was asked once, none after it.
      for (const auto &[road, served] : m_fakes)
        EXPECT_EQ(served->asked().size(), !c.holds || road <= *c.holds ? 1 : 0) << int(road);
      // Only suspend is asked for, never idle (8).
      if (FakeInhibitor *portal = fake(Road::portal); portal && !portal->asked().isEmpty()) {
        const QVariantList asked = portal->asked().first();
        EXPECT_EQ(asked.value(1).toUInt(), 4u);
        const QVariantMap options = qdbus_cast<QVariantMap>(asked.value(2));
        EXPECT_EQ(options.value(QStringLiteral("reason")), QStringLiteral("Backing up Pixel"));
        EXPECT_FALSE(options.value(QStringLiteral("handle_token")).toString().isEmpty());
      }
      if (FakeInhibitor *manager = fake(Road::sessionManager); manager && !manager->asked().isEmpty()) {
        EXPECT_EQ(manager->asked().first().value(3).toUInt(), 4u);
      }
      if (c.holds) {
        FakeInhibitor &holder = *fake(*c.holds);
        const QVariantList asked = holder.asked().first();
        if (*c.holds != Road::portal) {
          EXPECT_TRUE(asked.contains(QStringLiteral("Backing up Pixel")));
        }
        if (*c.holds == Road::logind) {
          EXPECT_EQ(asked.value(0).toString(), QStringLiteral("sleep"));
          EXPECT_EQ(asked.value(3).toString(), QStringLiteral("block"));
          EXPECT_EQ(holder.heldNow(), 1);
        }
      }
      awake.update(false, QStringLiteral("Backing up a phone"));
      EXPECT_FALSE(awake.isOn());
      EXPECT_EQ(awake.road(), std::nullopt);
      if (c.holds) {
        FakeInhibitor &holder = *fake(*c.holds);
        if (*c.holds == Road::logind) {
          // The bus's own thread may still hold a copy of the descriptor for
          // a moment after ours is closed.
          EXPECT_TRUE(testing::waitUntil([&] { return holder.heldNow() == 0; }));
        } else {
          ASSERT_TRUE(testing::waitUntil([&] { return !holder.letGo().isEmpty(); }));
          const QVariant handed = *c.holds == Road::portal
                                      ? QVariant(portalHandle(session.baseService(),
                                                              qdbus_cast<QVariantMap>(holder.asked().first().value(2))
                                                                  .value(QStringLiteral("handle_token"))
                                                                  .toString()))
                                      : QVariant(quint32(41));
          EXPECT_EQ(holder.letGo(), QVariantList{handed});
        }
      }
      // A portal that refused ended its request itself: nothing to close.
      if (FakeInhibitor *portal = fake(Road::portal); portal && c.holds != Road::portal) {
        EXPECT_TRUE(portal->letGo().isEmpty());
      }
    }
    TearDown();
    m_connections.clear();
    m_daemon.start(m_daemon.program(), m_daemon.arguments());
    ASSERT_TRUE(m_daemon.waitForStarted() && m_daemon.waitForReadyRead(10000));
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
  }
}

// The portal's answer counts only once a second has passed without a
// refusal: until then the road is still being asked, and nothing is on.
TEST_F(SystemBackupAwakeTest, ThePortalHoldsOnlyAfterASecondWithoutRefusal) {
  testing::FakeClock clock;
  FakeInhibitor &portal = serve(Road::portal);
  SystemBackupAwake awake(connect(QStringLiteral("awake-session")), QDBusConnection(QStringLiteral("not-connected")));
  awake.update(true, QStringLiteral("Backing up Pixel"));
  // The reply has come: the wait for a refusal has begun.
  ASSERT_TRUE(testing::waitUntil([&] { return awake.confirming(); }));
  EXPECT_EQ(portal.asked().size(), 1);
  EXPECT_TRUE(awake.asking());
  EXPECT_FALSE(awake.isOn());
  clock.advance(SystemBackupAwake::kPortalAnswer - 1ms);
  testing::settle();
  EXPECT_FALSE(awake.isOn());
  clock.advance(1ms);
  ASSERT_TRUE(testing::waitUntil([&] { return awake.isOn(); }));
  EXPECT_EQ(awake.road(), Road::portal);
}

// A release while the request is out lets the road go when it answers; an
// object gone meanwhile lets it go too.
TEST_F(SystemBackupAwakeTest, AReleaseWhileAskingLetsTheRoadGoOnArrival) {
  testing::FakeClock clock;
  FakeInhibitor &portal = serve(Road::portal);
  FakeInhibitor &logind = serve(Road::logind);
  {
    SystemBackupAwake awake(connect(QStringLiteral("awake-session")), connect(QStringLiteral("awake-system")));
    awake.update(true, QStringLiteral("Backing up Pixel"));
    awake.update(false, QStringLiteral("Backing up a phone"));
    ASSERT_TRUE(settleAsking(awake, clock));
    EXPECT_FALSE(awake.isOn());
    ASSERT_TRUE(testing::waitUntil([&] { return portal.letGo().size() == 1; }));

    awake.update(true, QStringLiteral("Backing up Pixel"));
  }
  ASSERT_TRUE(testing::waitUntil([&] { return portal.letGo().size() == 2; }));
  EXPECT_EQ(portal.asked().size(), 2);
  EXPECT_TRUE(logind.asked().isEmpty());
}

// Where no road answers nothing is held, and no road is asked again for 30
// seconds.
TEST_F(SystemBackupAwakeTest, WaitsAfterNoRoadAnswered) {
  testing::FakeClock clock;
  FakeInhibitor &portal = serve(Road::portal, true);
  SystemBackupAwake awake(connect(QStringLiteral("awake-session")), QDBusConnection(QStringLiteral("not-connected")));
  awake.update(true, QStringLiteral("Backing up Pixel"));
  ASSERT_TRUE(testing::waitUntil([&] { return !awake.asking(); }));
  EXPECT_FALSE(awake.isOn());
  awake.update(true, QStringLiteral("Backing up Pixel"));
  EXPECT_FALSE(awake.asking());
  clock.advance(30s);
  awake.update(true, QStringLiteral("Backing up Pixel"));
  EXPECT_TRUE(awake.asking());
  ASSERT_TRUE(testing::waitUntil([&] { return !awake.asking(); }));
  EXPECT_EQ(portal.asked().size(), 2);
}

} // namespace
} // namespace vantorell
