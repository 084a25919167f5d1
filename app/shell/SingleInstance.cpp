/*
 * Decides at start-up whether this process listens for later starts or passes its paths to the one
 * that does. start() alternates take() and forward() until one succeeds or time runs out. On the
 * listening side a new socket goes to connection(), which gathers bytes until a whole message is
 * there and then emits received(). The socket file is removed only while this process holds the
 * marker.
 */
#include "shell/SingleInstance.h"

#include "shell/LauncherDrop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

namespace vantorell {

SingleInstance::SingleInstance() : SingleInstance(RunningMarker::defaultPath(), defaultSocketPath()) {}

SingleInstance::SingleInstance(const QString &markerPath, const QString &socketPath)
    : m_marker(markerPath), m_socketPath(socketPath) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
  return QFileInfo(RunningMarker::defaultPath()).dir().filePath(QStringLiteral("com.kelvra.vantorell.socket"));
}

bool SingleInstance::take() {
  if (!m_marker.take())
    return false;
  // A socket left by an instance that is gone is ours now.
  QLocalServer::removeServer(m_socketPath);
  m_server = new QLocalServer(this);
  // Set before listen(), which creates the socket with these access rights: the current user's
  // only.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(m_socketPath))
    qWarning("vantorell: cannot listen for later starts at %s: %s", qUtf8Printable(m_socketPath),
             qUtf8Printable(m_server->errorString()));
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *socket = m_server->nextPendingConnection())
      connection(socket);
  });
  return true;
}

SingleInstance::Start SingleInstance::start(const QStringList &paths, std::chrono::milliseconds patience) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (take())
      return Start::first;
    if (forward(paths))
      return Start::handedOver;
    // The holder took the marker a moment ago and listens in a moment, or
    // it is ending: either way the next try tells. A marker read while its
    // holder is still writing it names nobody for that moment.
    const bool held = m_marker.holder().has_value();
    if (!held && waited.elapsed() >= kUnmarkedPatience.count())
      return Start::unmarked;
    // Both limits are checked only between tries, and forward() can block for seconds, so the call
    // may last longer than `patience`.
    if (waited.elapsed() >= patience.count())
      return Start::unanswered;
    QThread::msleep(static_cast<unsigned long>(kRetry.count()));
  }
}

void SingleInstance::release() {
  if (m_server) {
    m_server->close();
    delete m_server;
    m_server = nullptr;
    // Only the instance that holds the marker listens here: the file is ours.
    QLocalServer::removeServer(m_socketPath);
  }
  // Given back last: once the marker is free another start may listen at the same path, and
  // removing the file then would take away its socket.
  m_marker.release();
}

QByteArray SingleInstance::message(const QStringList &paths) {
  const QByteArray body = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
  QByteArray out(4, '\0');
  // For the one path "/a" the body is ["/a"], 6 bytes, so the message is 00 00 00 06 and the body,
  // 10 bytes in all.
  qToBigEndian<quint32>(quint32(body.size()), out.data());
  return out + body;
}

bool SingleInstance::forward(const QStringList &paths) const {
  QLocalSocket socket;
  socket.connectToServer(m_socketPath);
  if (!socket.waitForConnected(2000))
    return false;
  const QByteArray bytes = message(paths);
  // The limit counts the body alone, as connection() does with the length it reads.
  if (bytes.size() - 4 > kMaxMessage)
    return false;
  socket.write(bytes);
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(2000))
      return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(1000);
  return true;
}

void SingleInstance::connection(QLocalSocket *socket) {
  socket->setParent(this);
  // Shared, because the lambda is copied into two connections and the copies must see the same
  // bytes and the same flag.
  auto buffer = std::make_shared<QByteArray>();
  auto done = std::make_shared<bool>(false);
  auto read = [this, socket, buffer, done] {
    if (*done)
      return;
    buffer->append(socket->readAll());
    if (buffer->size() < 4)
      return;
    const quint32 length = qFromBigEndian<quint32>(buffer->constData());
    if (length > kMaxMessage) {
      *done = true;
      // The flag is set before this, since abort() can emit disconnected and so enter the lambda
      // again.
      socket->abort();
      socket->deleteLater();
      return;
    }
    // A message may arrive in pieces: with a length of 6, nothing is parsed until 10 bytes are
    // here.
    if (buffer->size() < 4 + qsizetype(length))
      return;
    *done = true;
    const QJsonDocument document = QJsonDocument::fromJson(buffer->mid(4, length));
    QStringList paths;
    for (const auto &value : document.array())
      if (value.isString())
        paths << value.toString();
    socket->disconnectFromServer();
    socket->deleteLater();
    // Only absolute paths arrive; the sender resolved its relative ones.
    QStringList absolute;
    for (const QString &path : paths)
      if (QDir::isAbsolutePath(path) || path.startsWith(QLatin1String("file:")))
        absolute << path;
    Q_EMIT received(LauncherDrop::existingFiles(absolute, QDir::rootPath()));
  };
  connect(socket, &QLocalSocket::readyRead, this, read);
  connect(socket, &QLocalSocket::disconnected, this, [socket, read, done] {
    // Picks up bytes that came with the close; an incomplete message leaves the flag unset, and
    // the socket is deleted here.
    read();
    if (!*done)
      socket->deleteLater();
  });
  // Bytes may have arrived before readyRead was connected.
  read();
}

} // namespace vantorell
