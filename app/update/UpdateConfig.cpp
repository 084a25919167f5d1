/*
 * Answers the updater's questions about its site and key from constants, except for the base URL,
 * which the environment may override at each call, and the user agent, which carries the bundle's
 * version.
 */
#include "update/UpdateConfig.h"

#include "update/InstalledApp.h"

#ifndef VANTORELL_UPDATE_PUBLIC_KEY
#error "VANTORELL_UPDATE_PUBLIC_KEY is set by the build (app/CMakeLists.txt)"
#endif

namespace vantorell {

QString UpdateConfig::siteHost() { return QStringLiteral("kelvra.com"); }

QUrl UpdateConfig::builtInBaseURL() { return QUrl(QStringLiteral("https://kelvra.com")); }

QUrl UpdateConfig::baseURL() {
  const QByteArray value = qgetenv("VANTORELL_BASE_URL");
  if (!value.isEmpty()) {
    // StrictMode parses without repairing mistakes. A bare word is still a valid relative URL, so
    // the scheme is tested as well.
    const QUrl url(QString::fromUtf8(value), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
      return url;
  }
  return builtInBaseURL();
}

QString UpdateConfig::userAgent() {
  const std::optional<QString> version = InstalledApp::mainBundleShortVersion();
  return QStringLiteral("Vantorell/") + version.value_or(QStringLiteral("dev")) + QStringLiteral(" (Macintosh; arm64)");
}

QString UpdateConfig::publicKey() { return QStringLiteral(VANTORELL_UPDATE_PUBLIC_KEY); }

} // namespace vantorell
