#pragma once
// The update site: its address, the identity the application announces to
// it, and the key that release archives are signed with.

#include <QString>
#include <QUrl>

namespace vantorell {

class UpdateConfig {
public:
  // The update site's host name, named by every sentence of the updater
  // whatever base URL is in use.
  static QString siteHost();
  // The built-in base URL: https and the site's host, no path.
  static QUrl builtInBaseURL();
  // $VANTORELL_BASE_URL when it is set and parses as a URL, else the
  // built-in base. Read anew at every use.
  static QUrl baseURL();
  // "Vantorell/" + the running bundle's short version ("dev" without one) +
  // " (Macintosh; arm64)".
  static QString userAgent();
  // The Ed25519 public key that release signatures are checked with, as 44
  // characters of base64. A build setting, never read from the environment.
  static QString publicKey();
};

} // namespace vantorell
