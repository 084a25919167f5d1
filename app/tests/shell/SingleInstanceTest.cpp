// One instance: the first takes the marker and listens; a later one forwards
// its paths, of which only existing local files and folders arrive; a
// message longer than 1 MiB is refused unread. A later start that finds the
// marker taken but nobody listening yet asks again until the holder answers;
// quitting removes the marker and the socket.
#include "shell/SingleInstance.h"

#include "platform/RunningMarker.h"

#include "support/Wait.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

TEST_F(SingleInstanceTest, ALaterStartWaitsForAHolderThatListensAMomentLater) {
  // The holder has taken the marker and listens only 300 ms later, as an
  // instance starting at the same moment does.
  RunningMarker holder(marker());
  ASSERT_TRUE(holder.take());
  const QByteArray path = QFile::encodeName(socket());
  int listener = -1;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0)
      listener = fd;
  });
  SingleInstance later(marker(), socket());
  const SingleInstance::Start started = later.start({file(QStringLiteral("a.jpg"))});
  late.join();
  EXPECT_EQ(started, SingleInstance::Start::handedOver);
  if (listener >= 0)
    ::close(listener);
}

TEST_F(SingleInstanceTest, TheFirstStartTakesTheMarkerAndQuittingRemovesBoth) {
  {
    SingleInstance first(marker(), socket());
    EXPECT_EQ(first.start({}), SingleInstance::Start::first);
    EXPECT_TRUE(QFile::exists(marker()));
    EXPECT_TRUE(QFile::exists(socket()));
    first.release();
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_FALSE(QFile::exists(socket()));
    // The process ends with _exit: nothing else removes them.
  }
  SingleInstance next(marker(), socket());
  EXPECT_EQ(next.start({}), SingleInstance::Start::first);
}

TEST_F(SingleInstanceTest, AHolderThatNeverAnswersIsGivenUpAfterThePatience) {
  RunningMarker holder(marker());
  ASSERT_TRUE(holder.take());
  SingleInstance later(marker(), socket());
  EXPECT_EQ(later.start({}, std::chrono::milliseconds(200)), SingleInstance::Start::unanswered);
  EXPECT_FALSE(QFile::exists(socket()));
}

} // namespace
