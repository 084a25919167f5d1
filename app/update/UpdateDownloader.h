#pragma once
// The update site client: the one network session of the updater, the
// request for the newest release, and the download, verification and
// staging of a release (restored again at a later start).

#include "update/InstalledApp.h"
#include "update/UpdateManifest.h"

#include <qcoro/qcorotask.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace vantorell {

class UpdateDownloader {
public:
  // The session every update request goes through: no disk cache, always
  // to the network, the User-Agent of UpdateConfig, 60 s without data ends
  // a request, redirects followed. Made on first use; main thread.
  static QNetworkAccessManager &session();
  // A GET request for `url` as the session sends it.
  static QNetworkRequest request(const QUrl &url);

  // How long update traffic may take. A check ends when the whole manifest
  // has not arrived within `check`. A download ends when it has not finished
  // within `download`, or when fewer than `lowestRate` bytes a second arrived
  // over any `rateWindow` (counted from the request). Tests shorten them.
  struct Deadlines {
    std::chrono::milliseconds check{std::chrono::seconds(30)};
    std::chrono::milliseconds download{std::chrono::hours(1)};
    std::chrono::milliseconds rateWindow{std::chrono::seconds(30)};
    qint64 lowestRate = 4096;
  };
  static Deadlines deadlines();
  static void setDeadlines(const Deadlines &deadlines);

  // What ended a request below HTTP, in the user's words.
  enum class Ending {
    failed,  // the transport failed: `error` says how
    late,    // a check: the deadline passed, or no data came for too long
    stalled, // a download: too slow for too long, or no data for too long
    tooLong, // a download: the deadline passed
  };
  // The sentence for a check (no `version`) or the download of `version`;
  // `fallback` is the transport's own text, for failures without words of
  // ours.
  static QString transportSentence(Ending ending, QNetworkReply::NetworkError error, const QString &fallback,
                                   const std::optional<QString> &version = std::nullopt);

  // "mac-apps/vantorell/latest.json" below `base`.
  static QUrl manifestURL(const QUrl &base);
  // Fetches and decodes the release manifest. Throws UpdateError (404, other
  // statuses, a body over 1 MiB or not a manifest) or UpdatePlatformError
  // (the transport's failure or the deadline, in plain words).
  static QCoro::Task<UpdateManifest> fetchManifest(QUrl base);

  // Downloads the release archive from `archive` straight into the staging
  // folder `folder` (made afresh, mode 0700), stopping as soon as more than
  // the manifest's size arrives; verifies, unpacks and inspects it, records
  // the bundle's integrity in "app.sha256" and the manifest in
  // "manifest.json", and removes the archive. Answers the path of
  // "app/Vantorell.app". Throws UpdateError or UpdatePlatformError (also
  // when the download stalls or passes its deadline); on failure the folder
  // is left as it is for the caller to remove.
  static QCoro::Task<QString> stage(UpdateManifest manifest, QUrl archive, QString folder, InstalledApp running,
                                    QString publicKey);

  struct Staged {
    UpdateManifest manifest;
    QString app;
  };
  // A staged release in `folder` that is still complete, intact and newer
  // than `running`; nothing otherwise.
  static std::optional<Staged> restore(const QString &folder, const InstalledApp &running);

  // "Vantorell-" + version + ".zip", no "/" from the version kept.
  static QString archiveFileName(const QString &version);
  // `text` (an error description of the network layer) without the user
  // name and password of any URL in it, nor `url`'s password.
  static QString withoutCredentials(const QString &text, const QUrl &url);

  static constexpr qint64 kLargestManifest = 1024 * 1024;
};

} // namespace vantorell
