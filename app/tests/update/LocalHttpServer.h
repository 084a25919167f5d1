#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests: it serves
// the bodies it is given by path, forces statuses, stalls, trickles,
// over-sends, and records every request it reads. One request per
// connection.

#include "update/UpdateDownloader.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace vantorell::testing {

class LocalHttpServer {
public:
  struct Response {
    Response() = default;
    Response(int status, QByteArray body) : status(status), body(std::move(body)) {}
    Response &header(const QByteArray &name, const QByteArray &value) {
      headers.append({name, value});
      return *this;
    }
    Response &endingAtClose() {
      closeDelimited = true;
      return *this;
    }
    Response &stalling() {
      stall = true;
      return *this;
    }
    // Sends the head at once, then the body one byte every `interval` ms.
    Response &trickling(int interval) {
      trickle = interval;
      return *this;
    }

    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The Content-Length announced; by default the body's size. With
    // `closeDelimited` none is sent and the body ends when the connection
    // closes.
    std::optional<qint64> contentLength;
    bool closeDelimited = false;
    // Sends the head and then nothing, keeping the connection open.
    bool stall = false;
    // Milliseconds between the body's bytes; 0 sends it at once.
    int trickle = 0;
  };
  struct Request {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
  };

  LocalHttpServer() {
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
      while (QTcpSocket *socket = m_server.nextPendingConnection())
        accept(socket);
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }

  void serve(const QByteArray &path, Response response) { m_routes.insert(path, std::move(response)); }

  // "http://127.0.0.1:<port>" with `path` appended.
  QUrl url(const QString &path = QString()) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
  }
  const QList<Request> &requests() const { return m_requests; }

private:
  void accept(QTcpSocket *socket) {
    socket->setParent(&m_server);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0)
        return;
      QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
      answer(socket, buffer->left(end));
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }

  void answer(QTcpSocket *socket, const QByteArray &head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    Request request{first.value(0), first.value(1), {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    m_requests.append(request);

    const Response response = m_routes.value(request.path, Response(404, "not here"));
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\nConnection: close\r\n";
    for (const auto &[name, value] : response.headers)
      out += name + ": " + value + "\r\n";
    if (!response.closeDelimited)
      out += "Content-Length: " + QByteArray::number(response.contentLength.value_or(response.body.size())) + "\r\n";
    out += "\r\n";
    if (response.stall) {
      socket->write(out);
      return;
    }
    if (response.trickle > 0) {
      socket->write(out);
      auto *timer = new QTimer(socket);
      auto sent = std::make_shared<qsizetype>(0);
      const QByteArray body = response.body;
      QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
        if (*sent >= body.size()) {
          timer->stop();
          socket->disconnectFromHost();
          return;
        }
        socket->write(body.mid((*sent)++, 1));
      });
      timer->start(response.trickle);
      return;
    }
    out += response.body;
    socket->write(out);
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
      if (socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
    });
  }

  QTcpServer m_server;
  QHash<QByteArray, Response> m_routes;
  QList<Request> m_requests;
};

// Other deadlines for update traffic for the object's lifetime.
struct ScopedUpdateDeadlines {
  explicit ScopedUpdateDeadlines(const UpdateDownloader::Deadlines &deadlines) {
    UpdateDownloader::setDeadlines(deadlines);
  }
  ~ScopedUpdateDeadlines() { UpdateDownloader::setDeadlines(saved); }
  ScopedUpdateDeadlines(const ScopedUpdateDeadlines &) = delete;
  ScopedUpdateDeadlines &operator=(const ScopedUpdateDeadlines &) = delete;
  UpdateDownloader::Deadlines saved = UpdateDownloader::deadlines();
};

} // namespace vantorell::testing
