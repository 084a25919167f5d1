#pragma once
// One windowed instance per user session. The first takes the running marker
// (the lock file in $XDG_RUNTIME_DIR that the USB agent reads) and listens on
// a local socket beside it; a later start hands its file arguments to the
// first over that socket and exits 0. A message is a 4-byte big-endian length
// and that many bytes of a JSON array of absolute paths, at most 1 MiB; the
// first instance passes on only the local files and folders that exist.
// Two starts at the same moment end with one instance: the one that takes the
// marker listens a moment later, and the other asks it again until it answers
// or is gone. Both the marker and the socket go when the instance quits.
// Main thread only.

#include "platform/RunningMarker.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace vantorell {

class SingleInstance : public QObject {
  Q_OBJECT
public:
  static constexpr qint64 kMaxMessage = 1024 * 1024;

  // The marker and the socket in the runtime folder.
  SingleInstance();
  // The marker at `markerPath`, the socket at `socketPath` (tests).
  SingleInstance(const QString &markerPath, const QString &socketPath);
  ~SingleInstance() override;

  static QString defaultSocketPath();

  // Takes the marker and listens; false when another live instance holds it.
  bool take();
  // Sends `paths` to the instance that holds the marker; false when it
  // cannot be reached.
  bool forward(const QStringList &paths) const;

  enum class Start {
    first,      // this process holds the marker and listens
    handedOver, // `paths` went to the instance that holds it
    unanswered, // the holder lives but did not answer within the patience
    unmarked,   // nobody holds the marker, yet it cannot be taken
  };
  // Takes the marker, or hands `paths` to its holder. A holder that has
  // taken the marker but does not listen yet is asked again every
  // kRetry for as long as it lives, up to `patience`; a holder that ends
  // meanwhile leaves the marker to this process. A marker that nobody holds
  // and that still cannot be taken (the runtime folder is not writable) is
  // given up after kUnmarkedPatience.
  Start start(const QStringList &paths, std::chrono::milliseconds patience = kPatience);
  static constexpr std::chrono::milliseconds kPatience{10000};
  static constexpr std::chrono::milliseconds kRetry{25};
  static constexpr std::chrono::milliseconds kUnmarkedPatience{1000};

  // Stops listening and gives the marker back, removing both files; the
  // process is about to end.
  void release();

  // The message for `paths`.
  static QByteArray message(const QStringList &paths);

Q_SIGNALS:
  // A later start asked: with its existing files (maybe none).
  void received(const QList<QUrl> &files);

private:
  void connection(QLocalSocket *socket);

  RunningMarker m_marker;
  QString m_socketPath;
  QLocalServer *m_server = nullptr;
};

} // namespace vantorell
