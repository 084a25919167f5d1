// Calls to desktop services are sent without waiting, and the fallback runs
// only when the call fails: never because a service is not running yet.
#include "platform/SessionCall.h"

#include "support/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

class SessionCallTest : public ::testing::Test {
protected:
  void SetUp() override {
    const QString daemonProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemonProgram.isEmpty())
      GTEST_SKIP() << "no dbus-daemon here";
    daemon.start(daemonProgram,
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    bus.emplace(QDBusConnection::connectToBus(address, QStringLiteral("session-call-test")));
    ASSERT_TRUE(bus->isConnected());
  }
  void TearDown() override {
    if (bus)
      QDBusConnection::disconnectFromBus(QStringLiteral("session-call-test"));
    daemon.kill();
    daemon.waitForFinished();
  }

  static QDBusMessage callTo(const QString &service, const QString &path, const QString &method) {
    return QDBusMessage::createMethodCall(service, path, service, method);
  }

  QProcess daemon;
  std::optional<QDBusConnection> bus;
};

TEST_F(SessionCallTest, TheFallbackRunsLaterAndOnlyOnAnErrorReply) {
  int fellBack = 0;
  // Nobody has the name and nothing can start it: an error reply.
  sendSessionCall(*bus, callTo(QStringLiteral("org.example.Nobody"), QStringLiteral("/"), QStringLiteral("Ping")),
                  [&] { ++fellBack; });
  EXPECT_EQ(fellBack, 0) << "the caller never waits for the answer";
  EXPECT_TRUE(vantorell::testing::waitUntil([&] { return fellBack == 1; }));

  // The bus answers: no fallback.
  bool answered = false;
  sendSessionCall(
      *bus,
      callTo(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("GetId")),
      [&] { ++fellBack; });
  sendSessionCall(*bus,
                  callTo(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("NoSuchMethod")),
                  [&] { answered = true; });
  EXPECT_TRUE(vantorell::testing::waitUntil([&] { return answered; }));
  EXPECT_EQ(fellBack, 1);

  // No bus at all: the fallback, still after the call returned.
  bool offline = false;
  sendSessionCall(QDBusConnection(QStringLiteral("not-connected")),
                  callTo(QStringLiteral("org.example.Nobody"), QStringLiteral("/"), QStringLiteral("Ping")),
                  [&] { offline = true; });
  EXPECT_FALSE(offline);
  EXPECT_TRUE(vantorell::testing::waitUntil([&] { return offline; }));
}

} // namespace
