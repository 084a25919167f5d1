/*
 * Fetches the release manifest, downloads and stages the release archive, and finds a staged
 * release again at a later start. Both coroutines use one shared network session on the main
 * thread: signal handlers and timers note in the coroutine's locals why they stop a request and
 * abort it, the reply's finished signal wakes the coroutine, and it turns those notes into an
 * exception. stage() then hands the archive to blocking work off that thread. manifest.json is
 * written last, so restore(), which needs it, refuses a folder whose staging broke off.
 */
#include "update/UpdateDownloader.h"
#include "model/text/ShownText.h"

#include "platform/StateFile.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/WakeUp.h"
#include "update/BundleCopier.h"
#include "update/CodeSignature.h"
#include "update/PrivateFolder.h"
#include "update/UpdateConfig.h"
#include "update/UpdateError.h"
#include "update/UpdateVerifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vantorell {

namespace {

using Kind = UpdateError::Kind;

// A reply is let go of without any of its signals reaching the finished
// coroutine again.
struct ReplyDeleter {
  // The order matters: abort() emits finished, and the handlers hold references to locals of the
  // coroutine that are already gone by now, so they are disconnected first. deleteLater() leaves
  // the deletion to the event loop, in case the reply is still emitting a signal.
  void operator()(QNetworkReply *reply) const {
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    if (reply->isRunning())
      reply->abort();
    reply->deleteLater();
  }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Failures below HTTP: no connection, time-out, a broken secure channel, a
// proxy, cancellation.
bool isTransportFailure(const QNetworkReply &reply) {
  const int code = int(reply.error());
  // Qt numbers connection errors from 1 and proxy errors from 101; errors about the content or
  // from the server start at 201. A 404 is therefore no transport failure and is left to the
  // status checks.
  return code >= 1 && code < 200;
}

int httpStatus(const QNetworkReply &reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // 0 stands for no HTTP status at all; it differs from 200, so callers treat it as a refusal.
  return status.isValid() ? status.toInt() : 0;
}

UpdateDownloader::Deadlines &downloaderDeadlines() {
  static UpdateDownloader::Deadlines deadlines;
  return deadlines;
}

UpdatePlatformError transportFailure(const QNetworkReply &reply, const QUrl &url, UpdateDownloader::Ending ending,
                                     const std::optional<QString> &version = std::nullopt) {
  return UpdatePlatformError(UpdateDownloader::transportSentence(
      ending, reply.error(), UpdateDownloader::withoutCredentials(reply.errorString(), url), version));
}

// QSaveFile writes to a temporary file and renames it on commit(), so a reader finds the whole
// content or none of it.
void writeAtomically(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw UpdatePlatformError(file.errorString());
}

// The blocking half of staging, off the main thread: the archive is mapped
// and checked, unpacked from the very bytes that were checked, inspected,
// recorded and removed.
QString checkAndUnpack(const QString &zipPath, const QString &folder, const UpdateManifest &manifest,
                       const InstalledApp &running, const QString &publicKey) {
  // Declared outside the block because the block's end closes the file and drops the mapping,
  // which must outlive both verify() and unpack().
  QString app;
  {
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
      throw UpdatePlatformError(file.errorString());
    const qint64 size = file.size();
    const uchar *mapped = nullptr;
    // An empty file can't be mapped; it goes to verify() as an empty view instead of failing here.
    if (size > 0 && !(mapped = file.map(0, size)))
      throw UpdatePlatformError(file.errorString());
    const QByteArrayView bytes(reinterpret_cast<const char *>(mapped), mapped ? size : 0);
    UpdateVerifier::verify(bytes, manifest, publicKey);
    app = UpdateVerifier::unpack(bytes, folder + QStringLiteral("/app"));
  }
  UpdateVerifier::inspect(app, manifest, running);
  const QString record = folder + QStringLiteral("/app.sha256");
  CodeSignature::write(app, record);
  // Runs the check that restore() will use later, so a record that doesn't match the bundle ends
  // the staging now.
  CodeSignature::check(app, record);
  UpdateVerifier::clearQuarantine(app);
  QFile::remove(zipPath);
  // The last step on purpose: whatever throws before it leaves a folder without a manifest, which
  // restore() turns down.
  writeAtomically(folder + QStringLiteral("/manifest.json"), manifest.encode());
  return app;
}

} // namespace

QNetworkAccessManager &UpdateDownloader::session() {
  assertMainThread();
  // Never deleted, so it has no destructor to run while the process exits.
  static QNetworkAccessManager *const manager = [] {
    auto *made = new QNetworkAccessManager;
    made->setTransferTimeout(60 * 1000);
    made->setCache(nullptr);
    return made;
  }();
  return *manager;
}

QNetworkRequest UpdateDownloader::request(const QUrl &url) {
  // Worked out at the first request and kept for the life of the process.
  static const QByteArray userAgent = UpdateConfig::userAgent().toUtf8();
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  return request;
}

UpdateDownloader::Deadlines UpdateDownloader::deadlines() { return downloaderDeadlines(); }

// Affects requests started afterwards; a running one has already armed its timers.
void UpdateDownloader::setDeadlines(const Deadlines &deadlines) { downloaderDeadlines() = deadlines; }

QString UpdateDownloader::transportSentence(Ending ending, QNetworkReply::NetworkError error, const QString &fallback,
                                            const std::optional<QString> &version) {
  const QString host = UpdateConfig::siteHost();
  const QString later =
      version ? QStringLiteral(" It will be tried again later.") : QStringLiteral(" Try again later.");
  const QString download =
      QStringLiteral("The download of Vantorell ") + ShownText::quoted(version.value_or(QString()));
  // The session's own time-out (no data for a minute) cancels the request.
  if (ending == Ending::failed && error == QNetworkReply::OperationCanceledError)
    ending = version ? Ending::stalled : Ending::late;
  switch (ending) {
  case Ending::late: return host + QStringLiteral(" didn't answer in time.") + later;
  case Ending::stalled: return download + QStringLiteral(" stalled.") + later;
  case Ending::tooLong: return download + QStringLiteral(" took too long and was stopped.") + later;
  case Ending::failed: break;
  }
  switch (error) {
  case QNetworkReply::HostNotFoundError:
  case QNetworkReply::TemporaryNetworkFailureError:
  case QNetworkReply::NetworkSessionFailedError:
    return QStringLiteral("This computer seems to be offline: ") + host +
           QStringLiteral(" can't be found. Check the network connection, then try again.");
  case QNetworkReply::ConnectionRefusedError:
  case QNetworkReply::RemoteHostClosedError:
  case QNetworkReply::TimeoutError:
  case QNetworkReply::UnknownNetworkError:
  case QNetworkReply::ProxyConnectionRefusedError:
  case QNetworkReply::ProxyConnectionClosedError:
  case QNetworkReply::ProxyNotFoundError:
  case QNetworkReply::ProxyTimeoutError:
  case QNetworkReply::UnknownProxyError: return host + QStringLiteral(" can't be reached right now.") + later;
  case QNetworkReply::SslHandshakeFailedError:
    return QStringLiteral("The secure connection to ") + host + QStringLiteral(" failed.") + later;
  default: return fallback;
  }
}

QUrl UpdateDownloader::manifestURL(const QUrl &base) {
  QUrl url = base;
  QString path = base.path();
  if (!path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  // Only the path changes: an empty path gives "/mac-apps/vantorell/latest.json", and "/beta"
  // gives "/beta/mac-apps/vantorell/latest.json".
  url.setPath(path + QStringLiteral("mac-apps/vantorell/latest.json"));
  return url;
}

QString UpdateDownloader::archiveFileName(const QString &version) {
  QString safe = version;
  // A "/" would name another folder and a NUL would cut the path short for the system; "1/2"
  // becomes "Vantorell-1_2.zip".
  safe.replace(QLatin1Char('/'), QLatin1Char('_'));
  safe.replace(QChar(u'\0'), QLatin1Char('_'));
  return QStringLiteral("Vantorell-") + safe + QStringLiteral(".zip");
}

QString UpdateDownloader::withoutCredentials(const QString &text, const QUrl &url) {
  static const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/?#@\s]*@)"));
  QString clean = text;
  // Drops everything between "://" and "@", keeping the scheme. The pattern stops at "/", "?" and
  // "#", so an "@" later in the address is left alone.
  clean.replace(userInfo, QStringLiteral("\\1"));
  // The password may also appear outside a URL, in either spelling. An empty one is skipped, since
  // replacing an empty string would put "…" between all the characters.
  for (const QString &secret : {url.password(QUrl::FullyDecoded), url.password(QUrl::FullyEncoded)})
    if (!secret.isEmpty())
      clean.replace(secret, QStringLiteral("…"));
  return clean;
}

// `base` is taken by value because the coroutine goes on after its caller's arguments may be gone.
QCoro::Task<UpdateManifest> UpdateDownloader::fetchManifest(QUrl base) {
  const QUrl url = manifestURL(base);
  const QString host = UpdateConfig::siteHost();
  Reply reply(session().get(request(url)));
  QNetworkReply *const raw = reply.get();
  QByteArray body;
  bool tooLarge = false;
  WakeUp done;
  auto refuse = [raw, &tooLarge] {
    // Set before abort(), which emits finished: the reason must be in place when the coroutine
    // wakes.
    tooLarge = true;
    raw->abort();
  };
  // Refuses early on the announced length. A server may leave that out, so readyRead counts the
  // real bytes too.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, refuse] {
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (httpStatus(*raw) == 200 && length.isValid() && length.toLongLong() > kLargestManifest)
      refuse();
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &body, &tooLarge, refuse] {
    if (tooLarge)
      return;
    // The body of an error answer is thrown away, so it can't be mistaken for a manifest.
    if (httpStatus(*raw) != 200) {
      raw->skip(raw->bytesAvailable());
      return;
    }
    // Tested before reading, so `body` never grows past the limit here: 1048576 bytes pass, one
    // more is refused.
    if (body.size() + raw->bytesAvailable() > kLargestManifest)
      return refuse();
    body += raw->readAll();
  });
  QObject::connect(raw, &QNetworkReply::finished, raw, [&done] { done.fire(true); });
  // Destroyed before the reply: it never fires after the fetch.
  QTimer deadline;
  deadline.setSingleShot(true);
  bool late = false;
  QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &late] {
    if (raw->isFinished())
      return;
    late = true;
    raw->abort();
  });
  deadline.start(deadlines().check);
  co_await done.wait();
  deadline.stop();

  // Our own reasons come first: an aborted reply also reports a cancellation, which
  // isTransportFailure() accepts and which would give the wrong sentence.
  if (tooLarge)
    throw UpdateError(Kind::malformed,
                      QStringLiteral("The release information on ") + host + QStringLiteral(" can't be read."));
  if (late)
    throw transportFailure(*raw, url, Ending::late);
  if (isTransportFailure(*raw))
    throw transportFailure(*raw, url, Ending::failed);
  const int status = httpStatus(*raw);
  if (status == 404)
    throw UpdateError(Kind::download, host + QStringLiteral(" has no Vantorell release yet."));
  if (status != 200)
    throw UpdateError(Kind::download,
                      host + QStringLiteral(" answered %1 when asked for the latest release.").arg(status));
  // Takes what arrived after the last readyRead. This bypasses the handler's limit, hence the
  // second size test before decoding.
  body += raw->readAll();
  std::optional<UpdateManifest> manifest;
  if (body.size() <= kLargestManifest)
    manifest = UpdateManifest::decode(body);
  if (!manifest)
    throw UpdateError(Kind::malformed,
                      QStringLiteral("The release information on ") + host + QStringLiteral(" can't be read."));
  co_return *manifest;
}

QCoro::Task<QString> UpdateDownloader::stage(UpdateManifest manifest, QUrl archive, QString folder,
                                             InstalledApp running, QString publicKey) {
  // Leftovers of an earlier staging go first; NewOnly below would otherwise fail on an archive of
  // the same name.
  BundleCopier::remove(folder);
  makePrivateFolder(folder);
  const QString zipPath = folder + QLatin1Char('/') + archiveFileName(manifest.version);
  QFile file(zipPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw UpdatePlatformError(file.errorString());

  Reply reply(session().get(request(archive)));
  QNetworkReply *const raw = reply.get();
  const qint64 expected = manifest.size;
  qint64 received = 0;
  std::optional<qint64> tooLarge; // the byte count that ended the download
  bool writeFailed = false;
  WakeUp done;
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, expected, &tooLarge] {
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (!tooLarge && httpStatus(*raw) == 200 && length.isValid() && length.toLongLong() > expected) {
      tooLarge = length.toLongLong();
      raw->abort();
    }
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, expected, &received, &tooLarge, &writeFailed, &file] {
    if (tooLarge || writeFailed)
      return;
    if (httpStatus(*raw) != 200) {
      raw->skip(raw->bytesAvailable());
      return;
    }
    // Never more than one byte past the announced size is taken.
    const QByteArray chunk = raw->read(std::min(raw->bytesAvailable(), expected + 1 - received));
    if (file.write(chunk) != chunk.size()) {
      writeFailed = true;
      raw->abort();
      return;
    }
    received += chunk.size();
    if (received > expected) {
      tooLarge = received;
      raw->abort();
    }
  });
  QObject::connect(raw, &QNetworkReply::finished, raw, [&done] { done.fire(true); });
  // The deadline of the whole download, and its lowest rate: each window
  // must bring its share. Destroyed before the reply: they never fire after
  // the download.
  const Deadlines limits = deadlines();
  std::optional<Ending> ended;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &ended] {
    if (raw->isFinished())
      return;
    ended = Ending::tooLong;
    raw->abort();
  });
  QTimer pace;
  // By default 4096 * 30000 / 1000 = 122880 bytes per window. The floor of 1 keeps a tiny rate or
  // window from rounding to 0, which would let a silent connection pass.
  const qint64 share = std::max<qint64>(1, limits.lowestRate * limits.rateWindow.count() / 1000);
  qint64 receivedBefore = 0;
  QObject::connect(&pace, &QTimer::timeout, raw, [raw, share, &received, &receivedBefore, &ended] {
    if (raw->isFinished())
      return;
    if (received - receivedBefore < share) {
      ended = Ending::stalled;
      raw->abort();
    }
    // The next window is measured from here, so a fast start doesn't make up for a later stall.
    receivedBefore = received;
  });
  deadline.start(limits.download);
  pace.start(limits.rateWindow);
  co_await done.wait();
  deadline.stop();
  pace.stop();

  // As in fetchManifest(), the noted reasons are tested before the reply's own error, which after
  // an abort is just a cancellation.
  if (tooLarge)
    throw UpdateVerifier::sizeMismatch(*tooLarge, expected);
  if (writeFailed)
    throw UpdatePlatformError(file.errorString());
  if (ended)
    throw transportFailure(*raw, archive, *ended, manifest.version);
  if (isTransportFailure(*raw))
    throw transportFailure(*raw, archive, Ending::failed, manifest.version);
  if (const int status = httpStatus(*raw); status != 200) {
    file.close();
    QFile::remove(zipPath);
    throw UpdateError(Kind::download, UpdateConfig::siteHost() +
                                          QStringLiteral(" answered %1 for the download of Vantorell ").arg(status) +
                                          ShownText::quoted(manifest.version) +
                                          QStringLiteral(". It will be tried again later."));
  }
  // flush() empties QFile's buffer into the system and fsync() sends it to the disk; the archive
  // is then opened again by its path and must be complete.
  if (!file.flush() || ::fsync(file.handle()) != 0)
    throw UpdatePlatformError(file.errorString());
  file.close();

  // Captures copies, so the work on the other thread shares no locals with this coroutine.
  auto check = [zipPath, folder, manifest, running, publicKey] {
    return checkAndUnpack(zipPath, folder, manifest, running, publicKey);
  };
  const QString app = co_await PhoneIO::run(check);
  co_return app;
}

// Each doubt gives nothing rather than an error. The archive was removed by staging, so the bundle
// is judged by inspect() and by the record in app.sha256.
std::optional<UpdateDownloader::Staged> UpdateDownloader::restore(const QString &folder, const InstalledApp &running) {
  // Only a folder of our own: a link in its place is never followed.
  struct stat info {};
  if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::nullopt;
  const StateFileRead read = readStateFile(folder + QStringLiteral("/manifest.json"), kLargestManifest);
  if (read.status != StateFileRead::Status::ok)
    return std::nullopt;
  const std::optional<UpdateManifest> manifest = UpdateManifest::decode(read.bytes);
  if (!manifest)
    return std::nullopt;
  const QString app = folder + QStringLiteral("/app/Vantorell.app");
  try {
    UpdateVerifier::inspect(app, *manifest, running);
    CodeSignature::check(app, folder + QStringLiteral("/app.sha256"));
  } catch (const std::exception &) {
    return std::nullopt;
  }
  return Staged{*manifest, app};
}

} // namespace vantorell
