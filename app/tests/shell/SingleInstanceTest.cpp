// One instance: the first takes the marker and listens; a later one forwards
// its paths, of which only existing local files and folders arrive; a
// message longer than 1 MiB is refused unread.
#include "shell/SingleInstance.h"

#include "support/Wait.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
  QString marker() const { return m_runtime.filePath(QStringLiteral("test.lock")); }
  QString socket() const { return m_runtime.filePath(QStringLiteral("test.socket")); }
  QString file(const QString &name) const {
    const QString path = m_files.filePath(name);
    QFile made(path);
    EXPECT_TRUE(made.open(QIODevice::WriteOnly));
    return path;
  }

private:
  QTemporaryDir m_runtime;
  QTemporaryDir m_files;
};

TEST_F(SingleInstanceTest, ALaterStartForwardsItsExistingFiles) {
  SingleInstance first(marker(), socket());
  ASSERT_TRUE(first.take());
  QSignalSpy received(&first, &SingleInstance::received);

  SingleInstance later(marker(), socket());
  EXPECT_FALSE(later.take());
  const QString photo = file(QStringLiteral("a.jpg"));
  ASSERT_TRUE(later.forward({photo, photo + QStringLiteral(".missing"), QStringLiteral("relative.jpg")}));
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return received.count() == 1; }));
  EXPECT_EQ(received.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(photo)});

  // A start without files asks only to be brought forward.
  ASSERT_TRUE(later.forward({}));
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return received.count() == 2; }));
  EXPECT_TRUE(received.at(1).at(0).value<QList<QUrl>>().isEmpty());
}

TEST_F(SingleInstanceTest, AnOversizedMessageIsRefused) {
  SingleInstance first(marker(), socket());
  ASSERT_TRUE(first.take());
  QSignalSpy received(&first, &SingleInstance::received);

  QLocalSocket sender;
  sender.connectToServer(socket());
  ASSERT_TRUE(sender.waitForConnected(5000));
  QByteArray header(4, '\0');
  qToBigEndian<quint32>(quint32(SingleInstance::kMaxMessage + 1), header.data());
  sender.write(header + QByteArray(1024, '['));
  sender.flush();
  ASSERT_TRUE(vantorell::testing::waitUntil([&] {
    QCoreApplication::processEvents();
    return sender.state() == QLocalSocket::UnconnectedState;
  }));
  EXPECT_EQ(received.count(), 0);
  EXPECT_FALSE(SingleInstance(marker(), socket()).forward(QStringList(2, QString(600 * 1024, QLatin1Char('x')))));
}

} // namespace
