// Keeping the computer awake over the desktop session's roads, each faked on
// a private bus: the first road that answers holds and is let go the way it
// asks, a road that errors falls to the next, logind only where no desktop
// answers, and none answering holds nothing.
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
  case Road::screenSaver:
    return {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("UnInhibit")};
  case Road::logind:
    return {QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"),
            {},
            {}};
  }
  return {};
}

// One road's service: answers Inhibit with a request handle, a cookie or a
// descriptor (a pipe's write end, held while it is open), or with an error
// when `refuses`; records what it was asked and what was let go.
class FakeInhibitor : public QDBusVirtualObject {
public:
  FakeInhibitor(Road road, bool refuses) : m_road(road), m_refuses(refuses), m_names(fakeRoad(road)) {}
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
      if (m_road == Road::portal) {
        handed = QVariant::fromValue(
            QDBusObjectPath(m_names.path + QStringLiteral("/request/1_2/t%1").arg(inhibits.size())));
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
  FakeInhibitor &serve(Road road, bool refuses = false) {
    auto fake = std::make_unique<FakeInhibitor>(road, refuses);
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

TEST_F(SystemBackupAwakeTest, TheFirstRoadThatAnswersHoldsAndIsLetGo) {
  struct Case {
    const char *name;
    std::set<Road> served;
    std::set<Road> refusing;
    std::optional<Road> holds;
  };
  const std::vector<Case> cases{
      {"every road", {Road::portal, Road::sessionManager, Road::screenSaver, Road::logind}, {}, Road::portal},
      {"the portal refuses", {Road::portal, Road::sessionManager, Road::logind}, {Road::portal}, Road::sessionManager},
      {"only the screen saver", {Road::screenSaver, Road::logind}, {}, Road::screenSaver},
      {"the desktop refuses",
       {Road::portal, Road::sessionManager, Road::screenSaver, Road::logind},
       {Road::portal, Road::sessionManager, Road::screenSaver},
       Road::logind},
      {"no desktop", {Road::logind}, {}, Road::logind},
      {"nothing answers", {Road::portal, Road::logind}, {Road::portal, Road::logind}, std::nullopt},
      {"nothing there", {}, {}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeClock clock;
    for (Road road : c.served)
      serve(road, c.refusing.count(road) > 0);
    {
      SystemBackupAwake awake(connect(QStringLiteral("awake-session")), connect(QStringLiteral("awake-system")));
      awake.update(true, QStringLiteral("Backing up Pixel"));
      awake.update(true, QStringLiteral("Backing up Pixel"));
      ASSERT_TRUE(testing::waitUntil([&] { return !awake.asking(); }));
      EXPECT_EQ(awake.road(), c.holds);
      EXPECT_EQ(awake.isOn(), c.holds.has_value());
      // Each road up to the one that holds was asked once, none after it.
      for (const auto &[road, served] : m_fakes)
        EXPECT_EQ(served->asked().size(), !c.holds || road <= *c.holds ? 1 : 0) << int(road);
      if (c.holds) {
        FakeInhibitor &holder = *fake(*c.holds);
        const QVariantList asked = holder.asked().first();
        if (*c.holds == Road::portal) {
          EXPECT_EQ(asked.value(1).toUInt(), 12u);
          const QVariantMap options = qdbus_cast<QVariantMap>(asked.value(2));
          EXPECT_EQ(options.value(QStringLiteral("reason")), QStringLiteral("Backing up Pixel"));
        } else {
          EXPECT_TRUE(asked.contains(QStringLiteral("Backing up Pixel")));
        }
        if (*c.holds == Road::sessionManager) {
          EXPECT_EQ(asked.value(3).toUInt(), 12u);
        }
        if (*c.holds == Road::logind) {
          EXPECT_EQ(asked.value(0).toString(), QStringLiteral("sleep:idle"));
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
          EXPECT_EQ(holder.heldNow(), 0);
        } else {
          ASSERT_TRUE(testing::waitUntil([&] { return !holder.letGo().isEmpty(); }));
          const QVariant handed = *c.holds == Road::portal
                                      ? QVariant(QStringLiteral("/org/freedesktop/portal/desktop/request/1_2/t1"))
                                      : QVariant(quint32(41));
          EXPECT_EQ(holder.letGo(), QVariantList{handed});
        }
      }
    }
    TearDown();
    m_connections.clear();
    m_daemon.start(m_daemon.program(), m_daemon.arguments());
    ASSERT_TRUE(m_daemon.waitForStarted() && m_daemon.waitForReadyRead(10000));
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
  }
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
    ASSERT_TRUE(testing::waitUntil([&] { return !awake.asking(); }));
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
