/*
 * Weighs a release manifest against the running copy and gives the address to download from.
 * evaluate runs its checks in a fixed order and stops at the first that fails, so the order
 * decides which refusal the user reads. The form of the manifest, its archive address included, is
 * checked before the builds are compared, so a malformed one is refused even when it offers
 * nothing new. The version order and the system requirement matter only for a higher build.
 */
#include "update/UpdateRules.h"

#include "model/text/ShownText.h"
#include "update/SemanticVersion.h"
#include "update/UpdateConfig.h"
#include "update/UpdateError.h"

#include <sodium.h>

#include <QStringList>
#include <QSysInfo>

namespace vantorell {

namespace {

// 536,870,912 bytes; a manifest that declares exactly this size still passes.
constexpr int64_t kLargestArchive = 512LL * 1024 * 1024;

// Both letter cases pass here, because UpdateVerifier::verify lowercases the manifest's digest
// before it compares.
bool isHexDigest(const QString &text) {
  if (text.size() != 64)
    return false;
  // isxdigit is defined only for values of an unsigned char, so any character outside ASCII is
  // replaced by "g", which is no hex digit and fails the test.
  for (QChar c : text)
    if (!isxdigit(c.unicode() < 128 ? c.unicode() : 'g'))
      return false;
  return true;
}

} // namespace

bool UpdateRules::isBase64Of(const QString &text, size_t bytes) {
  const QByteArray ascii = text.toUtf8();
  // The spare bytes let a slightly long text decode and then fail on its length: with 64 wanted,
  // 66 bytes still fit the buffer of 67, and more make the decoder itself fail.
  std::vector<unsigned char> out(bytes + 3);
  size_t length = 0;
  const char *end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), ascii.constData(), size_t(ascii.size()), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // Given an end pointer, the decoder reports success even when it stopped before the end of the
  // text, so trailing characters are caught only by this comparison.
  return end == ascii.constData() + ascii.size() && length == bytes;
}

std::optional<QUrl> UpdateRules::evaluate(const UpdateManifest &manifest, const InstalledApp &running,
                                          const QUrl &base) {
  const QString host = UpdateConfig::siteHost();
  using Kind = UpdateError::Kind;
  if (manifest.app != QLatin1String("Vantorell"))
    throw UpdateError(Kind::wrongApp, QStringLiteral("The release information on ") + host +
                                          QStringLiteral(" is for “") + ShownText::quoted(manifest.app) +
                                          QStringLiteral("”, not Vantorell."));
  if (!manifest.architectures.contains(machineArchitecture()))
    throw UpdateError(Kind::architecture,
                      QStringLiteral("Vantorell ") + ShownText::quoted(manifest.version) + QStringLiteral(" on ") +
                          host +
                          QStringLiteral(" isn't built for this computer's architecture, so it can't be installed."));
  // The version must parse here because it is dereferenced below for the downgrade check.
  const std::optional<SemanticVersion> version = SemanticVersion::parse(manifest.version);
  if (!version || manifest.build < 1)
    throw UpdateError(Kind::malformed, QStringLiteral("The release information on ") + host +
                                           QStringLiteral(" has an invalid version (") +
                                           ShownText::quoted(manifest.version) + QStringLiteral(", build ") +
                                           QString::number(manifest.build) + QStringLiteral(")."));
  if (manifest.size < 1 || manifest.size > kLargestArchive || !isHexDigest(manifest.sha256) ||
      !isBase64Of(manifest.signature, 64))
    throw UpdateError(Kind::malformed, QStringLiteral("The release information on ") + host +
                                           QStringLiteral(" is incomplete (size, checksum or signature)."));
  // Runs before the build comparison and may throw; its result is returned only when all the later
  // checks pass.
  const QUrl archive = archiveURL(manifest.url, base);
  // The build number alone decides what is newer: a copy of build 41 gets nothing from a manifest
  // of build 41 or 40, and goes on with 42.
  if (running.build >= manifest.build)
    return std::nullopt;
  // A higher build with a lower version is refused. Equal versions pass, and a running version
  // that doesn't parse skips this check.
  if (const auto runningVersion = SemanticVersion::parse(running.version); runningVersion && *version < *runningVersion)
    throw UpdateError(Kind::downgrade,
                      host + QStringLiteral(" offers Vantorell ") + ShownText::quoted(manifest.version) +
                          QStringLiteral(", which is older than this copy (") + ShownText::quoted(running.version) +
                          QStringLiteral("), so it is not installed."));
  const auto minimum = systemVersion(manifest.minimumSystemVersion);
  if (!minimum)
    throw UpdateError(Kind::malformed, QStringLiteral("The release information on ") + host +
                                           QStringLiteral(" has an invalid C library version (") +
                                           ShownText::quoted(manifest.minimumSystemVersion) + QStringLiteral(")."));
  // With glibc 2.31 running, a minimum of 2.31 passes and 2.35 is refused.
  if (isLower(running.system, *minimum))
    throw UpdateError(Kind::system, QStringLiteral("Vantorell ") + ShownText::quoted(manifest.version) +
                                        QStringLiteral(" needs a newer Linux system (glibc ") +
                                        ShownText::quoted(manifest.minimumSystemVersion) +
                                        QStringLiteral(" or later)."));
  return archive;
}

// The name is fixed when the program is compiled, so it tells what this copy was built for.
QString UpdateRules::machineArchitecture() {
#if defined(__x86_64__)
  return QStringLiteral("x86_64");
#elif defined(__aarch64__)
  return QStringLiteral("arm64");
#else
  return QSysInfo::buildCpuArchitecture();
#endif
}

QUrl UpdateRules::archiveURL(const QString &url, const QUrl &base) {
  // The fallback host appears only in the refusal's text; the result is built from `base` itself.
  const QString baseHost = base.host().isEmpty() ? UpdateConfig::siteHost() : base.host();
  const UpdateError error(UpdateError::Kind::malformed, QStringLiteral("The release's download address (") +
                                                            ShownText::quoted(url) + QStringLiteral(") isn't on ") +
                                                            ShownText::quoted(baseHost) + QStringLiteral("."));
  // A leading "//" would start a host name, not a path, and so could lead to another site.
  if (!url.startsWith(QLatin1Char('/')) || url.startsWith(QLatin1String("//")))
    throw error;
  if (!base.isValid())
    throw error;
  const QUrl relative(url, QUrl::StrictMode);
  if (!relative.isValid() || !relative.isRelative() || !relative.host().isEmpty())
    throw error;
  // Starting from a copy of the base keeps its scheme, host and port. With "/dl/app.zip?x=1" and a
  // base path of "/feed", only the path and the query change.
  QUrl result = base;
  result.setPath(relative.path(QUrl::FullyEncoded), QUrl::StrictMode);
  if (relative.hasQuery())
    result.setQuery(relative.query(QUrl::FullyEncoded), QUrl::StrictMode);
  else
    result.setQuery(QString());
  result.setFragment(QString());
  if (!result.isValid() || !result.fileName().endsWith(QLatin1String(".zip")) || result.fileName().size() < 4)
    throw error;
  // "zip" is the extension only when something stands before the point.
  if (result.fileName() == QLatin1String(".zip"))
    throw error;
  return result;
}

std::optional<std::vector<int64_t>> UpdateRules::systemVersion(const QString &text) {
  const QStringList chunks = text.split(QLatin1Char('.'));
  if (chunks.isEmpty() || chunks.size() > 3)
    return std::nullopt;
  std::vector<int64_t> values;
  for (const QString &chunk : chunks) {
    const auto value = InstalledApp::wholeNumber(chunk);
    if (!value || *value < 0)
      return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// Numbers are compared, not text: {2, 9} is lower than {2, 31}, while {2, 31} and {2, 31, 0} are
// equal and give false.
bool UpdateRules::isLower(const std::vector<int64_t> &a, const std::vector<int64_t> &than) {
  const size_t length = std::max(a.size(), than.size());
  for (size_t i = 0; i < length; ++i) {
    const int64_t x = i < a.size() ? a[i] : 0, y = i < than.size() ? than[i] : 0;
    if (x != y)
      return x < y;
  }
  return false;
}

} // namespace vantorell
